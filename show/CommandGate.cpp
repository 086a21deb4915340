/*
 * Decides which command may act by swapping its time into one atomic.
 */
#include "show/CommandGate.h"

#include <chrono>

bool CommandGate::pass (juce::int64 nowMs) noexcept
{
    auto previous = last.load();

    for (;;)
    {
        if (previous != 0 && nowMs - previous <= intervalMs)
            return false;

        // A failed swap reloads previous, so the loser is judged against the winner's time.
        if (last.compare_exchange_weak (previous, nowMs))
            return true;
    }
}

juce::int64 CommandGate::now() noexcept
{
    using namespace std::chrono;
    return (juce::int64) duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}
