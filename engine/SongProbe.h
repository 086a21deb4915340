#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Why a song's file can or cannot be played, in the terms the window shows: the file is not
// there, it is there but no reader takes it, or it is a well-formed file that holds no audio (a
// 0-byte file, a WAV or AIFF header with no frame, an MP3 that is only its tags). Opens and reads
// the file: call it where disk work is allowed (not on the audio thread).
class SongProbe
{
public:
    enum class Result
    {
        ok,
        missing,
        unreadable,
        empty
    };

    static Result check (juce::AudioFormatManager& formats, const juce::File& file);

    static const char* describe (Result result);
};
