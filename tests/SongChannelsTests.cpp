/*
 * Checks, from one table of cases, the bus name that busesOf gives each channel of a song's file
 * and then of its stems, and how many route entries it reports as ignored.
 */
#include <gtest/gtest.h>

#include "model/SongChannels.h"

namespace
{
SongSettings routed (std::vector<SongSettings::RoutePair> route, std::vector<SongSettings::Stem> stems = {})
{
    SongSettings settings;
    settings.route = std::move (route);
    settings.stems = std::move (stems);
    return settings;
}

// The return builds each juce::String from its literal through the vector's iterator-range
// constructor, so a case's buses compare directly with the result.
std::vector<juce::String> names (std::initializer_list<const char*> list)
{
    return { list.begin(), list.end() };
}
} // namespace

TEST (SongChannels, EachChannelOfTheFileAndItsStemsGoesToItsBus)
{
    const juce::File stem ("/songs/stem.wav");
    struct Case
    {
        const char* what;
        SongSettings settings;
        int fileChannels;
        // One count per stem, in the order of settings.stems; 0 stands for a missing stem. With 2
        // file channels and counts 1, 0, 2, the list has 2 + 1 + 0 + 2 = 5 buses, and "bass"
        // appears nowhere.
        std::vector<int> stemChannels;
        std::vector<juce::String> buses;
        int ignored;
    };
    const Case cases[] = {
        { "a stereo song without a route", {}, 2, {}, names ({ "pa", "pa" }), 0 },
        { "a mono song without a route", {}, 1, {}, names ({ "pa" }), 0 },
        { "four channels without a route: 3 and 4 unheard", {}, 4, {}, names ({ "pa", "pa", "", "" }), 0 },
        { "a four-channel route",
          routed ({ { 1, "pa" }, { 2, "pa" }, { 3, "click" }, { 4, "guide" } }),
          4,
          {},
          names ({ "pa", "pa", "click", "guide" }),
          0 },
        { "a route naming a channel the file lacks",
          routed ({ { 1, "pa" }, { 2, "pa" }, { 3, "click" } }),
          2,
          {},
          names ({ "pa", "pa" }),
          1 },
        { "stems follow the file's channels, a missing stem adds none",
          routed ({}, { { "click", stem }, { "bass", stem }, { "guide", stem } }),
          2,
          { 1, 0, 2 },
          names ({ "pa", "pa", "click", "guide", "guide" }),
          0 },
    };

    for (const auto& c : cases)
    {
        // Fresh for each case, so the size counts this call's entries alone.
        juce::StringArray ignored;
        EXPECT_EQ (SongChannels::busesOf (c.settings, c.fileChannels, c.stemChannels, &ignored), c.buses) << c.what;
        EXPECT_EQ (ignored.size(), c.ignored) << c.what;
    }
}
