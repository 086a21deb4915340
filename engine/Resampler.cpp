#include "engine/Resampler.h"

void Resampler::reset() noexcept
{
    position = lookahead + 1.0;

    for (auto& channel : history)
        std::fill (std::begin (channel), std::end (channel), 0.0f);

    for (auto& filter : lowPass)
        filter.reset();
}

void Resampler::setRatio (double inputPerOutput) noexcept
{
    if (inputPerOutput == ratio)
        return;

    ratio = inputPerOutput;
    filtering = ratio > 1.0001;

    // Cut what the output rate cannot carry, as the framework's own resampler does.
    if (filtering)
    {
        const auto coefficients = juce::IIRCoefficients::makeLowPass (ratio, 0.5 * 0.9);

        for (auto& filter : lowPass)
            filter.setCoefficients (coefficients);
    }
}

void Resampler::push (float left, float right) noexcept
{
    if (filtering)
    {
        left = lowPass[0].processSingleSampleRaw (left);
        right = lowPass[1].processSingleSampleRaw (right);
    }

    const float in[2] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        auto* h = history[c];
        h[0] = h[1];
        h[1] = h[2];
        h[2] = h[3];
        h[3] = in[c];
    }

    position -= 1.0;
}

void Resampler::pull (float& left, float& right) noexcept
{
    // Between history[1] and history[2] at t; exact at t = 0.
    const auto t = (float) position;
    const auto wm1 = -t * (t - 1.0f) * (t - 2.0f) / 6.0f;
    const auto w0 = (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f;
    const auto w1 = -(t + 1.0f) * t * (t - 2.0f) / 2.0f;
    const auto w2 = (t + 1.0f) * t * (t - 1.0f) / 6.0f;
    float out[2];

    for (int c = 0; c < 2; ++c)
    {
        const auto* h = history[c];
        out[c] = t == 0.0f ? h[1] : wm1 * h[0] + w0 * h[1] + w1 * h[2] + w2 * h[3];
    }

    left = out[0];
    right = out[1];
    position += ratio;
}
