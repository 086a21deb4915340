#pragma once

#include <functional>
#include <vector>

#include <juce_core/juce_core.h>

// Where a song's channels go, as its settings say: given the channels its file has and each
// stem's, the output bus of each channel in order (empty: not heard); the pairs that name a
// channel the song lacks go in `ignored`. Called on the thread that opens the song. Empty:
// channels 1 and 2 go to `pa`, as for a song without settings.
using ChannelRouting = std::function<std::vector<juce::String> (int fileChannels, const std::vector<int>& stemChannels,
                                                                juce::StringArray& ignored)>;

// One output bus as the engine is given it: its device channels (1-based) and its gain.
struct OutputBus
{
    juce::String name;
    std::vector<int> channels;
    float gain = 1.0f; // linear; 0 for a muted bus
};
