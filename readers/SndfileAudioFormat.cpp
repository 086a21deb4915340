/*
 * Hands WAV and AIFF streams to SndfileReader and returns the finished reader, or null. The rates
 * and bit depths listed here are not consulted on opening; SndfileReader::open decides what is
 * accepted.
 */
#include "readers/SndfileAudioFormat.h"

#include "readers/SndfileReader.h"

SndfileAudioFormat::SndfileAudioFormat()
    : juce::AudioFormat ("WAV/AIFF file", juce::StringArray { ".wav", ".aiff", ".aif" })
{
}

SndfileAudioFormat::~SndfileAudioFormat() = default;

juce::Array<int> SndfileAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> SndfileAudioFormat::getPossibleBitDepths()
{
    return { 8, 16, 24, 32 };
}

juce::AudioFormatReader* SndfileAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                              bool deleteStreamIfOpeningFails)
{
    // On success the reader owns the stream; on failure it stays with the caller unless told.
    auto reader = SndfileReader::open (sourceStream);

    if (reader == nullptr && deleteStreamIfOpeningFails)
        delete sourceStream;

    // Ownership passes to the caller as a raw pointer, which is null after a failed opening.
    return reader.release();
}
