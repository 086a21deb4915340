#pragma once

#include <array>
#include <vector>

#include "engine/BusTable.h"

// How one song's channels make a frame of device channels: each channel goes to its bus's
// channels. A bus given one channel of the song plays it on all its channels (a mono source on
// both of a pair); given several, they take its channels in turn (a stereo pair on a pair),
// averaged where more fall on one. A channel whose bus the device lacks, or that no bus has,
// is not heard: it never goes anywhere else.
//
// Audio thread: planned at a song's start, at a join and when the buses change; no allocation.
class ChannelMix
{
public:
    void plan (const std::vector<juce::String>& buses, const BusTable& table, int deviceChannels) noexcept;

    // Frame `index` of `input` (one pointer per song channel) into `frame` (table.lanes values);
    // `audienceGain` (the song's own gain) on the channels going to `pa` only.
    void mix (const float* const* input, int index, float audienceGain, float* frame) const noexcept;

private:
    struct Route
    {
        int channel = 0;
        std::array<int, 2> lanes{};
        int numLanes = 0;
        float weight = 1.0f;
        bool audience = false;
    };

    void planBus (const std::vector<juce::String>& buses, const BusTable& table, int bus) noexcept;

    static constexpr int maxChannels = 64;
    std::array<Route, maxChannels> routes{};
    int numRoutes = 0;
    int lanes = 2;
};
