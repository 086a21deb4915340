/*
 * Runs a small state machine over the input's events: the first message that makes a trigger opens
 * a timed watch, and the next telling event, or the clock, settles whether that trigger is
 * momentary. Events and ticks both end in `finish`, which needs a learned trigger to be present.
 */
#include "midi/RemoteLearner.h"

void RemoteLearner::begin (TransportCommand commandToLearn) noexcept
{
    command = commandToLearn;
    learned.reset();
    state = State::waiting;
}

void RemoteLearner::cancel() noexcept
{
    learned.reset();
    state = State::idle;
}

void RemoteLearner::take (const RemoteEventRing::Event& event) noexcept
{
    if (state == State::waiting)
    {
        learned = RemoteTrigger::pressedBy (event.status, event.data1, event.data2);

        if (! learned.has_value())
            return;

        pressedAt = event.timeMs;
        const auto kind = learned->kind;
        const auto canRelease = kind == RemoteTrigger::Kind::controller || kind == RemoteTrigger::Kind::note;

        if (canRelease)
            state = State::watching;
        else
            finish (false);

        // The press ends here, so it is not also taken for its own repetition.
        return;
    }

    if (state != State::watching)
        return;

    // The window is measured on the input's times: a release read late still counts when it
    // came in time.
    if (event.timeMs - pressedAt > releaseWindowMs)
    {
        finish (false);
        return;
    }

    if (learned->isReleasedBy (event.status, event.data1, event.data2))
        finish (true);
    else if (learned->read (event.status, event.data1, event.data2) == RemoteTrigger::Reading::press)
        finish (false);
}

void RemoteLearner::tick (juce::int64 nowMs) noexcept
{
    // Exactly 1500 ms is still inside the window: after a press at 1000, a release stamped 2500
    // counts and one stamped 2501 does not.
    if (state == State::watching && nowMs - pressedAt > releaseWindowMs)
        finish (false);
}

void RemoteLearner::finish (bool momentary) noexcept
{
    learned->momentary = momentary;
    state = State::learned;
}
