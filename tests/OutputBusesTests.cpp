/*
 * Checks the two text forms that place sound on device outputs: the XML list of buses and the
 * route entry of a song's settings line. Each test parses text, compares the resulting values, and
 * counts the messages the parser put into the caller's problem list. Where the text is also
 * formatted again, the result must match the expected string exactly. No audio device or player is
 * started.
 */
#include <gtest/gtest.h>

#include "model/OutputBuses.h"
#include "model/SettingsLine.h"

namespace
{
// Compared whole with what format() returns, so the indentation, attribute order, final newline
// and a gain written as -3 rather than -3.0 all matter.
const char* const bandOutputsText = "<outputs>\n"
                                    "  <bus name=\"pa\" channels=\"1 2\" gain=\"0\"/>\n"
                                    "  <bus name=\"click\" channels=\"3\" gain=\"0\"/>\n"
                                    "  <bus name=\"guide\" channels=\"4\" gain=\"-3\"/>\n"
                                    "</outputs>\n";
} // namespace

// The file as the musician's other tools write it is read and written back unchanged.
TEST (OutputBuses, TheFileIsReadAndWrittenInItsOwnForm)
{
    juce::StringArray problems;
    const auto outputs = OutputBuses::parse (bandOutputsText, problems);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    // Stops the test on a wrong size, since the next lines index into the list.
    ASSERT_EQ (outputs.buses.size(), 3u);
    EXPECT_EQ (outputs.buses[2], (OutputBuses::Bus{"guide", {4}, -3.0, false}));
    EXPECT_EQ (outputs.format(), juce::String (bandOutputsText));
    // The highest channel in use, here guide's 4. On a device with 2 channels, click on 3 and
    // guide on 4 lie beyond it, while pa on 1 2 fits.
    EXPECT_EQ (outputs.channelsNeeded(), 4);
    EXPECT_EQ (outputs.busesBeyond (2), juce::StringArray ({"click", "guide"}));

    auto muted = outputs;
    muted.buses[1].muted = true;
    EXPECT_EQ (OutputBuses::parse (muted.format(), problems), muted);
}

// Each bad bus is left out and said once; the good ones stand, and pa is always there, on 1 2
// when the file does not place it.
TEST (OutputBuses, BadBusesAreLeftOutAndSaidOnce)
{
    struct Case
    {
        const char* text;
        std::vector<OutputBuses::Bus> buses;
        int problems;
    };

    const OutputBuses::Bus pa{"pa", {1, 2}};
    // A channel belongs to one bus: with pa on 5 6, click on 6 is refused, and click on 1 collides
    // even with the default pa. Of two buses with the same name the first stands. The long case
    // holds nine buses, each bad in its own way, hence nine problems.
    const Case cases[] = {
        {"not xml at all", {pa}, 1},
        {"<speakers/>", {pa}, 1},
        {"<outputs/>", {pa}, 0},
        {"<outputs><bus name=\"click\" channels=\"99\"/><bus name=\"guide\" channels=\"4\"/></outputs>",
         {pa, {"guide", {4}}},
         1},
        {"<outputs><bus name=\"pa\" channels=\"5 6\"/><bus name=\"click\" channels=\"6\"/></outputs>",
         {{"pa", {5, 6}}},
         1},
        {"<outputs><bus name=\"click\" channels=\"1\"/></outputs>", {pa}, 1},
        {"<outputs><bus name=\"a\" channels=\"3 4 5\"/><bus name=\"b\" channels=\"0\"/><bus name=\"c\" channels=\"x\"/>"
         "<bus name=\"d\" channels=\"3\" gain=\"20\"/><bus name=\"e\" channels=\"3\" gain=\"loud\"/><bus "
         "channels=\"3\"/>"
         "<bus name=\"f:g\" channels=\"3\"/><bus name=\"h\" channels=\"3 3\"/><bus name=\"i\" "
         "channels=\"3.5\"/></outputs>",
         {pa},
         9},
        {"<outputs><bus name=\"click\" channels=\"3\"/><bus name=\"click\" channels=\"4\"/></outputs>",
         {pa, {"click", {3}}},
         1},
    };

    for (const auto& c : cases)
    {
        juce::StringArray problems;
        const auto outputs = OutputBuses::parse (c.text, problems);
        EXPECT_EQ (outputs.buses, c.buses) << c.text;
        EXPECT_EQ (problems.size(), c.problems) << c.text << "\n" << problems.joinIntoString ("\n");
    }
}

// route= is read into channel pairs and written back as it was; a pair that is none is left out
// and said, the others stand.
TEST (OutputBuses, TheRouteOfASongIsReadAndWrittenBack)
{
    struct Case
    {
        const char* line;
        std::vector<SongSettings::RoutePair> route;
        const char* written;
        int problems;
    };

    // A range becomes one pair per channel, so 1-2:pa gives {1, pa} and {2, pa}, and neighbours on
    // one bus are joined again when written. The second case shows that trim is written before
    // route whatever order was read. In the third, five of the seven entries fail, among them the
    // backward range 5-3 and channel 70.
    const Case cases[] = {
        {"route=1-2:pa,3:click,4:guide",
         {{1, "pa"}, {2, "pa"}, {3, "click"}, {4, "guide"}},
         "route=1-2:pa,3:click,4:guide",
         0},
        {"route=3:click;trim=-2", {{3, "click"}}, "trim=-2;route=3:click", 0},
        {"route=1-2:pa,x:click,4:,5-3:bass,:guide,70:pa,6:ears",
         {{1, "pa"}, {2, "pa"}, {6, "ears"}},
         "route=1-2:pa,6:ears",
         5},
        {"route=", {}, "", 0},
    };

    for (const auto& c : cases)
    {
        // A new list for each line, so that the count belongs to this case alone.
        juce::StringArray problems;
        const auto settings = SettingsLine::parseSong (c.line, problems);
        EXPECT_EQ (settings.route, c.route) << c.line;
        EXPECT_EQ (SettingsLine::formatSong (settings), c.written) << c.line;
        EXPECT_EQ (problems.size(), c.problems) << c.line << "\n" << problems.joinIntoString ("\n");
    }
}
