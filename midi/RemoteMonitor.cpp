/*
 * Carries messages from the ring into a short history and, while a pedal is being learned, to the
 * learner, whose result goes into the mapping. The timer, a panel that starts watching and the
 * start of learning all go through `update`, which empties the ring, looks for a newly acted
 * command, ticks the learner and then tells the listeners at most once. Watching and learning each
 * keep the timer alive, so a change to either ends in `runTimerWhileNeeded`. The input's learning
 * switch is turned on by `beginLearning` and off again when learning finishes, is cancelled or the
 * monitor goes.
 */
#include "midi/RemoteMonitor.h"

#include "midi/LU_MidiInput.h"
#include "midi/RemoteMapping.h"

RemoteMonitor::RemoteMonitor (LU_MidiInput& in, RemoteMapping& map) : input (in), mapping (map)
{
}

RemoteMonitor::~RemoteMonitor()
{
    // The timer base is destroyed after the members, so it is stopped while they still exist. The
    // input lives on and must not stay in learning mode.
    stopTimer();
    input.setLearning (false);
}

void RemoteMonitor::startWatching()
{
    ++watchers;
    // Reads at once what gathered in the ring while no timer ran, rather than one interval later.
    update();
    runTimerWhileNeeded();
}

void RemoteMonitor::stopWatching()
{
    // Held at 0, since a negative count would let a later panel start watching without the timer
    // starting.
    watchers = juce::jmax (0, watchers - 1);
    runTimerWhileNeeded();
}

