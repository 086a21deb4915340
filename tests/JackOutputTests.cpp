#include <csignal>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/JackServer.h"

// A real audio device: a JACK server of the test's own (the dummy driver: no sound card needed,
// any user, no real-time rights), opened through the application's device manager, stopped in
// the middle of a song and started again. JACK's output cannot be read back, so the song's
// position tells whether the engine renders.

namespace
{
using State = AudioOutput::State;

juce::int64 positionOf (AppHarness& h)
{
    return h.show().getEngine().getNextReadPosition();
}
} // namespace

TEST (JackOutput, AServerStoppedMidSongIsShownAndTheSongGoesOnWhenItStartsAgain)
{
    if (! JackServer::isInstalled())
        GTEST_SKIP() << "no jackd or jack_lsp on PATH: install the Debian package jackd2 "
                        "(scripts/install-deps.sh does)";

    JackServer server;

    if (! server.start())
        GTEST_SKIP() << "jackd -d dummy did not start on this machine (server " << server.name << ")";

    TestAudioFiles::Folder folder;
    const auto player = JackServer::startPlayer();
    auto& h = *player;
    auto& app = h.show();

    ASSERT_EQ (h.app().getAudioOutput().getStatus().state, State::open);
    EXPECT_EQ (h.app().getAudioOutput().getStatus().type, "JACK");
    EXPECT_EQ (h.app().getAudioOutput().getStatus().name, "system");
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("JACK: system"));
    // A patchbay lists the player under its own name.
    juce::ChildProcess ports;
    ASSERT_TRUE (ports.start ("jack_lsp"));
    EXPECT_TRUE (ports.readAllProcessOutput().contains ("Lumora Trova:out_1"));

    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("long.wav"), 1, 44100 * 20));
    playAndConfirm (h);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return positionOf (h) > 44100 / 4; }, 3000));

    // Servers that shut down as asked and servers killed outright, several times over: a port
    // update the dead device still had queued must never reach the JACK library after a scan.
    const int signals[] = { SIGTERM, SIGKILL, SIGTERM, SIGTERM, SIGKILL };

    for (size_t round = 0; round < std::size (signals); ++round)
    {
        const auto signal = signals[round];
        SCOPED_TRACE ("round " + std::to_string (round + 1) + (signal == SIGTERM ? ", SIGTERM" : ", SIGKILL"));
        h.clearTrace();
        server.stop (signal);

        double shownAfterMs = 0.0;
        ASSERT_TRUE (waitForOutputState (h, State::gone, 5000, &shownAfterMs));
        EXPECT_LT (shownAfterMs, timeLimitMs (1000.0));
        EXPECT_EQ (h.countTrace ("Audio out: JACK: system gone, waiting for it to come back"), 1);
        EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("JACK: system gone"));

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
        EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("JACK: system"));

        // Audio resumes from where it stood: its first move is forward from there, not from the
        // song's start (which would show first as a smaller position).
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return positionOf (h) != stoppedAt; }, 3000))
            << "the song does not move on";
        EXPECT_GT (positionOf (h), stoppedAt);
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return positionOf (h) > stoppedAt + 44100 / 4; }, 3000));
        EXPECT_EQ (app.getState(), Playing);
    }
}
