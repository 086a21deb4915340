/*
 * Gathers the song's reader and its stems' into one reader whose channels lie side by side. Each
 * read takes one part at a time through readPart into the shared scratch buffer, and copyOut moves
 * it to its place in the destination before the next part overwrites it. The song's own read
 * decides the result, while a failing stem only turns silent.
 */
#include "engine/StemReader.h"

#include "base/Guarded.h"

StemReader::StemReader (std::unique_ptr<juce::AudioFormatReader> songReader,
                        std::vector<std::unique_ptr<juce::AudioFormatReader>> stemReaders)
    : juce::AudioFormatReader (nullptr, songReader->getFormatName())
    , song (std::move (songReader))
{
    // Set before the stems are looked at, since each stem's rate is compared with it and its
    // resampler converts to it.
    sampleRate = song->sampleRate;
    lengthInSamples = song->lengthInSamples;
    bitsPerSample = 32;
    // The int pointers handed to readSamples are filled with float bits, and this flag tells
    // callers to take them so.
    usesFloatingPointData = true;
    numChannels = song->numChannels;

    for (auto& reader : stemReaders)
    {
        Stem stem;

        if (reader != nullptr && reader->numChannels > 0 && reader->sampleRate > 0.0 &&
            guarded ("Stem resampler",
                     [&]
                     {
                         if (reader->sampleRate != sampleRate)
                             stem.resampler = std::make_unique<StemResampler> (*reader, sampleRate);
                     }))
        {
            numChannels += reader->numChannels;
            stem.reader = std::move (reader);
        }

        // A stem that was refused, or whose resampler could not be made, is still added without a
        // reader, so indices keep matching the settings order.
        stems.push_back (std::move (stem));
    }
}

StemReader::~StemReader() = default;

std::vector<int> StemReader::getStemChannels() const
{
    std::vector<int> counts;

    for (const auto& stem : stems)
        counts.push_back (stem.reader != nullptr ? (int) stem.reader->numChannels : 0);

    return counts;
}

bool StemReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples)
{
    const auto whole = readPart (*song, nullptr, startSampleInFile, numSamples);
    // Copied after the read, because reading may be what makes the song's reader change its
    // length.
    lengthInSamples = song->lengthInSamples;
    copyOut (0, (int) song->numChannels, destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
    auto first = (int) song->numChannels;

    for (auto& stem : stems)
    {
        // A reader of the first channels only (the stereo render) does not decode the stems.
        if (first >= numDestChannels)
            break;

        if (stem.reader == nullptr)
            continue;

        // Whatever a stem's file does, the song goes on: what it did not give is silence, and a
        // stem whose read threw is silent from then on.
        stem.failed =
            stem.failed || !guarded ("Stem read", [&]
                                     { readPart (*stem.reader, stem.resampler.get(), startSampleInFile, numSamples); });

        // A throw can leave the scratch half filled, and a stem that failed earlier finds the
        // previous part's samples there.
        if (stem.failed)
            scratch.clear();

        copyOut (first, (int) stem.reader->numChannels, destChannels, numDestChannels, startOffsetInDestBuffer,
                 numSamples);
        // Moves on for a failed stem too, so later stems keep their channels: after a stereo song,
        // stems of 2 and 1 channels start at 2 and 4.
        first += (int) stem.reader->numChannels;
    }

    return whole;
}

// Into `scratch`, one channel per channel of the part; beyond its data, silence.
bool StemReader::readPart (juce::AudioFormatReader& reader, StemResampler* resampler, juce::int64 from, int numFrames)
{
    const auto count = (int) reader.numChannels;
    // Only ever grows, so parts of different widths and shorter reads do not reallocate it.
    scratch.setSize (juce::jmax (count, scratch.getNumChannels()), juce::jmax (numFrames, scratch.getNumSamples()),
                     false, false, true);
    scratch.clear();

    if (resampler != nullptr)
    {
        resampler->read (scratch.getArrayOfWritePointers(), numFrames, from);
        return true;
    }

    // The frames a read that ran out did give are kept: the rest of the scratch stays silent.
    auto* const* channels = reinterpret_cast<int* const*> (scratch.getArrayOfWritePointers());
    const auto whole = reader.read (channels, count, from, numFrames, false);

    // Fixed-point readers leave 32-bit integers in the float memory; they are converted in place,
    // 0x40000000 becoming about 0.5.
    if (!reader.usesFloatingPointData)
        for (int c = 0; c < count; ++c)
            juce::FloatVectorOperations::convertFixedToFloat (scratch.getWritePointer (c), channels[c],
                                                              1.0f / (float) 0x7fffffff, numFrames);

    return whole;
}

void StemReader::copyOut (int firstChannel, int count, int* const* destChannels, int numDestChannels, int offset,
                          int numFrames)
{
    // Channels past the destination's count, and null ones the caller does not want, are skipped.
    for (int c = 0; c < count && firstChannel + c < numDestChannels; ++c)
        if (auto* dest = destChannels[firstChannel + c])
            std::memcpy (reinterpret_cast<float*> (dest) + offset, scratch.getReadPointer (c),
                         sizeof (float) * (size_t) numFrames);
}
