#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <vector>

#include <juce_events/juce_events.h>

#include "midi/RemoteTable.h"

// Which pedal messages run which transport command: the controllers 111 to 115 (any channel, any
// value) until the musician learns others or clears them, then what was learned, kept in the
// user's settings and read back at the next start.
//
// Threads: every operation runs on the message thread. The MIDI input thread reads the table in
// force through `current`, which never waits: each change is copied whole into a free one of
// three tables and handed over with one atomic exchange (a triple buffer), so the reader always
// holds a table nobody writes. One reader at a time (the system delivers input on one thread).
class RemoteMapping
{
public:
    using Entry = RemoteTable::Entry;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void remoteMappingChanged() = 0;
    };

    // The commands a pedal can be learned for, in the order the musician sees them.
    static const std::array<TransportCommand, 7> commands;
    static juce::String nameOf (TransportCommand command);

    RemoteMapping();

    //==============================================================================
    // Message thread.
    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    std::vector<RemoteTrigger> triggersOf (TransportCommand command) const;
    bool isStandard() const;

    // Whether the mapping may change now. Every change asks here first: a show that locks its
    // settings answers through `editable` (unset: always).
    std::function<bool()> editable;
    bool isEditable() const { return editable == nullptr || editable(); }

    // Each is refused (false) when the mapping may not change. Only the commands above can be
    // learned (the transport's five, the fade and the panic); a trigger learned again replaces its old place, whatever its command; a full table
    // refuses a new one.
    bool learn (TransportCommand command, const RemoteTrigger& trigger);
    bool clear (TransportCommand command, int index);
    bool backToStandard();

    // Reads the triggers kept in `file` (the standard ones when there is none) and keeps every
    // later change there.
    void restore (const juce::File& file);

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    // MIDI input thread: the table in force, valid until this thread's next call.
    const RemoteTable& current() noexcept;

private:
    void changed();
    void publish() noexcept;
    void save();
    std::unique_ptr<juce::XmlElement> toXml() const;

    std::vector<Entry> entries;
    juce::File settings;
    juce::ListenerList<Listener> listeners;

    // The triple buffer: the writer's table, the reader's table, and the one between them.
    static constexpr int fresh = 4;
    std::array<RemoteTable, 3> tables;
    int writerTable = 0;                // message thread
    int readerTable = 1;                // MIDI thread
    std::atomic<int> middleTable { 2 }; // an index, with `fresh` set when the writer put it there

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteMapping)
};
