#include "engine/Resampler.h"

void Resampler::reset() noexcept
{
    // A new stream starts at equal rates: the next setRatio starts the filter, and its delay,
    // as it would within a stream.
    ratio = 1.0;
    filtering = false;
    position = lookahead + 1.0;

    for (auto& channel : history)
        std::fill (std::begin (channel), std::end (channel), 0.0f);

    for (auto& filter : lowPass)
        filter.settleOn (0.0f);
}

void Resampler::setRatio (double inputPerOutput) noexcept
{
    if (inputPerOutput == ratio)
        return;

    const auto wasFiltering = filtering;
    const auto delayBefore = wasFiltering ? lowPass[0].delayAtLowFrequencies() : 0.0;
    ratio = inputPerOutput;
    filtering = ratio > 1.0001;

    // Cut what the output rate cannot carry (a Butterworth at 0.45 of the output rate), as the
    // framework's own resampler does.
    if (filtering)
    {
        const auto w = std::tan (juce::MathConstants<double>::pi * 0.45 / ratio);
        const auto n = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * w + w * w);

        for (int c = 0; c < 2; ++c)
        {
            auto& f = lowPass[c];
            f.b0 = w * w * n;
            f.b1 = 2.0 * f.b0;
            f.b2 = f.b0;
            f.a1 = 2.0 * (w * w - 1.0) * n;
            f.a2 = (1.0 - juce::MathConstants<double>::sqrt2 * w + w * w) * n;

            if (! wasFiltering)
                f.settleOn (history[c][3]);
        }
    }

    // The filter delays what passes it: where it starts or stops between two songs, the output
    // moves by that delay so the music keeps its time.
    position += (filtering ? lowPass[0].delayAtLowFrequencies() : 0.0) - delayBefore;

    // At equal rates the output lands on whole input frames again, so every frame passes
    // unaltered (a fraction left over from another rate would interpolate every one of them).
    if (ratio == 1.0)
        position = std::floor (position + 0.5);
}

double Resampler::LowPass::delayAtLowFrequencies() const noexcept
{
    return (b1 + 2.0 * b2) / (b0 + b1 + b2) - (a1 + 2.0 * a2) / (1.0 + a1 + a2);
}

float Resampler::LowPass::process (float x) noexcept
{
    const auto y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return (float) y;
}

// The state a constant input `x` leaves (the filter passes a constant unchanged).
void Resampler::LowPass::settleOn (float x) noexcept
{
    s1 = x * (1.0 - b0);
    s2 = x * (b2 - a2);
}

void Resampler::push (float left, float right) noexcept
{
    if (filtering)
    {
        left = lowPass[0].process (left);
        right = lowPass[1].process (right);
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
