#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "readers/ReadOnlyAudioFormat.h"
#include "readers/SndfileReader.h"

// WAV and AIFF, and FLAC read through libsndfile, one format per container (each takes the
// names of its own files), in place of JUCE's own readers: libsndfile refuses
// malformed headers that make JUCE's readers divide by zero or loop, and the reader created here
// refuses what libsndfile would accept but a player must not (absurd channel counts or rates,
// another container behind the file's name). Reading only: no writer.
class SndfileAudioFormat : public ReadOnlyAudioFormat
{
public:
    using Container = SndfileReader::Container;

    explicit SndfileAudioFormat (Container container = Container::wavAiff);
    ~SndfileAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool isCompressed() override { return container != Container::wavAiff; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // Bounds of what a set-list song can be; anything outside is taken for a crafted header.
    static constexpr int maxChannels = 32;
    static constexpr int minSampleRate = 1000;
    static constexpr int maxSampleRate = 768000;

private:
    const Container container;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SndfileAudioFormat)
};
