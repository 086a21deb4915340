#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "readers/FfmpegReader.h"
#include "readers/ReadOnlyAudioFormat.h"

// M4A files (AAC or ALAC in MP4), or Ogg Vorbis and Opus files, read through FFmpeg's own
// decoders, gapless (FfmpegReader); one format per container, each taking the names of its own
// files. Ogg goes through FFmpeg rather than libsndfile: its decoders are about twice as fast as
// libvorbis and libopus. Reading only: no writer.
class FfmpegAudioFormat : public ReadOnlyAudioFormat
{
public:
    using Container = FfmpegReader::Container;

    explicit FfmpegAudioFormat (Container container);
    ~FfmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

private:
    const Container container;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};
