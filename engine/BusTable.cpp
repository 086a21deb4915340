/*
 * Turns the 1-based buses the engine is given into a fixed-size table with 0-based channels.
 * `from` fills it once; the lookups scan the entries in use and change nothing.
 */
#include "engine/BusTable.h"

std::unique_ptr<BusTable> BusTable::from (const std::vector<OutputBus>& given, juce::uint32 generation)
{
    auto table = std::make_unique<BusTable>();
    table->generation = generation;
    auto outputs = given;

    // The default goes in front, so it has a place even when the list given already fills the
    // table.
    if (std::none_of (outputs.begin(), outputs.end(), [] (const OutputBus& b) { return b.name == audienceBus; }))
        outputs.insert (outputs.begin(), OutputBus{audienceBus, {1, 2}});

    for (const auto& bus : outputs)
    {
        if (table->numBuses == maxBuses)
            break;

        auto& entry = table->buses[(size_t) table->numBuses++];
        entry.name = bus.name;
        entry.audience = bus.name == audienceBus;
        entry.gain = bus.gain;
        entry.numChannels = juce::jmin ((int) bus.channels.size(), maxBusChannels);

        for (int c = 0; c < entry.numChannels; ++c)
        {
            entry.channels[(size_t) c] = bus.channels[(size_t) c] - 1;
            // A 1-based channel number is also the count of lanes up to it: channels 3 and 4 give
            // entries 2 and 3, and 4 lanes.
            table->lanes = juce::jmax (table->lanes, juce::jmin (maxLanes, bus.channels[(size_t) c]));
        }
    }

    return table;
}

int BusTable::indexOf (const juce::String& name) const noexcept
{
    for (int b = 0; b < numBuses; ++b)
        if (buses[(size_t) b].name == name)
            return b;

    return -1;
}

// `bus` must be a valid index. One channel out of reach makes the whole bus unheard: entries 2 and
// 3 on a 3-output device give false.
bool BusTable::isHeard (int bus, int deviceChannels) const noexcept
{
    const auto& entry = buses[(size_t) bus];

    for (int c = 0; c < entry.numChannels; ++c)
        if (entry.channels[(size_t) c] >= juce::jmin (deviceChannels, maxLanes))
            return false;

    return entry.numChannels > 0;
}

int BusTable::lanesOf (const juce::String& name) const noexcept
{
    const auto bus = indexOf (name);
    auto lanesUsed = 2;

    // An unknown name gives -1, which the condition catches before `buses` is indexed.
    for (int c = 0; bus >= 0 && c < buses[(size_t) bus].numChannels; ++c)
        lanesUsed = juce::jmax (lanesUsed, juce::jmin (maxLanes, buses[(size_t) bus].channels[(size_t) c] + 1));

    return lanesUsed;
}
