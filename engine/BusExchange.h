#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "engine/BusTable.h"

// Hands the output buses from the message thread to the audio thread without a lock: the
// audio thread marks the table it takes (a hazard pointer) and the message thread frees a table
// it replaced only once the audio thread has moved on from it.
//
// Threads: publish and collect on the message thread; take on the audio thread, which may go
// on using what it took until its next take.
class BusExchange
{
public:
    BusExchange();
    ~BusExchange();

    void publish (std::unique_ptr<BusTable> table);
    // Frees the tables replaced that the audio thread no longer holds.
    void collect();
    // The table published last (message thread).
    const BusTable& latest() const noexcept { return *current.load(); }

    const BusTable& take() noexcept;

private:
    std::atomic<BusTable*> current{nullptr};
    std::atomic<BusTable*> inUse{nullptr};
    std::unique_ptr<BusTable> owned;                // the one published last
    std::vector<std::unique_ptr<BusTable>> retired; // message thread

    JUCE_DECLARE_NON_COPYABLE (BusExchange)
};
