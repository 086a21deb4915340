// Starts as the player would: its arguments made absolute against its working folder, handed
// to the player running for $XDG_RUNTIME_DIR and $DISPLAY (exit 0). When no player runs it
// becomes the player: "player" on standard output, then "got <path>" for each path handed to it
// for the milliseconds given with --serve-ms (exit 3). Failure: the reason on standard error
// (exit 2), or, when a player runs but does not answer, its trace on standard output (exit 4).
#include <cstdio>

#include <juce_events/juce_events.h>

#include "app/InstanceChannel.h"
#include "base/Trace.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    int serveMs = 0;
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--serve-ms" && i + 1 < argc)
            serveMs = juce::String (argv[++i]).getIntValue();
        else
            arguments.add (juce::String::fromUTF8 (argv[i]));
    }

    InstanceChannel channel (
        [] (const juce::StringArray& paths)
        {
            for (const auto& path : paths)
                std::printf ("got %s\n", path.toRawUTF8());

            std::fflush (stdout);
        });

    switch (channel.start (InstanceChannel::absolutePaths (arguments, juce::File::getCurrentWorkingDirectory())))
    {
        case InstanceChannel::Role::handedOver:
            return 0;

        case InstanceChannel::Role::player:
            std::printf ("player\n");
            std::fflush (stdout);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (serveMs);
            return 3;

        case InstanceChannel::Role::alone:
            break;
    }

    std::fprintf (stderr, "%s\n", channel.getError().toRawUTF8());

    if (channel.runningPlayerSilent())
    {
        Trace::flush (2000);
        return 4;
    }

    return 2;
}
