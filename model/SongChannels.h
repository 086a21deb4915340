#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "model/SongSettings.h"

// Which output bus each channel of a song goes to. The song is heard as one block of channels:
// its own file's first, then each stem's in the order of its settings. An empty name is a
// channel nobody hears. Any thread: a pure function of its arguments.
class SongChannels
{
public:
    static constexpr const char* audienceBus = "pa";

    // `stemChannels` holds each stem's channel count (0 for a stem that could not be opened).
    // Route pairs naming a channel the file does not have are skipped and put in `ignored`.
    static std::vector<juce::String> busesOf (const SongSettings& settings, int fileChannels,
                                              const std::vector<int>& stemChannels,
                                              juce::StringArray* ignored = nullptr);
};
