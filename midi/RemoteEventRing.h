#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include <juce_core/juce_core.h>

#include "show/TransportCommand.h"

// What came in on the remote input, and what became of it: written by the MIDI input thread,
// read on the message thread by whoever watches (the monitor, a pedal being learned). The writer
// never waits and never allocates: it overwrites the oldest slot, so the newest messages are
// always there to read, however long nobody read. Each slot is stamped with the number of its
// message; the reader takes a slot only when its stamp is unchanged after reading (a slot
// overwritten meanwhile is counted as missed). One writer at a time, one reader at a time.
class RemoteEventRing
{
public:
    enum class Outcome : std::uint8_t
    {
        acted,          // a press that passed the gate: its command went to the show
        dropped,        // a press within the gate's interval of the last command
        releaseIgnored, // the release of a momentary pedal
        noCommand,      // no trigger for this message
        learning,       // taken by a pedal being learned
        repeat,         // a held pedal repeating its press
        flood,          // the remote floods the player, or its commands wait too long
        muted           // the link is off, or the player is closing
    };

    struct Event
    {
        juce::int64 timeMs = 0; // the input's monotonic clock
        std::uint8_t status = 0, data1 = 0, data2 = 0;
        Outcome outcome = Outcome::noCommand;
        TransportCommand command = TransportCommand::play; // when acted or dropped
    };

    static constexpr std::uint64_t capacity = 256;

    // MIDI input thread.
    void write (const Event& event) noexcept;

    // Message thread: the events written since the last read, oldest first, handed to `take`;
    // returns how many were missed (overwritten before they were read).
    template <typename Take>
    std::uint64_t read (Take&& take) noexcept
    {
        const auto written = next.load (std::memory_order_acquire);
        std::uint64_t missed = 0;

        if (written - readUpTo > capacity)
        {
            missed = written - readUpTo - capacity;
            readUpTo = written - capacity;
        }

        for (; readUpTo < written; ++readUpTo)
        {
            Event event;

            if (readSlot (readUpTo, event))
                take (event);
            else
                ++missed;
        }

        return missed;
    }

    // Message thread: everything written so far counts as read.
    void skipAll() noexcept { readUpTo = next.load (std::memory_order_acquire); }

private:
    struct Slot
    {
        std::atomic<std::uint64_t> stamp { 0 }; // 2 * (number + 1), odd while being written
        std::atomic<juce::int64> time { 0 };
        std::atomic<std::uint32_t> packed { 0 };
    };

    bool readSlot (std::uint64_t number, Event& event) noexcept;

    std::array<Slot, capacity> slots;
    std::atomic<std::uint64_t> next { 0 }; // the number of the next event written
    std::uint64_t readUpTo = 0;             // the reader's own
};
