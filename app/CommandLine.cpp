/*
 * Turns the arguments copied at startup into absolute song paths: keep() fills one process-wide
 * list, and songPaths() passes it to songPathsOf(), which drops the options and leaves relative
 * names to InstanceChannel.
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

    // Index 0 is the program's name; a list still empty because keep() has not run gives no paths.
    for (size_t i = 1; i < argv.size(); ++i)
    {
        const auto& argument = argv[i];

        // Only the first "--" is swallowed: after the name, "--x -- -- a.wav" gives the paths "--"
        // and "a.wav".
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
