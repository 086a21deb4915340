#pragma once

#include <juce_core/juce_core.h>

// Audio files with tags, made here: WAV and AIFF written with JUCE, MP3 encoded with lame, tags
// written with TagLib (RIFF INFO or ID3v2 in WAV, ID3v2 in AIFF and MP3).
namespace TaggedFiles
{
struct Tags
{
    juce::String title, artist, comment;
};

enum class Kind
{
    wavInfo,  // RIFF INFO chunk
    wavId3,   // ID3v2 chunk in a WAV
    aiff,     // ID3v2 chunk in an AIFF
    mp3       // ID3v2 in front of an MP3 stream
};

// Writes a short tone of the given kind to `file` and tags it (an empty text writes no field).
juce::File write (const juce::File& file, Kind kind, const Tags& tags, double seconds = 0.5);

juce::File writeUntagged (const juce::File& file, Kind kind, double seconds = 0.5);

const char* extensionOf (Kind kind);
} // namespace TaggedFiles
