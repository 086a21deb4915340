/*
 * Keeps a copy of main's arguments for the whole process and sorts any such list into paths and
 * options. Until keep has run, songPaths works on an empty list and yields no paths. Both scans
 * skip the program name and share one option test, so a path is never also reported as an option.
 */
#include "app/CommandLine.h"

#include "app/InstanceChannel.h"

namespace
{
// Written once by main before any other thread exists, read only afterwards.
std::vector<std::string>& kept()
{
    static std::vector<std::string> arguments;
    return arguments;
}

bool isOption (const std::string& argument)
{
    // Searching back from position 0 can match only at the start, so "-live.wav" fails. A bare
    // "--" passes too, so callers must handle it first.
    return argument == "-" || argument.rfind ("--", 0) == 0;
}
} // namespace

void CommandLine::keep (int argc, const char* const* argv)
{
    kept().assign (argv, argv + argc);
}

juce::StringArray CommandLine::songPaths (const juce::File& workingFolder)
{
    return songPathsOf (kept(), workingFolder);
}

juce::StringArray CommandLine::songPathsOf (const std::vector<std::string>& argv, const juce::File& workingFolder)
{
    juce::StringArray paths;
    bool optionsEnded = false;

    for (size_t i = 1; i < argv.size(); ++i)
    {
        const auto& argument = argv[i];

        // Only the first "--" is dropped: after it, "--help" and even a second "--" are added as
        // paths.
        if (! optionsEnded && argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        if (! optionsEnded && isOption (argument))
            continue;

        paths.add (juce::String::fromUTF8 (argument.data(), static_cast<int> (argument.size())));
    }

    return InstanceChannel::absolutePaths (paths, workingFolder);
}

CommandLine::Options CommandLine::optionsOf (const std::vector<std::string>& argv)
{
    Options options;

    for (size_t i = 1; i < argv.size() && argv[i] != "--"; ++i)
    {
        const auto& argument = argv[i];

        if (! isOption (argument))
            continue;

        // Scanning goes on past an unknown option: "--foo --bar --help" sets unknown to "--foo"
        // and help to true. A lone "-" counts as unknown.
        if (argument == "--help")
            options.help = true;
        else if (argument == "--version")
            options.version = true;
        else if (options.unknown.empty())
            options.unknown = argument;
    }

    return options;
}

std::string CommandLine::helpText (const std::string& program)
{
    return "Usage: " + program + " [OPTION]... [SONG | SET LIST | FOLDER]...\n"
           "Plays a set list of songs, one after the other. Songs, set lists and folders given here\n"
           "are added to the set (of the player already open, when one is).\n"
           "\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n"
           "  --         every argument after it is a song, a set list or a folder\n";
}

std::string CommandLine::versionText()
{
    return std::string (JUCE_APPLICATION_NAME_STRING) + " " + JUCE_APPLICATION_VERSION_STRING + "\n";
}
