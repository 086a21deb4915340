#pragma once

#include <memory>
#include <string>

#include <juce_core/juce_core.h>

#include "harness/SpawnedProcess.h"

class AppHarness;

// A jackd of the caller's own with the dummy driver (no sound card, any user, no real-time
// rights), under a server name of its own: JACK_DEFAULT_SERVER is set for this whole process, so
// that tests running side by side, and a JACK server of the user's, never meet. One per process.
// Calls come from one thread (the test's).
class JackServer
{
public:
    JackServer();
    ~JackServer();

    // Whether jackd and jack_lsp are on PATH (Debian package jackd2).
    static bool isInstalled();

    // Starts it and waits until a client can connect; false when it does not come up.
    // `playbackPorts`: the outputs the server offers (its dummy driver's playback ports).
    bool start (int playbackPorts = 2);
    // Ends it with `signal` (SIGTERM: a shutdown as asked; SIGKILL: a crash) and waits for it.
    void stop (int signal);

    // The real application object, initialised with no output listed but the JACK server's (the
    // virtual type lists none): the device manager opens the server's default output.
    // `outputsXml`, when given, is the machine's outputs.xml as the player starts.
    static std::unique_ptr<AppHarness> startPlayer (const juce::String& outputsXml = {});

    // Records `ports` into a 32-bit WAV for `seconds` (jack_rec); null when jack_rec is not there.
    static std::unique_ptr<SpawnedProcess> record (const juce::File& file, int seconds,
                                                   const std::vector<std::string>& ports);

    const std::string name;

private:
    std::unique_ptr<SpawnedProcess> server;
};
