/*
 * Keeps the triggers as an editable list on the message thread and turns each change into a table
 * the MIDI thread can read. A change edits `entries` and then goes through `changed`, which
 * publishes it, saves it and tells the listeners. `restore` fills the same list from the settings
 * file and also sets the path that later saves use, so a change made before it lives in memory
 * only. The two threads share just the three tables and the atomic index of the one lying between
 * them.
 */
#include "midi/RemoteMapping.h"

#include "base/Trace.h"
#include "show/CommandIntake.h"

namespace
{
const juce::Identifier mappingTag ("REMOTE_TRIGGERS"), commandAttribute ("command");

// Paired by position with `RemoteMapping::commands`: key i names command i, both when reading and
// when writing. Reordering one list alone would make saved files run other commands.
const char* const commandKeys[] = { "returnToStart", "previousTrack", "nextTrack", "pause", "play", "fade", "panic" };

std::optional<TransportCommand> commandNamed (const juce::String& key)
{
    for (size_t i = 0; i < RemoteMapping::commands.size(); ++i)
        if (key == commandKeys[i])
            return RemoteMapping::commands[i];

    return std::nullopt;
}

std::vector<RemoteMapping::Entry> entriesOf (const RemoteTable& table)
{
    std::vector<RemoteMapping::Entry> entries;

    for (int i = 0; i < table.size(); ++i)
        entries.push_back (table[i]);

    return entries;
}
} // namespace

const std::array<TransportCommand, 7> RemoteMapping::commands {
    TransportCommand::returnToStart, TransportCommand::previousTrack, TransportCommand::nextTrack, TransportCommand::pause,
    TransportCommand::play,          TransportCommand::fade,          TransportCommand::panic
};

juce::String RemoteMapping::nameOf (TransportCommand command)
{
    return CommandIntake::nameOf (command);
}

RemoteMapping::RemoteMapping() : entries (entriesOf (RemoteTable::standard()))
{
    // All three are filled because the reader may ask before anything is published; it then gets
    // table 1 as it stands.
    tables.fill (RemoteTable::standard());
}

std::vector<RemoteTrigger> RemoteMapping::triggersOf (TransportCommand command) const
{
    std::vector<RemoteTrigger> triggers;

    for (const auto& entry : entries)
        if (entry.command == command)
            triggers.push_back (entry.trigger);

    return triggers;
}

// Order counts as well as content, and lists of different lengths are never equal.
bool RemoteMapping::isStandard() const
{
    const auto standard = entriesOf (RemoteTable::standard());
    return std::equal (entries.begin(), entries.end(), standard.begin(), standard.end(),
                       [] (const Entry& a, const Entry& b) { return a.trigger == b.trigger && a.command == b.command; });
}

bool RemoteMapping::learn (TransportCommand command, const RemoteTrigger& trigger)
{
    // Refusing commands outside the list also keeps `toXml` right, which looks up each entry's
    // place there to find its key.
    if (! isEditable() || std::find (commands.begin(), commands.end(), command) == commands.end())
        return false;

    const auto same = std::find_if (entries.begin(), entries.end(),
                                    [&] (const Entry& e) { return e.trigger.sameMessageAs (trigger); });

    // Capacity matters only when nothing was replaced: in a full list of 32, learning a known
    // message again goes down to 31 and back to 32.
    if (same != entries.end())
        entries.erase (same);
    else if (static_cast<int> (entries.size()) == RemoteTable::capacity)
        return false;

    entries.push_back ({ trigger, command });
    Trace::line ("Remote: " + nameOf (command) + " learned: " + trigger.describe());
    changed();
    return true;
}

