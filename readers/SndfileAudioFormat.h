#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// WAV and AIFF read through libsndfile, in place of JUCE's own readers: libsndfile refuses
// malformed headers that make JUCE's readers divide by zero or loop, and the reader created
// here refuses what libsndfile would accept but a player must not (absurd channel counts or
// rates, other containers behind a .wav name). Reading only: no writer.
class SndfileAudioFormat : public juce::AudioFormat
{
public:
    SndfileAudioFormat();
    ~SndfileAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    // Bounds of what a set-list song can be; anything outside is taken for a crafted header.
    static constexpr int maxChannels = 32;
    static constexpr int minSampleRate = 1000;
    static constexpr int maxSampleRate = 768000;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SndfileAudioFormat)
};
