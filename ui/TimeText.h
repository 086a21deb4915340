#pragma once

#include <juce_core/juce_core.h>

#include "show/ShownSong.h"

class Show;

// The times the views show, read from the show at one moment and written as a musician reads
// them: elapsed rounded down, what is left rounded up, so that a countdown reads 0:00 only once
// the song's last frame is heard. Message thread.
class TimeText
{
public:
    struct Reading
    {
        ShownSong song;       // the song these times are of: its title goes with them
        bool hasSong = false; // its length is known
        double elapsed = 0.0, remaining = 0.0;
        float fraction = 0.0f; // of the song heard, 0 to 1
        double setSeconds = 0.0;
        int songsAfter = 0;
    };

    static Reading read (const Show& show);

    // m:ss, rounded down.
    static juce::String clock (double seconds);
    // m:ss rounded up; below 10 s with tenths (m:ss.t) when `tenths` is set.
    static juce::String countdown (double seconds, bool tenths);
};
