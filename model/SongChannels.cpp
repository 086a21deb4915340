/*
 * Builds one bus name per channel, from the default or the route, then appends the stems'
 * channels.
 */
#include "model/SongChannels.h"

std::vector<juce::String> SongChannels::busesOf (const SongSettings& settings, int fileChannels,
                                                 const std::vector<int>& stemChannels, juce::StringArray* ignored)
{
    std::vector<juce::String> buses ((size_t) juce::jmax (0, fileChannels));

    if (settings.route.empty())
    {
        for (int channel = 0; channel < juce::jmin (2, fileChannels); ++channel)
            buses[(size_t) channel] = audienceBus;
    }

    // Channels count from 1, so channel 3 fills buses[2]. A later pair for the same channel wins.
    for (const auto& pair : settings.route)
    {
        if (pair.channel >= 1 && pair.channel <= fileChannels)
            buses[(size_t) pair.channel - 1] = pair.bus;
        else if (ignored != nullptr)
            ignored->add (juce::String (pair.channel) + ":" + pair.bus);
    }

    // Stops at the shorter list; a count of 0 adds nothing.
    for (size_t stem = 0; stem < stemChannels.size() && stem < settings.stems.size(); ++stem)
        buses.insert (buses.end(), (size_t) juce::jmax (0, stemChannels[stem]), settings.stems[stem].bus);

    return buses;
}
