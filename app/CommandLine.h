#pragma once

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

// The program's arguments as the system handed them to main, one string per argument: the
// framework joins them into one string with spaces, which cannot be split back (a name holding a
// space, a tab or a line break). `main` keeps them before the framework starts; the message
// thread reads them afterwards, so nothing is shared while two threads run.
class CommandLine
{
public:
    // In main, before the framework's runner starts any thread.
    static void keep (int argc, const char* const* argv);

    // The songs, set lists and folders the program was started with, as absolute paths.
    static juce::StringArray songPaths (const juce::File& workingFolder);

    // The same for any argument list, argv[0] first: every argument after it is a path but the
    // options. Before an argument "--", one that is exactly "-" or starts with "--" is an option;
    // from "--" on every argument is a path. A single '-' starting a longer name ("-live.wav") is
    // a path. Relative paths are taken from `workingFolder`; empty arguments name nothing.
    static juce::StringArray songPathsOf (const std::vector<std::string>& argv, const juce::File& workingFolder);

    // What the options ask for, read before anything starts: the help or the version, printed
    // and done, or an option the program does not know, named and ignored.
    struct Options
    {
        bool help = false;
        bool version = false;
        std::string unknown; // the first option not known, empty when every one is
    };
    static Options optionsOf (const std::vector<std::string>& argv);

    // Standard output's text for --help and --version; `program` is the name it was started by.
    static std::string helpText (const std::string& program);
    static std::string versionText();
};
