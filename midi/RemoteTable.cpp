/*
 * Keeps the triggers in a fixed array, ordered so that a plain search from the front gives the
 * right priority. add() does the ordering, and find() relies on it by stopping at the first
 * trigger that knows the message.
 */
#include "midi/RemoteTable.h"

RemoteTable RemoteTable::standard() noexcept
{
    RemoteTable table;
    table.add (RemoteTrigger::anyValueController (111), TransportCommand::returnToStart);
    table.add (RemoteTrigger::anyValueController (112), TransportCommand::previousTrack);
    table.add (RemoteTrigger::anyValueController (113), TransportCommand::nextTrack);
    table.add (RemoteTrigger::anyValueController (114), TransportCommand::pause);
    table.add (RemoteTrigger::anyValueController (115), TransportCommand::play);
    return table;
}

bool RemoteTable::add (const RemoteTrigger& trigger, TransportCommand command) noexcept
{
    if (count == capacity)
        return false;

    // Kept in order: every trigger on one channel before the first on any channel.
    auto at = count;

    // With one entry on channel 1 and two on any channel, a new trigger on channel 2 goes in at
    // index 1. One on any channel is appended.
    if (trigger.channel != 0)
        while (at > 0 && entries[static_cast<size_t> (at - 1)].trigger.channel == 0)
            --at;

    // From the back, so that no entry is overwritten before it is copied.
    for (auto i = count; i > at; --i)
        entries[static_cast<size_t> (i)] = entries[static_cast<size_t> (i - 1)];

    entries[static_cast<size_t> (at)] = { trigger, command };
    ++count;
    return true;
}

RemoteTable::Found RemoteTable::find (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto& entry = entries[static_cast<size_t> (i)];
        const auto reading = entry.trigger.read (status, data1, data2);

        // A release ends the search too, or a later any-channel trigger could read the same
        // message as a press.
        if (reading != RemoteTrigger::Reading::other)
            return { reading, entry.command };
    }

    return {};
}
