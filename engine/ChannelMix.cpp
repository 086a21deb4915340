/*
 * Plans a list of routes from song channels to device lanes, then applies it one frame at a time.
 * `plan` walks the buses the device can play, `planBus` cuts the song's channels into runs from
 * one file, and `planSource` adds each run's routes and weights. `mix` only reads the routes, so
 * `plan` must come first.
 */
#include "engine/ChannelMix.h"

void ChannelMix::plan (const std::vector<juce::String>& buses, const std::vector<int>& sources, const BusTable& table,
                       int deviceChannels) noexcept
{
    numRoutes = 0;
    lanes = table.lanes;

    for (int bus = 0; bus < table.numBuses; ++bus)
        if (table.isHeard (bus, deviceChannels))
            planBus (buses, sources, table, bus);
}

void ChannelMix::planBus (const std::vector<juce::String>& buses, const std::vector<int>& sources,
                          const BusTable& table, int bus) noexcept
{
    // `planSource` returns at least `from` + 1, so the loop ends.
    for (size_t from = 0; from < buses.size();)
        from = planSource (buses, sources, table.buses[(size_t) bus], from);
}

// The channels from `from` on that come from the same file as `from`; returns where the next
// file's channels begin.
size_t ChannelMix::planSource (const std::vector<juce::String>& buses, const std::vector<int>& sources,
                               const BusTable::Bus& entry, size_t from) noexcept
{
    // Channels past the end of `sources` count as the song's own file.
    const auto sourceOf = [&] (size_t channel) { return channel < sources.size() ? sources[channel] : 0; };
    const auto first = numRoutes;
    std::array<int, BusTable::maxBusChannels> perLane{};
    auto channel = from;

    for (; channel < buses.size() && sourceOf (channel) == sourceOf (from); ++channel)
    {
        // With the routes full, channels are passed over, yet the walk goes on so the next file
        // starts in the right place.
        if (buses[channel] != entry.name || numRoutes >= (int) routes.size())
            continue;

        auto& route = routes[(size_t) numRoutes];
        route.channel = (int) channel;
        route.audience = entry.audience;
        route.numLanes = 1;
        // The divisor is above 0, as `isHeard` refuses a bus without channels.
        const auto k = (numRoutes - first) % entry.numChannels;
        route.lanes[0] = entry.channels[(size_t) k];
        ++perLane[(size_t) k];
        ++numRoutes;
    }

    const auto count = numRoutes - first;

    if (count == 1)
    {
        auto& only = routes[(size_t) first];
        only.numLanes = entry.numChannels;
        std::copy (entry.channels.begin(), entry.channels.end(), only.lanes.begin());
        only.weight = 1.0f;
        return channel;
    }

    // Three channels on a pair take its lanes in the order 0, 1, 0: `perLane` is 2 and 1, so the
    // weights are 0.5, 1 and 0.5.
    for (int r = first; r < numRoutes; ++r)
        routes[(size_t) r].weight = 1.0f / (float) perLane[(size_t) ((r - first) % entry.numChannels)];

    return channel;
}

void ChannelMix::mix (const float* const* input, int index, float audienceGain, float* frame) const noexcept
{
    // Cleared first, because the routes below add to the frame.
    std::fill (frame, frame + lanes, 0.0f);

    for (int r = 0; r < numRoutes; ++r)
    {
        const auto& route = routes[(size_t) r];
        const auto value = input[route.channel][index] * (route.audience ? audienceGain : 1.0f) * route.weight;

        for (int l = 0; l < route.numLanes; ++l)
            frame[route.lanes[(size_t) l]] += value;
    }
}
