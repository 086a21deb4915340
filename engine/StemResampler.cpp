/*
 * Converts one stem to the song's rate as a continuous run through soxr. The pair nextIn and
 * nextOut says which source frame is fed next and which output frame comes out next, and the two
 * must move together with the soxr state. read either carries the run on or has restartAt begin
 * another, discards output up to the wanted frame, then lets produce fill the caller's buffers
 * from the input block that inputAt keeps.
 */
#include "engine/StemResampler.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

#include <soxr.h>

StemResampler::StemResampler (juce::AudioFormatReader& sourceReader, double outputRate)
    : source (sourceReader)
    , channels (juce::jmax (1, (int) sourceReader.numChannels))
    , ratio (sourceReader.sampleRate / outputRate)
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    resampler = soxr_create (sourceReader.sampleRate, outputRate, (unsigned) channels, &error, &io, &quality, &runtime);

    if (error != nullptr || resampler == nullptr)
        throw std::runtime_error ("the resampler cannot convert " + std::to_string (sourceReader.sampleRate) + " Hz");

    const auto inRate = (juce::int64) std::llround (sourceReader.sampleRate);
    const auto outRate = (juce::int64) std::llround (outputRate);

    if ((double) inRate == sourceReader.sampleRate && (double) outRate == outputRate && inRate > 0 && outRate > 0)
    {
        // Whole rates' frames coincide at least once a second.
        const auto common = std::gcd (inRate, outRate);
        // From 48000 to 44100 Hz the common divisor is 300, so 160 input frames last exactly as
        // long as 147 output frames.
        periodIn = inRate / common;
        periodOut = outRate / common;
    }

    input.setSize (channels, chunkFrames);
    discard.setSize (channels, chunkFrames);
    inPointers.resize ((size_t) channels);
    outPointers.resize ((size_t) channels);
    restartAt (0);
}

StemResampler::~StemResampler()
{
    soxr_delete (resampler);
}

// Start 100000 from 48000 to 44100 Hz: the run may begin no later than input frame 92459, so it
// takes 577 whole periods, giving nextIn 92320 and nextOut 84819. read then throws away 15181
// frames.
void StemResampler::restartAt (juce::int64 start)
{
    soxr_clear (resampler);
    const auto earliest = juce::jmax (0.0, (double) start * ratio - primingFrames);

    if (periodIn > 0)
    {
        const auto periods = (juce::int64) std::floor (earliest / (double) periodIn);
        nextIn = periods * periodIn;
        nextOut = periods * periodOut;
    }
    else
    {
        nextOut = (juce::int64) std::floor (earliest / ratio);
        nextIn = (juce::int64) std::llround ((double) nextOut * ratio);
    }
}

void StemResampler::read (float* const* into, int numFrames, juce::int64 start)
{
    // Output cannot be taken back, so an earlier start needs a fresh run. A short jump ahead is
    // cheaper to produce and discard than to prime again.
    if (start < nextOut || start > nextOut + (juce::int64) std::ceil (primingFrames / ratio))
        restartAt (start);

    while (nextOut < start)
        produce (nullptr, (int) juce::jmin ((juce::int64) chunkFrames, start - nextOut));

    produce (into, numFrames);
}

const float* const* StemResampler::inputAt (juce::int64 frame, int& available)
{
    // soxr may take less than it was offered; the rest of the block is offered again from here
    // without another read of the source.
    if (frame < inputStart || frame >= inputStart + inputCount)
    {
        // Beyond the source's end its reader makes silence.
        input.clear();
        source.read (input.getArrayOfWritePointers(), channels, frame, chunkFrames);
        inputStart = frame;
        inputCount = chunkFrames;
    }

    const auto offset = (int) (frame - inputStart);
    available = inputCount - offset;

    for (int c = 0; c < channels; ++c)
        inPointers[(size_t) c] = input.getReadPointer (c, offset);

    return inPointers.data();
}

void StemResampler::produce (float* const* into, int wanted)
{
    int made = 0;

    // A fresh run can take input and give nothing yet, so this loops on the output count. It needs
    // no flush, as silence follows the source's end.
    while (made < wanted)
    {
        int available = 0;
        const auto* in = inputAt (nextIn, available);

        for (int c = 0; c < channels; ++c)
            outPointers[(size_t) c] = into != nullptr ? into[c] + made : discard.getWritePointer (c);

        // Discarded output is written over the same buffer each time, which holds only
        // chunkFrames.
        const auto room = into != nullptr ? wanted - made : juce::jmin (wanted - made, chunkFrames);
        size_t taken = 0, got = 0;

        if (soxr_process (resampler, in, (size_t) available, &taken, outPointers.data(), (size_t) room, &got) !=
            nullptr)
            throw std::runtime_error ("the resampler failed");

        nextIn += (juce::int64) taken;
        nextOut += (juce::int64) got;
        made += (int) got;
    }
}