// `index` counts among this command's own triggers, in the order `triggersOf` gives them.
bool RemoteMapping::clear (TransportCommand command, int index)
{
    if (! isEditable())
        return false;

    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        // The index goes down only on entries of this command, as the first test cuts the second
        // short. With index 1 and play, pause, play, the first play lowers it to 0, pause leaves
        // it alone and the second play is erased.
        if (it->command != command || index-- > 0)
            continue;

        // Traced before the erase, which leaves `it` invalid; the loop is left right after for the
        // same reason.
        Trace::line ("Remote: " + nameOf (command) + " cleared: " + it->trigger.describe());
        entries.erase (it);
        changed();
        return true;
    }

    return false;
}

bool RemoteMapping::backToStandard()
{
    if (! isEditable())
        return false;

    entries = entriesOf (RemoteTable::standard());
    Trace::line (juce::String ("Remote: back to controllers 111-115"));
    changed();
    return true;
}

void RemoteMapping::changed()
{
    // Published first, so the pedals follow the change without waiting for the disk.
    publish();
    save();
    listeners.call ([] (Listener& l) { l.remoteMappingChanged(); });
}

//==============================================================================
void RemoteMapping::publish() noexcept
{
    auto& table = tables[static_cast<size_t> (writerTable)];
    table = {};

    for (const auto& entry : entries)
        table.add (entry.trigger, entry.command);

    // Hands over the filled table and takes back whichever lay in the middle. From writer 0 and
    // middle 2, the first publish stores 4 and gets 2. If the reader has taken nothing, the next
    // stores 6 and gets 4 back, which without the flag is table 0, free to be overwritten.
    writerTable = middleTable.exchange (writerTable | fresh, std::memory_order_acq_rel) & ~fresh;
}

const RemoteTable& RemoteMapping::current() noexcept
{
    // Without the `fresh` test, a second call would swap the older table back in. The index is
    // stored without the flag, which marks that table as already read.
    if ((middleTable.load (std::memory_order_acquire) & fresh) != 0)
        readerTable = middleTable.exchange (readerTable, std::memory_order_acq_rel) & ~fresh;

    return tables[static_cast<size_t> (readerTable)];
}

//==============================================================================
// A trigger the file names badly is left out (and traced); the others are taken.
void RemoteMapping::restore (const juce::File& file)
{
    // Set before reading, so that later changes are saved there even when the file does not exist
    // yet.
    settings = file;
    const auto saved = juce::parseXMLIfTagMatches (file, mappingTag);

    if (saved == nullptr)
        return;

    std::vector<Entry> read;

    for (const auto* element : saved->getChildIterator())
    {
        const auto trigger = RemoteTrigger::fromXml (*element);
        const auto command = commandNamed (element->getStringAttribute (commandAttribute));

        if (trigger.has_value() && command.has_value() && read.size() < static_cast<size_t> (RemoteTable::capacity))
            read.push_back ({ *trigger, *command });
        else
            Trace::line ("Remote: trigger not read: " + element->toString (juce::XmlElement::TextFormat().singleLine()));
    }

    // A file with no triggers in it gives an empty list, so a mapping cleared completely stays
    // cleared. Nothing is saved here: entries that could not be read stay in the file until the
    // next change.
    entries = std::move (read);
    publish();
    listeners.call ([] (Listener& l) { l.remoteMappingChanged(); });
}

std::unique_ptr<juce::XmlElement> RemoteMapping::toXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (mappingTag);

    for (const auto& entry : entries)
    {
        auto element = entry.trigger.toXml();
        const auto at = std::find (commands.begin(), commands.end(), entry.command) - commands.begin();
        element->setAttribute (commandAttribute, commandKeys[at]);
        xml->addChildElement (element.release());
    }

    return xml;
}

// Written beside and renamed over the old copy: a crash leaves one or the other.
void RemoteMapping::save()
{
    if (settings == juce::File())
        return;

    settings.getParentDirectory().createDirectory();
    // A sibling of the settings file, so the move stays within one folder.
    const auto temporary = settings.getSiblingFile (settings.getFileName() + ".new");

    if (toXml()->writeTo (temporary) && temporary.moveFileTo (settings))
        return;

    Trace::line ("Remote triggers not saved: " + settings.getFullPathName());
}
