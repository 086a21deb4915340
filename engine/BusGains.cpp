/*
 * Resolves the bus table into one target gain per device channel, then ramps each channel there
 * from the gain the previous block ended on, which `last` carries between calls.
 */
#include "engine/BusGains.h"

BusGains::BusGains()
{
    last.fill (1.0f);
}

void BusGains::apply (juce::AudioBuffer<float>& buffer, int start, int numFrames, const BusTable& table,
                      float volume) noexcept
{
    std::array<float, BusTable::maxLanes> target{};

    for (int b = 0; b < table.numBuses; ++b)
    {
        const auto& bus = table.buses[(size_t) b];

        // Where two buses share a channel, the later one in the table sets its gain.
        for (int c = 0; c < bus.numChannels; ++c)
            if (bus.channels[(size_t) c] < BusTable::maxLanes)
                target[(size_t) bus.channels[(size_t) c]] = bus.audience ? bus.gain * volume : bus.gain;
    }

    for (int c = 0; c < juce::jmin (buffer.getNumChannels(), BusTable::maxLanes); ++c)
    {
        buffer.applyGainRamp (c, start, numFrames, last[(size_t) c], target[(size_t) c]);
        last[(size_t) c] = target[(size_t) c];
    }
}
