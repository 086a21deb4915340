#pragma once

#include <array>
#include <memory>

#include <juce_core/juce_core.h>

#include "engine/ChannelRouting.h"
#include "engine/RateConverter.h"

// The output buses as the audio thread plays them: each bus's device channels (0-based) and
// its linear gain, a muted bus at 0. Made on the message thread from the buses given and handed to
// the audio thread whole (PlaybackEngine::setOutputBuses); never changed once handed over.
struct BusTable
{
    struct Bus
    {
        juce::String name;
        std::array<int, 2> channels{};
        int numChannels = 0;
        float gain = 1.0f;
        bool audience = false; // `pa`: the volume bar acts on it
    };

    static constexpr int maxLanes = RateConverter::maxChannels;
    static constexpr int maxBuses = 32, maxBusChannels = 2;
    static constexpr const char* audienceBus = "pa";

    std::array<Bus, maxBuses> buses{};
    int numBuses = 0;
    // The device channels a song's frames carry: up to the highest channel of any bus.
    int lanes = 2;
    // Tells one table from the next, whatever address it is given.
    juce::uint32 generation = 0;

    // `pa` on channels 1 and 2 when `outputs` has no such bus.
    static std::unique_ptr<BusTable> from (const std::vector<OutputBus>& outputs, juce::uint32 generation);

    // Any thread; no allocation. -1 when no bus has that name.
    int indexOf (const juce::String& name) const noexcept;
    // The device channels up to the bus's highest (2 when there is no such bus).
    int lanesOf (const juce::String& name) const noexcept;
    // Whether the device, with `deviceChannels` outputs, has every channel of the bus.
    bool isHeard (int bus, int deviceChannels) const noexcept;
};
