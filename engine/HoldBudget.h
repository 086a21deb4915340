#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

// The memory the engine may spend holding songs' files whole, shared by every song it has open:
// a song is held while its files fit what is left, and streams from its storage otherwise.
// Bytes taken are given back when the file's copy goes (HeldFile).
//
// Threads: any; the sizes are atomics.
class HoldBudget
{
public:
    HoldBudget()
        : limit (defaultLimit())
    {
    }

    // False (and nothing taken) when `bytes` do not fit what is left.
    bool take (juce::int64 bytes) noexcept;
    void giveBack (juce::int64 bytes) noexcept { used.fetch_sub (bytes); }

    void setLimit (juce::int64 bytes) noexcept { limit.store (juce::jmax ((juce::int64) 0, bytes)); }
    juce::int64 getLimit() const noexcept { return limit.load(); }
    juce::int64 getUsed() const noexcept { return used.load(); }

    // A quarter of the machine's memory, at most 2 GB: with the songs held whole, the machine
    // keeps room to run.
    static juce::int64 defaultLimit();

private:
    std::atomic<juce::int64> limit, used{0};
};
