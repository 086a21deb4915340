#pragma once

#include "engine/ChannelRouting.h"
#include "model/SongSettings.h"

// A song's settings as the engine takes its channels' buses: the route and stems applied by
// SongChannels when the song is opened, and a key that changes with them.
namespace SongRouting
{
ChannelRouting of (const SongSettings& settings);
juce::String keyOf (const SongSettings& settings);
} // namespace SongRouting
