#pragma once

#include <array>
#include <optional>

#include "midi/RemoteEventRing.h"
#include "midi/RemoteTrigger.h"

// Learns one pedal press for one command. The first message a pedal presses with (a note on, a
// controller, a program change, MIDI Start, Stop or Continue), from any device, is the press.
// For `watchMs` after a controller's press the learner watches it: one that takes more than two
// values meanwhile is an expression pedal or a fader moving, not a press, and is ignored for
// the rest of this learn. A release (a note off, or the controller on the other side of 64),
// whenever it comes, makes the trigger momentary: only its presses will act. The same press
// again before any release makes it latching: every message acts. A controller is judged once
// its watch is over; a note at once. Program changes and Start, Stop and Continue have no
// release and are learned at once.
//
// Message thread: fed the input's events in order, with the times the input gave them, and told
// the time now and then, so that a controller's watch ends with a quiet pedal too.
class RemoteLearner
{
public:
    enum class State
    {
        idle,     // nothing being learned
        waiting,  // for the press
        watching, // the press came: for its release, or the same press again
        learned   // `result` holds the trigger
    };

    static constexpr juce::int64 watchMs = 1500;

    void begin (TransportCommand command) noexcept;
    void cancel() noexcept;

    void take (const RemoteEventRing::Event& event) noexcept;
    void tick (juce::int64 nowMs) noexcept;

    State getState() const noexcept { return state; }
    bool isLearning() const noexcept { return state == State::waiting || state == State::watching; }
    TransportCommand getCommand() const noexcept { return command; }
    const std::optional<RemoteTrigger>& result() const noexcept { return learned; }

private:
    // What the watched press has shown so far.
    enum class Seen
    {
        pressOnly,
        released,    // momentary
        pressedAgain // latching
    };

    void pressed (const RemoteEventRing::Event& event) noexcept;
    void watch (const RemoteEventRing::Event& event) noexcept;
    bool isWithinWatch (juce::int64 timeMs) const noexcept { return timeMs - pressedAt <= watchMs; }
    void judge() noexcept;
    void finish (bool momentary) noexcept;
    bool isIgnored (const RemoteEventRing::Event& event) const noexcept;
    void ignoreMoving() noexcept;

    State state = State::idle;
    TransportCommand command = TransportCommand::play;
    std::optional<RemoteTrigger> learned;
    juce::int64 pressedAt = 0;
    Seen seen = Seen::pressOnly;
    // The controller's values seen within the watch (at most three are needed).
    std::array<std::uint8_t, 3> values{};
    int valueCount = 0;
    // Controllers found moving in this learn: their messages teach nothing more.
    std::array<RemoteTrigger, 8> moving{};
    int movingCount = 0;
};
