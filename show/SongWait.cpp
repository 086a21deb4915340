/*
 * Counts down one song's wait against a clock the caller passes in, as a deadline while it runs
 * and a frozen remainder while held.
 */
#include "show/SongWait.h"

void SongWait::joined (juce::int64 id, double waitSeconds, double latencySeconds, double nowMs)
{
    songId = waitSeconds > 0.0 ? id : 0;
    // At nowMs 1000, a 2 s wait with 0.5 s latency ends at 3500.
    endsAtMs = nowMs + (waitSeconds + juce::jmax (0.0, latencySeconds)) * 1000.0;
    heldLeftMs = -1.0;
}

void SongWait::heard (juce::int64 id)
{
    if (id == songId)
        clear();
}

void SongWait::hold (double nowMs)
{
    if (songId != 0 && heldLeftMs < 0.0)
        heldLeftMs = juce::jmax (0.0, endsAtMs - nowMs);
}

void SongWait::resume (double nowMs)
{
    if (songId == 0 || heldLeftMs < 0.0)
        return;

    endsAtMs = nowMs + heldLeftMs;
    heldLeftMs = -1.0;
}

double SongWait::secondsLeft (double nowMs) const noexcept
{
    if (songId == 0)
        return 0.0;

    return juce::jmax (0.0, heldLeftMs >= 0.0 ? heldLeftMs : endsAtMs - nowMs) / 1000.0;
}
