#pragma once

#include <deque>

#include <juce_events/juce_events.h>

#include "midi/RemoteEventRing.h"
#include "midi/RemoteLearner.h"
#include "show/CommandIntake.h"

class LU_MidiInput;
class RemoteMapping;

// What the remote input received lately and what each message did, for the remote control
// panel, and the learning of a pedal. The MIDI input thread writes every message into the ring;
// this reads the ring on the message thread, every 30 ms while a panel watches or a pedal is
// being learned (never otherwise: an idle player runs no timer for it), keeps the last 100
// messages, and hands the messages taken while learning to the learner. A learned pedal goes
// into the mapping.
//
// Message thread only, apart from the ring's writing side.
class RemoteMonitor : private juce::Timer
{
public:
    struct Entry
    {
        RemoteEventRing::Event event;
        juce::int64 wallMs = 0; // when it came in, on the wall clock
    };

    enum class Learning
    {
        none,
        inProgress,
        learned,
        refused // the mapping may not change now, or is full
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // New messages, or learning went on.
        virtual void remoteMonitorChanged() = 0;
    };

    static constexpr size_t historySize = 100;
    static constexpr int readIntervalMs = 30;

    RemoteMonitor (LU_MidiInput& input, RemoteMapping& mapping);
    ~RemoteMonitor() override;

    // The input writes here.
    RemoteEventRing& getRing() noexcept { return ring; }

    // A panel starts and stops watching; reading runs while anyone watches.
    void startWatching();
    void stopWatching();

    // Oldest first; frozen while paused (messages that come meanwhile are not kept).
    const std::deque<Entry>& getHistory() const noexcept { return history; }
    void setPaused (bool shouldPause);
    bool isPaused() const noexcept { return paused; }
    // Messages overwritten in the ring before they were read.
    juce::uint64 getMissed() const noexcept { return missed; }

    // The next pedal press (taken by no command meanwhile) is learned for `command`. False when
    // the mapping may not change now.
    bool beginLearning (TransportCommand command);
    void cancelLearning();
    Learning getLearning() const noexcept { return learning; }
    const RemoteLearner& getLearner() const noexcept { return learner; }

    // Reads what arrived since the last read (the timer's work; tests call it too).
    void update();

    // The show's command intake, whose last command the monitor tells, whichever source sent
    // it; set before anyone watches.
    void setIntake (const CommandIntake* showIntake) { intake = showIntake; }
    struct LastCommand
    {
        CommandIntake::Acted acted;
        juce::int64 wallMs = 0; // when it acted, on the wall clock
    };
    // None before the first command acted.
    const std::optional<LastCommand>& getLastCommand() const noexcept { return lastCommand; }

    // For the monitor's columns: "Control change", "Note on"...; the channel ("1" to "16", "-"
    // for system messages); what the message did.
    static juce::String typeOf (const RemoteEventRing::Event& event);
    static juce::String channelOf (const RemoteEventRing::Event& event);
    static juce::String outcomeOf (const RemoteEventRing::Event& event);

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    void timerCallback() override { update(); }
    void keep (const RemoteEventRing::Event& event, juce::int64 wallNow, juce::int64 inputNow);
    void finishLearning();
    void runTimerWhileNeeded();
    bool readLastCommand (juce::int64 wallNow);

    LU_MidiInput& input;
    RemoteMapping& mapping;
    RemoteEventRing ring;
    RemoteLearner learner;
    const CommandIntake* intake = nullptr;
    std::optional<LastCommand> lastCommand;
    Learning learning = Learning::none;
    std::deque<Entry> history;
    juce::uint64 missed = 0;
    int watchers = 0;
    bool paused = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteMonitor)
};
