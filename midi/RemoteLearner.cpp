/*
 * A state machine in which take() hands events to pressed() while waiting and to watch() while
 * watching, and drops them otherwise. The learned trigger is set throughout watching, which is why
 * watch() and finish() dereference it unchecked. A moving controller sends the machine back to
 * waiting; judge() ends a watch through finish().
 */
#include "midi/RemoteLearner.h"

#include <algorithm>

void RemoteLearner::begin (TransportCommand commandToLearn) noexcept
{
    command = commandToLearn;
    learned.reset();
    movingCount = 0;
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
        pressed (event);
    else if (state == State::watching)
        watch (event);
}

void RemoteLearner::pressed (const RemoteEventRing::Event& event) noexcept
{
    if (isIgnored (event))
        return;

    learned = RemoteTrigger::pressedBy (event.status, event.data1, event.data2);

    // Not a press: the state stays waiting for the next event.
    if (!learned.has_value())
        return;

    const auto kind = learned->kind;

    if (kind != RemoteTrigger::Kind::controller && kind != RemoteTrigger::Kind::note)
    {
        finish (false);
        return;
    }

    pressedAt = event.timeMs;
    seen = Seen::pressOnly;
    values[0] = event.data2;
    valueCount = 1;
    state = State::watching;
}

// The window is measured on the input's times: a message read late still counts when it came
// within the watch.
void RemoteLearner::watch (const RemoteEventRing::Event& event) noexcept
{
    const auto reading = learned->read (event.status, event.data1, event.data2);

    if (reading == RemoteTrigger::Reading::other)
        return;

    const auto isController = learned->kind == RemoteTrigger::Kind::controller;

    if (isController && isWithinWatch (event.timeMs))
    {
        const auto end = values.begin() + valueCount;

        // Only distinct values count, the press's own included: 127, 0, 127 stays at two, while
        // 64, 70, 75 reaches three and is ruled out below. Leaving the watch at three also keeps
        // the index inside the array.
        if (std::find (values.begin(), end, event.data2) == end)
            values[(size_t) valueCount++] = event.data2;

        if (valueCount > 2)
        {
            ignoreMoving();
            return;
        }
    }

    // The first matching message after the press decides; later ones cannot change it.
    if (seen == Seen::pressOnly)
        seen = learned->isReleasedBy (event.status, event.data1, event.data2) ? Seen::released : Seen::pressedAgain;

    // Inside the window a controller is not judged yet, since further values may still show it
    // moving.
    if (!isController || !isWithinWatch (event.timeMs))
        judge();
}

void RemoteLearner::tick (juce::int64 nowMs) noexcept
{
    if (state == State::watching && !isWithinWatch (nowMs))
        judge();
}

// A press held past the watch is still waiting for its release.
void RemoteLearner::judge() noexcept
{
    if (seen != Seen::pressOnly)
        finish (seen == Seen::released);
}

void RemoteLearner::finish (bool momentary) noexcept
{
    learned->momentary = momentary;
    state = State::learned;
}

bool RemoteLearner::isIgnored (const RemoteEventRing::Event& event) const noexcept
{
    // Any reading but other matches, so a moving controller's low values are ignored along with
    // its high ones.
    return std::any_of (moving.begin(), moving.begin() + movingCount,
                        [&] (const RemoteTrigger& t)
                        { return t.read (event.status, event.data1, event.data2) != RemoteTrigger::Reading::other; });
}

// A full list keeps its last place for the newest: more moving controllers than that are rare.
void RemoteLearner::ignoreMoving() noexcept
{
    // With eight places taken, min(8, 7) overwrites index 7 and the count stays 8.
    moving[(size_t) std::min (movingCount, (int) moving.size() - 1)] = *learned;
    movingCount = std::min (movingCount + 1, (int) moving.size());
    learned.reset();
    state = State::waiting;
}
