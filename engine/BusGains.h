#pragma once

#include <array>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/BusTable.h"

// The last gain stage of the device's block: each device channel at its bus's gain, the
// audience's bus also at the volume bar's; a channel no bus plays on at 0. A change ramps over
// the block. Audio thread only.
class BusGains
{
public:
    BusGains();

    void apply (juce::AudioBuffer<float>& buffer, int start, int numFrames, const BusTable& table,
                float volume) noexcept;

private:
    std::array<float, BusTable::maxLanes> last;
};
