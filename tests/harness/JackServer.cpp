/*
 * Runs a dummy-driver JACK server as a child process and sets up what tests do with it: a player
 * that uses it and a recorder on its ports. The constructor puts the server's name into the
 * environment, so it has to come before anything that is to find the server. Starting spawns jackd
 * and polls it with a real client; stopping signals it and waits for its end, which the destructor
 * does too if a server is still held.
 */
#include "harness/JackServer.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "harness/AppHarness.h"

namespace
{
// The full path of a command on PATH (the children are started without a shell); empty when
// there is none.
std::string findCommand (const juce::String& command)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    // An empty entry in PATH is skipped; the first folder that has the file wins.
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        if (const auto file = juce::File (folder).getChildFile (command); folder.isNotEmpty() && file.existsAsFile())
            return file.getFullPathName().toStdString();

    return {};
}
} // namespace

// The process id in the name keeps test processes that run at the same time apart.
JackServer::JackServer() : name ("lumora-test-" + std::to_string (::getpid()))
{
    ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
}

JackServer::~JackServer()
{
    stop (SIGTERM);
}

bool JackServer::isInstalled()
{
    return ! findCommand ("jackd").empty() && ! findCommand ("jack_lsp").empty();
}

bool JackServer::start (int playbackPorts)
{
    SpawnedProcess::Options options;
    options.discardErrors = true;
    std::vector<std::string> command { findCommand ("jackd"), "--no-realtime", "-d", "dummy",
                                       "-r", "44100", "-p", "256" };

    // Options after "-d dummy" belong to the driver, so -P goes to the end. Two playback ports are
    // the driver's own default and need no option.
    if (playbackPorts != 2)
        command.insert (command.end(), { "-P", std::to_string (playbackPorts) });

    server = std::make_unique<SpawnedProcess> (command, options);

    // jack_lsp exits with 0 only once it could connect, so its status tells when the server is
    // ready. The pauses alone add up to 5 s before this gives up; the child then stays held until
    // stop() or the destructor.
    for (int tries = 0; tries < 100; ++tries)
    {
        SpawnedProcess lsp ({ findCommand ("jack_lsp") }, options);

        if (lsp.wait (5000) == 0)
            return true;

        juce::Thread::sleep (50);
    }

    return false;
}

void JackServer::stop (int signal)
{
    // Makes a second stop harmless: after a test's own stop with SIGKILL, the destructor finds
    // nothing to do.
    if (server == nullptr)
        return;

    server->kill (signal);
    server->wait (5000);
    server.reset();
}

std::unique_ptr<SpawnedProcess> JackServer::record (const juce::File& file, int seconds,
                                                   const std::vector<std::string>& ports)
{
    if (findCommand ("jack_rec").empty())
        return nullptr;

    std::vector<std::string> command { findCommand ("jack_rec"), "-f", file.getFullPathName().toStdString(),
                                       "-d", std::to_string (seconds), "-b", "32" };
    // The ports are jack_rec's positional arguments and follow its options.
    command.insert (command.end(), ports.begin(), ports.end());
    SpawnedProcess::Options options;
    options.discardErrors = true;
    return std::make_unique<SpawnedProcess> (command, options);
}

std::unique_ptr<AppHarness> JackServer::startPlayer (const juce::String& outputsXml)
{
    VirtualAudioBackend::Config noVirtualDevice;
    noVirtualDevice.numDevices = 0;
    auto h = std::make_unique<AppHarness> (noVirtualDevice, false);

    // The outputs file and the JACK device type both have to be in place before initialise().
    if (outputsXml.isNotEmpty())
        h->homeFolder().getChildFile ("CONFIG_HOME/lumora-trova/outputs.xml").replaceWithText (outputsXml);

    h->app().getAudioDeviceManager().addAudioDeviceType (
        std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
    h->initialise();
    return h;
}
