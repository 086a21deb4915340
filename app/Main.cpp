#include <cstdio>
#include <cstring>

#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/LumoraZEVApplication.h"
#include "app/SignalQuit.h"

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    // The message loop exists now (the runner has started the framework), and runs next.
    SignalQuit::install();
    return new LumoraZEVApplication();
}
} // namespace

// Checks for a display before anything opens audio or MIDI, then hands over to the framework's
// runner, which creates the application, calls initialise, runs the message loop, then calls
// shutdown and destroys the application. Quit signals take the same road as closing the window.
int main (int argc, char* argv[])
{
    SignalQuit::ignoreBrokenPipe();
    const auto* slash = std::strrchr (argv[0], '/');
    const std::string program = slash != nullptr ? slash + 1 : argv[0];
    const auto options = CommandLine::optionsOf ({ argv, argv + argc });

    // Answered before the display is asked for: they work over SSH and from scripts. An option the
    // player does not know changes nothing (it is never taken for a song): it is named, and the
    // player starts as without it.
    if (! options.unknown.empty())
        std::fprintf (stderr, "%s: unknown option %s ignored (%s --help lists the options)\n", program.c_str(),
                      options.unknown.c_str(), program.c_str());

    if (options.help || options.version)
    {
        std::fputs ((options.help ? CommandLine::helpText (program) : CommandLine::versionText()).c_str(), stdout);
        return 0;
    }

    const auto problem = DisplayCheck::problem (program);

    if (! problem.empty())
    {
        std::fprintf (stderr, "%s\n", problem.c_str());
        return 1;
    }

    CommandLine::keep (argc, argv);
    SignalQuit::noteIgnoredSignals();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
