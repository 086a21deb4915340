#pragma once

#include <array>

#include "midi/RemoteTrigger.h"
#include "show/TransportCommand.h"

// The triggers in force, as the MIDI input thread reads them: a fixed number of slots, copied
// whole, so that finding what a message does allocates nothing and takes no lock. Triggers on one
// channel come before those on any channel: a pedal learned on a controller the player always
// read (113 on channel 1) decides for that channel, release included.
class RemoteTable
{
public:
    struct Entry
    {
        RemoteTrigger trigger;
        TransportCommand command = TransportCommand::play;
    };

    struct Found
    {
        RemoteTrigger::Reading reading = RemoteTrigger::Reading::other;
        TransportCommand command = TransportCommand::play;
    };

    static constexpr int capacity = 32;

    // The standard mapping: the controllers 111 to 115 on any channel, any value, for back to the
    // start, previous song, next song, pause and play.
    static RemoteTable standard() noexcept;

    // False when the table is full.
    bool add (const RemoteTrigger& trigger, TransportCommand command) noexcept;

    Found find (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const noexcept;

    int size() const noexcept { return count; }
    const Entry& operator[] (int index) const noexcept { return entries[static_cast<size_t> (index)]; }

private:
    std::array<Entry, capacity> entries {};
    int count = 0;
};
