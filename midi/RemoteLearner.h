#pragma once

#include <optional>

#include "midi/RemoteEventRing.h"
#include "midi/RemoteTrigger.h"

// Learns one pedal press for one command. The first message a pedal presses with (a note on, a
// controller, a program change, MIDI Start, Stop or Continue) is the press; for 1.5 s after it the
// learner watches for its release (a note off, or the same controller on the other side of 64).
// A release makes the trigger momentary: only its presses will act. No release, or the same
// press again, makes it latching: every message acts. Program changes and Start, Stop and Continue
// have no release and are learned at once.
//
// Message thread: fed the input's events in order, with the times the input gave them, and told
// the time now and then, so that a quiet pedal finishes too.
class RemoteLearner
{
public:
    enum class State
    {
        idle,     // nothing being learned
        waiting,  // for the press
        watching, // the press came: for its release
        learned   // `result` holds the trigger
    };

    static constexpr juce::int64 releaseWindowMs = 1500;

    void begin (TransportCommand command) noexcept;
    void cancel() noexcept;

    void take (const RemoteEventRing::Event& event) noexcept;
    void tick (juce::int64 nowMs) noexcept;

    State getState() const noexcept { return state; }
    bool isLearning() const noexcept { return state == State::waiting || state == State::watching; }
    TransportCommand getCommand() const noexcept { return command; }
    const std::optional<RemoteTrigger>& result() const noexcept { return learned; }

private:
    void finish (bool momentary) noexcept;

    State state = State::idle;
    TransportCommand command = TransportCommand::play;
    std::optional<RemoteTrigger> learned;
    juce::int64 pressedAt = 0;
};
