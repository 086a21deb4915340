#pragma once

#include <juce_core/juce_core.h>

#include "engine/SongFailure.h"

// What the engine tells the message thread of its songs, in the order it happened. `token`
// names the song as the caller named it when it prepared it; 0 is the song loaded with `load`.
struct EngineNotice
{
    enum class Kind : juce::uint8
    {
        joined,     // the audio thread went on into this prepared song (its wait, if any, starts now)
        failed,     // this prepared song could not be opened (`reason` says why)
        endedEarly, // this song's data ended before its length: the file was cut short
        finished,   // the loaded song played to its last frame and nothing followed it
        notReady,   // the loaded song ended before the song to follow was open: the set holds in
                    // silence until it is (the wait before it counts on meanwhile)
        heard,      // this song's first frame is coming out of the device now
        loaded,     // the song asked for with requestLoad is open: it is the loaded song now, stopped
                    // at its start
        notLoaded,  // the song asked for with requestLoad could not be opened (`reason` says why;
                    // `busy`: no room for it yet, the song itself may be fine)
        faded       // a fade (or the panic) brought every output to silence
    };

    Kind kind = Kind::joined;
    juce::int64 token = 0;
    SongFailure reason = SongFailure::none;
    // endedEarly: how long the song's data lasts, in seconds.
    double seconds = 0.0;
};
