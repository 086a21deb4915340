/*
 * Opens M4A streams through FfmpegReader and lists the sample rates and bit depths offered for
 * them.
 */
#include "readers/Mp4AudioFormat.h"

#include "readers/FfmpegReader.h"

Mp4AudioFormat::Mp4AudioFormat()
    : ReadOnlyAudioFormat ("M4A file", juce::StringArray{".m4a"})
{
}

Mp4AudioFormat::~Mp4AudioFormat() = default;

juce::Array<int> Mp4AudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};
}

juce::Array<int> Mp4AudioFormat::getPossibleBitDepths()
{
    return {16, 24};
}

juce::AudioFormatReader* Mp4AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                          bool deleteStreamIfOpeningFails)
{
    // No container is named, so open falls back to m4a; a failed open leaves the stream with the
    // caller.
    return handOver (FfmpegReader::open (sourceStream), sourceStream, deleteStreamIfOpeningFails);
}
