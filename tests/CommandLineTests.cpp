#include <gtest/gtest.h>

#include "app/CommandLine.h"

// The arguments main receives, split by the system, stay as they are: a name holding a space, a
// tab or a line break is one path, a relative name starting with '-' is a path (after "--" even
// one starting with "--"), and what comes before "--" and looks like an option is not a path.
TEST (CommandLine, EveryArgumentIsOnePathExactlyAsGivenButTheOptions)
{
    const juce::File work ("/home/player/gigs");

    struct Row
    {
        const char* what;
        std::vector<std::string> argv; // argv[0] is the program
        std::vector<const char*> expected;
    };

    const Row rows[] = {
        { "nothing", { "LumoraTrova" }, {} },
        { "spaces",
         { "LumoraTrova", "My Song.wav", "/music/A B/c d.mp3" },
         { "/home/player/gigs/My Song.wav", "/music/A B/c d.mp3" } },
        { "a tab", { "LumoraTrova", "tab\there.wav" }, { "/home/player/gigs/tab\there.wav" } },
        { "a line break",
         { "LumoraTrova", "two\nlines.wav", "b.wav" },
         { "/home/player/gigs/two\nlines.wav", "/home/player/gigs/b.wav" } },
        { "quotes stay",
         { "LumoraTrova", "\"quoted\".wav", "it's.wav" },
         { "/home/player/gigs/\"quoted\".wav", "/home/player/gigs/it's.wav" } },
        { "a leading '-' on a longer name", { "LumoraTrova", "-live-.wav" }, { "/home/player/gigs/-live-.wav" } },
        { "options dropped",
         { "LumoraTrova", "--some-option", "a.wav", "-", "--x=1", "b.wav" },
         { "/home/player/gigs/a.wav", "/home/player/gigs/b.wav" } },
        { "after --, options are paths",
         { "LumoraTrova", "--", "--weird.wav", "-", "--", "-x.m3u8" },
         { "/home/player/gigs/--weird.wav", "/home/player/gigs/-", "/home/player/gigs/--", "/home/player/gigs/-x.m3u8" } },
        { "empty arguments name nothing", { "LumoraTrova", "", "a.wav" }, { "/home/player/gigs/a.wav" } },
        { "UTF-8", { "LumoraTrova", "Caf\xC3\xA9.wav" }, { "/home/player/gigs/Caf\xC3\xA9.wav" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::StringArray expected;

        for (const auto* path : row.expected)
            expected.add (juce::String::fromUTF8 (path));

        EXPECT_EQ (CommandLine::songPathsOf (row.argv, work), expected)
            << CommandLine::songPathsOf (row.argv, work).joinIntoString ("|");
    }
}

// What main kept is what songPaths reads, argv[0] left out.
TEST (CommandLine, TheArgumentsKeptByMainAreTheOnesRead)
{
    const char* argv[] = { "/usr/bin/LumoraTrova", "a\tb.wav", "--option", "/x/y z.wav" };
    CommandLine::keep (4, argv);
    EXPECT_EQ (CommandLine::songPaths (juce::File ("/w")), (juce::StringArray { "/w/a\tb.wav", "/x/y z.wav" }));
}

// --help and --version are answered; the first option the program does not know is named; after
// "--" nothing is an option.
TEST (CommandLine, OptionsAskForTheHelpOrTheVersionAndAnUnknownOneIsNamed)
{
    struct Case
    {
        std::vector<std::string> argv;
        bool help, version;
        std::string unknown;
    };

    const Case cases[] = {
        { { "LumoraTrova" }, false, false, "" },
        { { "LumoraTrova", "--help" }, true, false, "" },
        { { "LumoraTrova", "song.wav", "--version" }, false, true, "" },
        { { "LumoraTrova", "--live", "--help", "--loud" }, true, false, "--live" },
        { { "LumoraTrova", "-" }, false, false, "-" },
        { { "LumoraTrova", "-live.wav", "--", "--help", "--x" }, false, false, "" },
    };

    for (const auto& c : cases)
    {
        const auto options = CommandLine::optionsOf (c.argv);
        SCOPED_TRACE (c.argv.size() > 1 ? c.argv[1] : "(none)");
        EXPECT_EQ (options.help, c.help);
        EXPECT_EQ (options.version, c.version);
        EXPECT_EQ (options.unknown, c.unknown);
    }
}