void RemoteMonitor::runTimerWhileNeeded()
{
    if (watchers > 0 || learner.isLearning())
    {
        // Starting a running timer again would begin its interval anew and put off the next read.
        if (! isTimerRunning())
            startTimer (readIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void RemoteMonitor::setPaused (bool shouldPause)
{
    paused = shouldPause;
    listeners.call ([] (Listener& l) { l.remoteMonitorChanged(); });
}

//==============================================================================
bool RemoteMonitor::beginLearning (TransportCommand command)
{
    if (! mapping.isEditable())
    {
        learning = Learning::refused;
        listeners.call ([] (Listener& l) { l.remoteMonitorChanged(); });
        return false;
    }

    // Messages that came before this moment are no press of the pedal being learned.
    update();
    input.setLearning (true);
    learner.begin (command);
    learning = Learning::inProgress;
    runTimerWhileNeeded();
    listeners.call ([] (Listener& l) { l.remoteMonitorChanged(); });
    return true;
}

void RemoteMonitor::cancelLearning()
{
    // Returning here leaves a result of learned or refused in place when a panel cancels after
    // learning has ended.
    if (! learner.isLearning())
        return;

    learner.cancel();
    input.setLearning (false);
    learning = Learning::none;
    runTimerWhileNeeded();
    listeners.call ([] (Listener& l) { l.remoteMonitorChanged(); });
}

// Tells no listener itself: both ways here, through `keep` and after the tick, make `update` do so
// at its end. The mapping is asked again, so a show locked since learning began, or a full table,
// ends in refused.
void RemoteMonitor::finishLearning()
{
    input.setLearning (false);
    const auto& trigger = learner.result();
    learning = trigger.has_value() && mapping.learn (learner.getCommand(), *trigger) ? Learning::learned
                                                                                     : Learning::refused;
    runTimerWhileNeeded();
}

//==============================================================================
void RemoteMonitor::update()
{
    // Both clocks are read once, so every message of this read is placed on the wall clock by the
    // same offset.
    const auto wallNow = juce::Time::currentTimeMillis();
    const auto inputNow = input.now();
    bool changed = false;

    missed += ring.read ([&] (const RemoteEventRing::Event& event) {
        keep (event, wallNow, inputNow);
        changed = true;
    });

    // The call stands first so that it runs even when messages have already set `changed`.
    changed = readLastCommand (wallNow) || changed;

    if (learner.isLearning())
    {
        // Learning can complete on the tick, with no new message, so the state is looked at again
        // here.
        learner.tick (inputNow);

        if (learner.getState() == RemoteLearner::State::learned)
        {
            finishLearning();
            changed = true;
        }
    }

    if (changed)
        listeners.call ([] (Listener& l) { l.remoteMonitorChanged(); });
}

bool RemoteMonitor::readLastCommand (juce::int64 wallNow)
{
    const auto acted = intake != nullptr ? intake->lastActed() : std::nullopt;

    // The same time, source and command mean the one already held; without this test every read
    // would tell the listeners again.
    if (! acted.has_value() || (lastCommand.has_value() && lastCommand->acted.timeMs == acted->timeMs
                                && lastCommand->acted.source == acted->source && lastCommand->acted.command == acted->command))
        return false;

    // The intake has its own clock, so only the age is carried over: acted at 4200 with the intake
    // at 5000 gives 800 ms before `wallNow`.
    lastCommand = LastCommand { *acted, wallNow - (intake->now() - acted->timeMs) };
    return true;
}

void RemoteMonitor::keep (const RemoteEventRing::Event& event, juce::int64 wallNow, juce::int64 inputNow)
{
    // Only what the input took for learning: a message that already acted is no press to learn.
    if (learner.isLearning() && event.outcome == RemoteEventRing::Outcome::learning)
    {
        learner.take (event);

        if (learner.getState() == RemoteLearner::State::learned)
            finishLearning();
    }

    // A pause holds back the history only: the learner has had its message by now, and the ring
    // goes on being emptied.
    if (paused)
        return;

    history.push_back ({ event, wallNow - (inputNow - event.timeMs) });

    // Trimmed after adding, from the front, where the oldest message is.
    while (history.size() > historySize)
        history.pop_front();
}

//==============================================================================
juce::String RemoteMonitor::typeOf (const RemoteEventRing::Event& event)
{
    // From 0xf0 up the low four bits are part of the message type, not a channel, so the whole
    // byte is compared.
    if (event.status >= 0xf0)
    {
        switch (event.status)
        {
            case 0xfa: return "Start";
            case 0xfb: return "Continue";
            case 0xfc: return "Stop";
            default:   return "System " + juce::String::toHexString (event.status);
        }
    }

    // The mask drops the channel: 0xb2 becomes 0xb0, a control change.
    switch (event.status & 0xf0)
    {
        case 0x80: return "Note off";
        // In MIDI, a note on with velocity 0 is a note off.
        case 0x90: return event.data2 == 0 ? "Note off" : "Note on";
        case 0xa0: return "Key pressure";
        case 0xb0: return "Control change";
        case 0xc0: return "Program change";
        case 0xd0: return "Channel pressure";
        case 0xe0: return "Pitch bend";
        default:   return "Data";
    }
}

juce::String RemoteMonitor::channelOf (const RemoteEventRing::Event& event)
{
    // Channels count from 0 in the byte and from 1 for the musician: 0xb0 is "1", 0xbf is "16".
    return event.status < 0xf0 ? juce::String ((event.status & 0x0f) + 1) : juce::String ("-");
}

juce::String RemoteMonitor::outcomeOf (const RemoteEventRing::Event& event)
{
    const auto command = RemoteMapping::nameOf (event.command);

    switch (event.outcome)
    {
        case RemoteEventRing::Outcome::acted:          return command;
        case RemoteEventRing::Outcome::dropped:        return command + ": dropped by the gate";
        case RemoteEventRing::Outcome::releaseIgnored: return "release ignored";
        case RemoteEventRing::Outcome::noCommand:      return "no command";
        case RemoteEventRing::Outcome::learning:       return "taken for learning";
        case RemoteEventRing::Outcome::repeat:         return command + ": held, the press repeats";
        case RemoteEventRing::Outcome::flood:          return command + ": dropped, the input floods";
        case RemoteEventRing::Outcome::muted:          return command + ": the link is off";
    }

    return {};
}
