#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// The first edit of one track's edit list in an MP4 file (moov/trak/edts/elst): where the
// presented audio starts in the track's media and how long it lasts. An encoder writes it to
// cut its priming frames at the start and its padding at the end, so that a song cut into
// tracks joins without a gap. Read from the boxes directly: FFmpeg's demuxer applies an edit
// list to its timestamps but says nothing of it. Any bytes may come in: every size is checked.
struct Mp4EditList
{
    juce::int64 mediaStart = 0;     // in the track's media time scale
    juce::int64 duration = 0;       // in the movie's time scale
    juce::int64 movieTimeScale = 0; // units per second of `duration`

    // The edit of the track with this ID, when the file has one that presents media.
    static std::optional<Mp4EditList> find (juce::InputStream& stream, juce::int64 trackId);
};
