/*
 * Wraps a song's route and stems in a callable that works out the buses later, once the file's and
 * stems' channel counts are known.
 */
#include "show/SongRouting.h"

#include "model/SettingsLine.h"
#include "model/SongChannels.h"

namespace SongRouting
{
ChannelRouting of (const SongSettings& settings)
{
    if (settings.route.empty() && settings.stems.empty())
        return {};

    // Captured by value, so the callable can outlive the caller's settings.
    return [settings] (int fileChannels, const std::vector<int>& stemChannels, juce::StringArray& ignored)
    { return SongChannels::busesOf (settings, fileChannels, stemChannels, &ignored); };
}

juce::String keyOf (const SongSettings& settings)
{
    auto key = SettingsLine::formatRoute (settings.route);

    for (const auto& stem : settings.stems)
        key << "|" << stem.bus << ":" << stem.file.getFullPathName();

    return key;
}
} // namespace SongRouting
