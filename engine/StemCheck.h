#pragma once

#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

// What a song's stems are like beside its own file, in the words of its row: which stems are
// missing (not there, or no reader takes them), and whether any is resampled or of another length
// than the song. Opens the files' headers: call it where disk work is allowed (the loader's
// thread, or the message thread for the few stems the musician just chose).
class StemCheck
{
public:
    // Empty when the song has no stems or they all match it.
    static juce::String describe (juce::AudioFormatManager& formats, const juce::File& song,
                                  const std::vector<juce::File>& stems);

    static constexpr const char* lengthWords = "shorter stems end in silence, longer ones are cut";
    static constexpr const char* rateWords = "stems resampled to the song's rate";
};
