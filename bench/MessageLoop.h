#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of the message loop (Linux): with `false` it sleeps in poll() until
// something arrives, as the program's own loop does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// The message loop as the program runs it, for `ms`: asleep until an event, a message or a timer
// wakes it. The harness's pump looks every millisecond, which a figure of the message thread's
// time or wake-ups would count.
inline void runMessageLoopFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    juce::Timer::callAfterDelay (ms, [] {});

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}
