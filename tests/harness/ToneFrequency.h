#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A steady tone's frequency from the times of its upward zero crossings (interpolated between
// samples) over the middle of the buffer, a quarter second away from either end.
inline double toneFrequency (const juce::AudioBuffer<float>& buffer, int channel, double rate)
{
    const auto* x = buffer.getReadPointer (channel);
    const auto from = (int) (0.25 * rate), to = buffer.getNumSamples() - (int) (0.25 * rate);
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = from; i < to; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const auto t = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);

            if (first < 0.0)
                first = t;
            else
                ++crossings;

            last = t;
        }
    }

    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}
