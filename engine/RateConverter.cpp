#include "engine/RateConverter.h"

#include <cmath>

#include <soxr.h>

namespace
{
// Room for what the library makes of one chunk, and of the blocks its filters work in.
constexpr int outputCapacity = 32768;
// Fed in one piece before the first run: the library's buffers grow to more than any later
// chunk needs, so that none of them grows on the audio thread.
constexpr int warmUpFrames = 16384;
} // namespace

RateConverter::RateConverter (double inputRate, double outputRate, int numChannels)
    : inRate (inputRate)
    , outRate (outputRate)
    , ratio (inputRate / outputRate)
    , channels (juce::jlimit (1, maxChannels, numChannels))
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    resampler = soxr_create (inputRate, outputRate, (unsigned) channels, &error, &io, &quality, &runtime);
    jassert (error == nullptr && resampler != nullptr);

    in.assign ((size_t) channels, std::vector<float> ((size_t) juce::jmax (chunkFrames, warmUpFrames), 0.0f));
    out.assign ((size_t) channels,
                std::vector<float> ((size_t) juce::jmax (outputCapacity, (int) std::ceil (warmUpFrames / ratio) + outputCapacity),
                                    0.0f));

    feedStaged (warmUpFrames);
    outCount = outUsed = 0;

    // How long the library remembers a frame: an impulse, then silence until its last trace
    // comes out, twice over.
    for (auto& channel : in)
        channel[0] = 1.0f;

    juce::int64 lastHeard = 0;

    for (juce::int64 fed = 0; fed < 4 * lastHeard + warmUpFrames / 2; fed += chunkFrames)
    {
        feedStaged (chunkFrames);

        for (auto& channel : in)
            channel[0] = 0.0f;

        while (libraryHoldsMore)
            feedStaged (0);

        for (int i = 0; i < outCount; ++i)
            if (out[0][(size_t) i] != 0.0f)
                lastHeard = fed + chunkFrames;

        outCount = outUsed = 0;
    }

    memoryFrames = 2 * lastHeard + chunkFrames;

    // Input frames in which the two rates' frames coincide again (147 for 44.1 into 48 kHz); a
    // ratio with no short period starts a run within half an output frame instead.
    for (juce::int64 p = 1; p <= 1 << 16; ++p)
    {
        const auto outputFrames = (double) p / ratio;

        if (std::abs (outputFrames - std::round (outputFrames)) < 1.0e-6)
        {
            period = p;
            break;
        }
    }

    restart (false);
}

RateConverter::~RateConverter()
{
    soxr_delete (resampler);
}

bool RateConverter::converts (double inputRate, double outputRate) const noexcept
{
    return resampler != nullptr && inputRate == inRate && outputRate == outRate;
}

void RateConverter::restart (bool holdFirst) noexcept
{
    pendingRestart = true;
    holdPending = holdFirst;
    staged = 0;
    outCount = outUsed = 0;
    pushed = 0;
}

// Feeds the first `frames` staged (none: only takes what the library holds) and keeps what comes
// out of the run.
void RateConverter::feedStaged (int frames) noexcept
{
    if (outUsed == outCount)
        outCount = outUsed = 0;

    auto done = 0;

    do
    {
        const float* input[maxChannels];
        float* output[maxChannels];

        for (int c = 0; c < channels; ++c)
        {
            input[c] = in[(size_t) c].data() + done;
            output[c] = out[(size_t) c].data() + outCount;
        }

        const auto room = out[0].size() - (size_t) outCount;
        size_t taken = 0, made = 0;
        soxr_process (resampler, input, (size_t) (frames - done), &taken, output, room, &made);

        // Frames before the run's first fall on output frames before its origin.
        const auto before = juce::jlimit ((juce::int64) 0, (juce::int64) made, origin - madeTotal);

        if (outUsed == outCount)
            outUsed += (int) before;

        fedTotal += (juce::int64) taken;
        madeTotal += (juce::int64) made;
        outCount += (int) made;
        done += (int) taken;
        libraryHoldsMore = made == room;

        if (taken == 0 && made == 0)
            break;
    } while (done < frames);
}

// Feeds `frames` of one value and drops what comes out, and as many more as bring the frames fed
// to a whole number of the ratio's periods: the run's first frame then falls on an output frame
// exactly, as a new converter's first frame does.
void RateConverter::flush (const float* frame, juce::int64 frames) noexcept
{
    stageHeld (frame);
    frames += (period - (fedTotal + frames) % period) % period;

    for (juce::int64 fed = 0; fed < frames; fed += chunkFrames)
    {
        feedStaged ((int) juce::jmin ((juce::int64) chunkFrames, frames - fed));

        while (libraryHoldsMore)
        {
            outCount = outUsed = 0;
            feedStaged (0);
        }

        outCount = outUsed = 0;
    }
}

// The run starts at the next frame fed: what the library still makes of the frames before it
// falls before the origin and is dropped as it comes out.
void RateConverter::startRun() noexcept
{
    origin = (juce::int64) std::llround ((double) fedTotal / ratio);
    outCount = outUsed = 0;
    pendingRestart = false;
}

// A chunk of one frame held still: `frame`, or silence.
void RateConverter::stageHeld (const float* frame) noexcept
{
    for (int c = 0; c < channels; ++c)
        std::fill (in[(size_t) c].begin(), in[(size_t) c].begin() + chunkFrames, frame != nullptr ? frame[c] : 0.0f);
}

void RateConverter::push (float left, float right) noexcept
{
    float frame[maxChannels] {};
    frame[0] = left;
    frame[1 % channels] = channels > 1 ? right : left;
    push (frame);
}

void RateConverter::push (const float* frame) noexcept
{
    if (pendingRestart)
    {
        flush (holdPending ? frame : nullptr, memoryFrames);
        startRun();
    }

    for (int c = 0; c < channels; ++c)
    {
        in[(size_t) c][(size_t) staged] = frame[c];
        last[(size_t) c] = frame[c];
    }

    ++pushed;

    if (++staged == chunkFrames)
        process (staged);
}

void RateConverter::process (int frames) noexcept
{
    staged = 0;
    feedStaged (frames);
}

bool RateConverter::hasOutput() noexcept
{
    // A library that could not be made (rates it refuses) gives silence, never a wait.
    if (resampler == nullptr)
        return true;

    if (outUsed == outCount && libraryHoldsMore && !pendingRestart)
        feedStaged (0);

    return outUsed < outCount;
}

void RateConverter::pull (float& left, float& right) noexcept
{
    float frame[maxChannels];
    pull (frame);
    left = frame[0];
    right = frame[channels > 1 ? 1 : 0];
}

void RateConverter::pull (float* frame) noexcept
{
    if (outUsed == outCount)
    {
        std::fill (frame, frame + channels, 0.0f);
        return;
    }

    for (int c = 0; c < channels; ++c)
        frame[c] = out[(size_t) c][(size_t) outUsed];

    ++outUsed;
}

juce::int64 RateConverter::nextOutput() const noexcept
{
    return madeTotal - (outCount - outUsed);
}

bool RateConverter::pullUntil (juce::int64 end, float* frame) noexcept
{
    if (resampler == nullptr || pendingRestart || getOutputTime() >= (double) end)
        return false;

    if (staged > 0)
        process (staged);

    while (!hasOutput())
    {
        stageHeld (last.data());
        process (chunkFrames);
    }

    pull (frame);
    return true;
}
