#pragma once

#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/StemResampler.h"

// A song and its stems read as one block of frames, sample-locked from the song's first frame to
// its last: the song file's channels, then each stem's, in the order of the song's settings, at
// the song's rate and for the song's length. A stem at another rate is resampled to the song's;
// a shorter one ends in silence, a longer one is cut at the song's end. A stem that could not be
// opened (nullptr) has no channels. The song's reader says where the song ends: a read that runs
// out of its data ends short, as that reader's does, and the length follows it.
//
// Threads: whoever reads the song (the opening thread, then the read-ahead thread), one at a time.
class StemReader : public juce::AudioFormatReader
{
public:
    StemReader (std::unique_ptr<juce::AudioFormatReader> song,
                std::vector<std::unique_ptr<juce::AudioFormatReader>> stems);
    ~StemReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    int getFileChannels() const noexcept { return (int) song->numChannels; }
    // Each stem's channel count, in settings order (0: not opened).
    std::vector<int> getStemChannels() const;
    const juce::AudioFormatReader* getStem (size_t index) const { return stems[index].reader.get(); }

private:
    struct Stem
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::unique_ptr<StemResampler> resampler; // only at another rate
        bool failed = false;
    };

    bool readPart (juce::AudioFormatReader& reader, StemResampler* resampler, juce::int64 from, int numFrames);
    void copyOut (int firstChannel, int count, int* const* destChannels, int numDestChannels, int offset,
                  int numFrames);

    std::unique_ptr<juce::AudioFormatReader> song;
    std::vector<Stem> stems;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemReader)
};
