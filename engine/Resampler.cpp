#include "engine/Resampler.h"

#include "engine/SongStream.h"

Resampler::Resampler() = default;
Resampler::~Resampler() = default;

void Resampler::reset() noexcept
{
    isDraining = false;
    startLane (lane.converter, lane.ratio, false);
}

void Resampler::forgetConverters() noexcept
{
    isDraining = false;
    lane = Lane{};
    lane.ratio = 0.0;
}

void Resampler::setRatio (double inputPerOutput)
{
    own = inputPerOutput != 1.0 ? std::make_unique<RateConverter> (inputPerOutput, 1.0) : nullptr;
    isDraining = false;
    startLane (own.get(), inputPerOutput, false);
}

void Resampler::startLane (RateConverter* converter, double ratio, bool holdFirst) noexcept
{
    lane = Lane{};
    lane.converter = converter;
    lane.ratio = ratio;

    if (converter != nullptr)
        converter->restart (holdFirst);
}

// Null at equal rates; also when the song's converter was made for another device rate, which
// the engine prevents by preparing every open song again when the device's rate changes.
RateConverter* Resampler::converterFor (SongStream& stream, double ratio, double deviceRate) noexcept
{
    if (ratio == 1.0 || stream.converter == nullptr || !stream.converter->converts (stream.sampleRate, deviceRate))
        return nullptr;

    return stream.converter.get();
}

void Resampler::follow (SongStream& stream, double deviceRate) noexcept
{
    const auto ratio = stream.sampleRate / deviceRate;
    auto* converter = converterFor (stream, ratio, deviceRate);

    if (ratio != lane.ratio || converter != lane.converter)
    {
        isDraining = false;
        startLane (converter, ratio, false);
    }
}

void Resampler::join (SongStream& from, SongStream& to, double deviceRate) noexcept
{
    const auto ratio = to.sampleRate / deviceRate;

    // One rate on both sides: one converter goes on through both songs; it goes with the song
    // that now plays, and the one prepared for that song takes the place of the first's.
    if (ratio == lane.ratio)
    {
        if (lane.converter != nullptr && from.converter.get() == lane.converter)
            std::swap (from.converter, to.converter);

        return;
    }

    draining = lane;
    drainEnd = lane.pushed;
    isDraining = true;

    if (lane.converter != nullptr && from.converter.get() == lane.converter)
        std::swap (drainingConverter, from.converter);

    startLane (converterFor (to, ratio, deviceRate), ratio, true);
}

bool Resampler::Lane::hasFrameBefore (juce::int64 end) const noexcept
{
    return outputTime() < (double) end;
}

double Resampler::Lane::outputTime() const noexcept
{
    return converter != nullptr ? converter->getOutputTime() : (double) pulled;
}

bool Resampler::needsInput() noexcept
{
    if (isDraining)
    {
        if (draining.hasFrameBefore (drainEnd))
            return false;

        isDraining = false;
    }

    if (lane.converter == nullptr)
        return lane.pushed - lane.pulled <= lookahead;

    return !lane.converter->hasOutput();
}

void Resampler::setLanes (int numLanes) noexcept
{
    lanes = juce::jlimit (1, maxLanes, numLanes);
}

void Resampler::push (float left, float right) noexcept
{
    float frame[maxLanes] {};
    frame[0] = left;
    frame[1] = right;
    push (frame);
}

void Resampler::pull (float& left, float& right) noexcept
{
    float frame[maxLanes];
    pull (frame);
    left = frame[0];
    right = frame[lanes > 1 ? 1 : 0];
}

void Resampler::push (const float* frame) noexcept
{
    if (lane.converter != nullptr)
    {
        lane.converter->push (frame);
    }
    else
    {
        const auto index = (size_t) (lane.pushed % (lookahead + 2));

        for (int c = 0; c < lanes; ++c)
            lane.history[c][index] = frame[c];
    }

    ++lane.pushed;
}

// A converter made for fewer lanes than are wanted now (the outputs grew while its song was
// open) gives silence on the others until the next song.
void Resampler::pull (float* frame) noexcept
{
    auto& from = isDraining ? draining : lane;
    auto made = lanes;

    if (from.converter == nullptr)
    {
        const auto index = (size_t) (from.pulled % (lookahead + 2));

        for (int c = 0; c < lanes; ++c)
            frame[c] = from.history[c][index];
    }
    else
    {
        made = juce::jmin (lanes, from.converter->getNumChannels());

        if (!isDraining)
            from.converter->pull (frame);
        else if (!from.converter->pullUntil (drainEnd, frame))
            std::fill (frame, frame + made, 0.0f);
    }

    std::fill (frame + made, frame + lanes, 0.0f);
    ++from.pulled;
}

juce::int64 Resampler::framesPassed (juce::int64 pushed) const noexcept
{
    // While the song before plays out, this one has not started.
    const auto time = isDraining ? 0.0 : lane.outputTime();
    return juce::jmax ((juce::int64) 0, pushed - lane.pushed + (juce::int64) std::floor (time));
}
