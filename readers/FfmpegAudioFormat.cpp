/*
 * Presents one FFmpeg container to JUCE as an audio format: the container given at construction
 * decides the name, extensions, rates and depths, and is passed on to FfmpegReader::open.
 */
#include "readers/FfmpegAudioFormat.h"

namespace
{
juce::StringArray extensionsOf (FfmpegReader::Container container)
{
    if (container == FfmpegReader::Container::ogg)
        return {".ogg", ".oga", ".opus"};

    return {".m4a"};
}
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat (Container containerToRead)
    : ReadOnlyAudioFormat (FfmpegReader::formatNameOf (containerToRead), extensionsOf (containerToRead))
    , container (containerToRead)
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates()
{
    if (container == Container::ogg)
        return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

    return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};
}

juce::Array<int> FfmpegAudioFormat::getPossibleBitDepths()
{
    // Matches the 32 bits FfmpegReader::open reports for Vorbis and Opus.
    if (container == Container::ogg)
        return {32};

    return {16, 24};
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    // A refused open returns null without deleting the stream, so handOver still gets a live
    // stream along with the caller's wish about deleting it.
    return handOver (FfmpegReader::open (sourceStream, container), sourceStream, deleteStreamIfOpeningFails);
}
