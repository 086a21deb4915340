/*
 * Presents `SndfileReader` to JUCE's format manager, one instance per container, which fixes the
 * name, the extensions and what `createReaderFor` accepts.
 */
#include "readers/SndfileAudioFormat.h"

#include "readers/SndfileReader.h"

namespace
{
juce::StringArray extensionsOf (SndfileReader::Container container)
{
    switch (container)
    {
        case SndfileReader::Container::flac:
            return {".flac"};
        case SndfileReader::Container::wavAiff:
            break;
    }

    return {".wav", ".aiff", ".aif"};
}
} // namespace

// The base is built before the `container` member, so its arguments come from the parameter.
SndfileAudioFormat::SndfileAudioFormat (Container containerToRead)
    : ReadOnlyAudioFormat (SndfileReader::formatNameOf (containerToRead), extensionsOf (containerToRead))
    , container (containerToRead)
{
}

SndfileAudioFormat::~SndfileAudioFormat() = default;

juce::Array<int> SndfileAudioFormat::getPossibleSampleRates()
{
    // These rates are only advertised: opening accepts any from `minSampleRate` to
    // `maxSampleRate`.
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

juce::Array<int> SndfileAudioFormat::getPossibleBitDepths()
{
    return {8, 16, 24, 32};
}

juce::AudioFormatReader* SndfileAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                              bool deleteStreamIfOpeningFails)
{
    return handOver (SndfileReader::open (sourceStream, container), sourceStream, deleteStreamIfOpeningFails);
}
