#pragma once

#include <juce_core/juce_core.h>

// The wait a set holds before a song that joined the one before it, as the stage hears it: it
// starts when the song before it has been heard to its last frame (the join is told as that frame
// is rendered, the output's latency before it comes out) and ends when the song's first frame is
// heard. A pause holds what is left; play counts on from there. Message thread.
class SongWait
{
public:
    // The song `id` joined after `waitSeconds` of silence, `latencySeconds` of output before it
    // is heard, at `nowMs` (Time's millisecond counter).
    void joined (juce::int64 id, double waitSeconds, double latencySeconds, double nowMs);
    // The song's first frame is coming out of the device: its wait is over.
    void heard (juce::int64 id);
    void hold (double nowMs);
    void resume (double nowMs);
    void clear() { songId = 0; }

    // Whether song `id` is still waiting to be heard, and the seconds of its wait still to come
    // (0 while the last of the latency passes).
    bool isWaiting (juce::int64 id) const noexcept { return id != 0 && id == songId; }
    double secondsLeft (double nowMs) const noexcept;

private:
    juce::int64 songId = 0;
    double endsAtMs = 0.0;
    double heldLeftMs = -1.0; // what was left when paused; negative while it counts
};
