#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/SpawnedProcess.h"

// A real audio device: a JACK server of the test's own (the dummy driver: no sound card needed,
// any user, no real-time rights), opened through the application's device manager, stopped in
// the middle of a song and started again. JACK's output cannot be read back, so the song's
// position tells whether the engine renders.

namespace
{
using State = AudioOutput::State;

// The full path of a command on PATH (the test's children are started without a shell); empty
// when there is none.
std::string findCommand (const juce::String& command)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        if (const auto file = juce::File (folder).getChildFile (command); folder.isNotEmpty() && file.existsAsFile())
            return file.getFullPathName().toStdString();

    return {};
}

// A jackd under a name of its own (JACK_DEFAULT_SERVER, set for this process too), so that tests
// running side by side, and a JACK server of the user's, never meet.
class JackServer
{
public:
    JackServer() : name ("lumora-test-" + std::to_string (::getpid()))
    {
        ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
        ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }

    ~JackServer() { stop (SIGTERM); }

    // Starts it and waits until a client can connect.
    bool start()
    {
        SpawnedProcess::Options options;
        options.discardErrors = true;
        const std::vector<std::string> command { findCommand ("jackd"), "--no-realtime", "-d", "dummy",
                                                 "-r", "44100", "-p", "256" };
        server = std::make_unique<SpawnedProcess> (command, options);

        for (int tries = 0; tries < 100; ++tries)
        {
            SpawnedProcess lsp ({ findCommand ("jack_lsp") }, options);

            if (lsp.wait (5000) == 0)
                return true;

            juce::Thread::sleep (50);
        }

        return false;
    }

    void stop (int signal)
    {
        if (server == nullptr)
            return;

        server->kill (signal);
        server->wait (5000);
        server.reset();
    }

    const std::string name;

private:
    std::unique_ptr<SpawnedProcess> server;
};

juce::int64 positionOf (AppHarness& h)
{
    return h.app().getEngine().getNextReadPosition();
}
} // namespace

TEST (JackOutput, AServerStoppedMidSongIsShownAndTheSongGoesOnWhenItStartsAgain)
{
    if (findCommand ("jackd").empty() || findCommand ("jack_lsp").empty())
        GTEST_SKIP() << "no jackd or jack_lsp on PATH: install the Debian package jackd2 "
                        "(scripts/install-deps.sh does)";

    JackServer server;

    if (! server.start())
        GTEST_SKIP() << "jackd -d dummy did not start on this machine (server " << server.name << ")";

    // The virtual type lists nothing, so the device manager opens JACK's default output.
    VirtualAudioBackend::Config noVirtualDevice;
    noVirtualDevice.numDevices = 0;
    TestAudioFiles::Folder folder;
    AppHarness h (noVirtualDevice, false);
    h.app().getAudioDeviceManager().addAudioDeviceType (
        std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
    h.initialise();
    auto& app = h.app();

    ASSERT_EQ (app.getAudioOutput().getStatus().state, State::open);
    EXPECT_EQ (app.getAudioOutput().getStatus().type, "JACK");
    EXPECT_EQ (app.getAudioOutput().getStatus().name, "system");
    EXPECT_EQ (app.mainWindow->getName(), windowTitleWithOutput ("JACK: system"));

    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("long.wav"), 1, 44100 * 20));
    playAndConfirm (h);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return positionOf (h) > 44100 / 4; }, 3000));

    // A server that shuts down as asked, then one that is killed outright.
    for (const auto signal : { SIGTERM, SIGKILL })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        h.clearTrace();
        server.stop (signal);

        double shownAfterMs = 0.0;
        ASSERT_TRUE (waitForOutputState (h, State::gone, 5000, &shownAfterMs));
        EXPECT_LT (shownAfterMs, timeLimitMs (1000.0));
        EXPECT_EQ (h.countTrace ("Audio out: JACK: system gone, waiting for it to come back"), 1);
        EXPECT_EQ (app.mainWindow->getName(), windowTitleWithOutput ("JACK: system gone"));

        // The player goes on answering, and the song waits where it was.
        const auto stoppedAt = positionOf (h);
        const auto pumpStarted = juce::Time::getMillisecondCounterHiRes();
        AppHarness::pump (1500);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - pumpStarted, timeLimitMs (2000.0));
        EXPECT_EQ (positionOf (h), stoppedAt);
        EXPECT_EQ (app.getState(), Playing);

        ASSERT_TRUE (server.start()) << "jackd did not start again";
        double backAfterMs = 0.0;
        ASSERT_TRUE (waitForOutputState (h, State::open, timeLimitMs (5000), &backAfterMs));
        EXPECT_LT (backAfterMs, timeLimitMs (AudioOutput::retryIntervalMs + 1000.0));
        EXPECT_EQ (h.countTrace ("Audio out: JACK: system open"), 1);
        EXPECT_EQ (app.mainWindow->getName(), windowTitleWithOutput ("JACK: system"));

        // Audio resumes from where it stood: its first move is forward from there, not from the
        // song's start (which would show first as a smaller position).
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return positionOf (h) != stoppedAt; }, 3000))
            << "the song does not move on";
        EXPECT_GT (positionOf (h), stoppedAt);
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return positionOf (h) > stoppedAt + 44100 / 4; }, 3000));
        EXPECT_EQ (app.getState(), Playing);
    }
}
