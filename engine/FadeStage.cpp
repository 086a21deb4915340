#include "engine/FadeStage.h"

#include <cmath>

void FadeStage::fadeOut (double seconds) noexcept
{
    ask (Kind::fade, (juce::uint32) juce::jlimit (1.0, 1.0e6, std::round (seconds * 1000.0)));
}

void FadeStage::silence() noexcept
{
    ask (Kind::silence, 0);
}

void FadeStage::cancel() noexcept
{
    ask (Kind::none, 0);
}

void FadeStage::ask (Kind kind, juce::uint32 milliseconds) noexcept
{
    ++asked;
    request.store ((juce::uint64) asked << 32 | (juce::uint64) kind << 30 | (milliseconds & 0x3fffffffu),
                   std::memory_order_release);
}

double FadeStage::curve (double from, double frame, double length) noexcept
{
    if (frame >= length)
        return 0.0;

    return from * std::cos (juce::MathConstants<double>::halfPi * frame / length);
}

bool FadeStage::process (juce::AudioBuffer<float>& buffer, int start, int numFrames, double sampleRate,
                         bool playing) noexcept LUMORA_NONBLOCKING
{
    take (request.load (std::memory_order_acquire), sampleRate);

    const auto wasSilent = phase == Phase::silent;

    if (phase == Phase::ramping)
        applyRamp (buffer, start, numFrames);
    else if (phase == Phase::silent)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, start, numFrames);

    const auto reached = !wasSilent && phase == Phase::silent;

    // A stopped engine has nothing left to lower: the next start is heard at its own level.
    if (!playing)
    {
        phase = Phase::idle;
        gain = 1.0f;
    }

    return reached;
}

// A fade starts from the full level; anything asked during a ramp or a silence cuts to silence
// from where the gain stands (a silence already held stays).
void FadeStage::take (juce::uint64 word, double sampleRate) noexcept
{
    const auto counter = (juce::uint32) (word >> 32);

    if (counter == seen)
        return;

    seen = counter;
    const auto kind = (Kind) (word >> 30 & 3);

    if (kind == Kind::none || phase == Phase::silent)
        return;

    if (kind == Kind::fade && phase == Phase::idle)
    {
        startRamp ((double) (word & 0x3fffffffu) * sampleRate / 1000.0);
        return;
    }

    startRamp (quickSeconds * sampleRate);
}

void FadeStage::startRamp (double frames) noexcept
{
    phase = Phase::ramping;
    rampFrom = gain;
    rampAt = 0.0;
    rampLength = juce::jmax (1.0, std::round (frames));
}

// The gains of a chunk are worked out once and multiplied into every channel.
void FadeStage::applyRamp (juce::AudioBuffer<float>& buffer, int start, int numFrames) noexcept
{
    for (int done = 0; done < numFrames;)
    {
        const auto count = juce::jmin (chunk, numFrames - done);

        for (int i = 0; i < count; ++i)
        {
            gains[i] = (float) curve (rampFrom, rampAt, rampLength);
            rampAt += 1.0;
        }

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start + done), gains, count);

        done += count;
    }

    gain = (float) curve (rampFrom, rampAt, rampLength);

    if (rampAt >= rampLength)
    {
        phase = Phase::silent;
        gain = 0.0f;
    }
}
