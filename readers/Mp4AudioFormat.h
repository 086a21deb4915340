#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "readers/ReadOnlyAudioFormat.h"

// M4A files (AAC or ALAC in MP4) read through FFmpeg, gapless (FfmpegReader). Reading only: no
// writer.
class Mp4AudioFormat : public ReadOnlyAudioFormat
{
public:
    Mp4AudioFormat();
    ~Mp4AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp4AudioFormat)
};
