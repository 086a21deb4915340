#pragma once

#include <array>
#include <vector>

#include "engine/BusTable.h"

// How one song's channels make a frame of device channels: each channel goes to its bus's
// channels. Each file of the song (its own, each stem) meets a bus on its own: a bus given one
// channel of a file plays it on all its channels (a mono source on both of a pair); given
// several, they take its channels in turn (a stereo pair on a pair), averaged where more fall on
// one. The files on one bus are summed, as a mixer sums its inputs. A channel whose bus the
// device lacks, or that no bus has, is not heard: it never goes anywhere else.
//
// Audio thread: planned at a song's start, at a join and when the buses change; no allocation.
class ChannelMix
{
public:
    // `sources`: which file each channel comes from (0: the song's own, then each stem's).
    void plan (const std::vector<juce::String>& buses, const std::vector<int>& sources, const BusTable& table,
               int deviceChannels) noexcept;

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

    void planBus (const std::vector<juce::String>& buses, const std::vector<int>& sources, const BusTable& table,
                  int bus) noexcept;
    size_t planSource (const std::vector<juce::String>& buses, const std::vector<int>& sources,
                       const BusTable::Bus& entry, size_t from) noexcept;

    static constexpr int maxChannels = 64;
    std::array<Route, maxChannels> routes{};
    int numRoutes = 0;
    int lanes = 2;
};
