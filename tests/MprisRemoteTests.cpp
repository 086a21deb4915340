#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include <sdbus-c++/sdbus-c++.h>

#include "TestHelpers.h"
#include "harness/OscClient.h"
#include "harness/PrivateSessionBus.h"
#include "harness/WindowInput.h"

namespace
{
// The names of the Player properties announced by PropertiesChanged, heard on a connection of
// the test's own (its thread runs the handler).
struct AnnouncedProperties
{
    AnnouncedProperties()
        : proxy (sdbus::createProxy (sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2"))
    {
        proxy->uponSignal ("PropertiesChanged")
            .onInterface ("org.freedesktop.DBus.Properties")
            .call ([this] (const std::string&, const std::map<std::string, sdbus::Variant>& changed, const std::vector<std::string>&) {
                const std::lock_guard<std::mutex> hold (lock);

                for (const auto& entry : changed)
                    names.insert (entry.first);
            });
        proxy->finishRegistration();
    }

    bool heard (const std::string& name)
    {
        return AppHarness::waitUntil ([&] {
            const std::lock_guard<std::mutex> hold (lock);
            return names.count (name) > 0;
        });
    }

    std::unique_ptr<sdbus::IProxy> proxy;
    std::mutex lock;
    std::set<std::string> names;
};

// The player on a session bus of the test's own, three songs in the window, and one clock, set
// by the test, for the bus, OSC and the keyboard.
struct MprisRemote : ::testing::Test
{
    MprisRemote()
    {
        if (! bus.isRunning())
            return;

        // The harness keeps every other test off the bus.
        bus.use();
        show.getIntake().setClock ([this] { return now.load(); });
        h.initialise();

        for (int t = 1; t <= 3; ++t)
            files.add (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100 * 5));

        // As the loader would have measured them.
        for (int t = 1; t <= 3; ++t)
            h.addTrack (files[t - 1], "Am", "Artist " + juce::String (t), "Song " + juce::String (t))->lengthSeconds = 5;

        paintWindowNow (h);
        input = std::make_unique<WindowInput> (*h.app().getMainWindow());
    }

    void SetUp() override
    {
        if (! bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not start a session bus";

        ASSERT_TRUE (h.app().getMpris().isOnBus());
    }

    // Calls while the message thread runs: the method's command is posted to it.
    void call (const char* method)
    {
        now += 100;
        PrivateSessionBus::callPlayer (method);
        AppHarness::pump (50);
    }

    PrivateSessionBus bus;
    TestAudioFiles::Folder folder;
    juce::Array<juce::File> files;
    AppHarness h { {}, false };
    Show& show = h.show();
    std::atomic<juce::int64> now { 1000000 };
    std::unique_ptr<WindowInput> input;
};
} // namespace

// playerctl (or any MPRIS client) runs the transport, reads the status and the song back, and
// hears of their changes.
TEST_F (MprisRemote, TheDesktopsMediaControlsRunTheTransport)
{
    AnnouncedProperties announced;

    struct Step
    {
        const char* method;
        TransportState state;
        int current;
        const char* status;
    };

    const Step steps[] = {
        { "Play", Playing, 0, "Playing" },
        { "Next", Playing, 1, "Playing" },
        { "Previous", Playing, 0, "Playing" },
        { "Pause", Paused, 0, "Paused" },
        { "PlayPause", Playing, 0, "Playing" },
        { "Next", Playing, 1, "Playing" },
        { "Stop", Stopped, 1, "Stopped" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.method);
        call (step.method);
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == step.state && show.currentIndex == step.current; }));
        EXPECT_EQ (PrivateSessionBus::playerStatus(), step.status);
    }

    EXPECT_EQ (PrivateSessionBus::metadata ("xesam:title"), "Song 2");
    EXPECT_EQ (PrivateSessionBus::metadata ("xesam:artist"), "Artist 2");
    EXPECT_EQ (PrivateSessionBus::metadata ("xesam:url"), juce::URL (files[1]).toString (false));
    EXPECT_EQ (PrivateSessionBus::metadata ("mpris:length"), "5000000");
    EXPECT_TRUE (PrivateSessionBus::metadata ("mpris:trackid").startsWith ("/"));
    EXPECT_TRUE (announced.heard ("PlaybackStatus"));
    EXPECT_TRUE (announced.heard ("Metadata"));
}

// The bus, OSC and the keyboard go through one gate: of commands within 50 ms, one acts.
TEST_F (MprisRemote, TheBusOscAndKeysShareOneGate)
{
    OscClient client;
    call ("Next");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.currentIndex == 1; }));

    now += 20;
    client.send (h.app().getOscServer().getPort(), "/lumora/next");
    now += 20;
    EXPECT_TRUE (input->key (juce::KeyPress (juce::KeyPress::rightKey)));
    AppHarness::pump (200);
    EXPECT_EQ (show.currentIndex, 1);

    now += 20; // 60 ms after the bus's command
    client.send (h.app().getOscServer().getPort(), "/lumora/next");
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.currentIndex == 2; }));

    now += 10;
    PrivateSessionBus::callPlayer ("Previous");
    AppHarness::pump (200);
    EXPECT_EQ (show.currentIndex, 2);
}

// Position is the shown song's heard time: where the paused song is heard, and nothing of a row
// cued while stopped.
TEST_F (MprisRemote, PositionIsTheShownSongsHeardTime)
{
    call ("Play");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing; }));
    renderAndPump (h, 300);
    call ("Pause");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Paused; }));

    const auto heard = (juce::int64) std::llround (show.getHeardSeconds() * 1.0e6);
    EXPECT_GT (heard, 1000000);
    EXPECT_NEAR ((double) PrivateSessionBus::position(), (double) heard, 1.0);
    AppHarness::pump (300);
    EXPECT_NEAR ((double) PrivateSessionBus::position(), (double) heard, 1.0) << "a paused song's position ran on";

    show.returnToStart();
    show.cue (2);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return PrivateSessionBus::metadata ("xesam:title") == "Song 3"; }));
    EXPECT_EQ (PrivateSessionBus::position(), 0);
}

// Without a session bus the player says so once and runs on.
TEST (MprisRemoteStart, NoSessionBusLeavesThePlayerRunning)
{
    AppHarness h;
    EXPECT_FALSE (h.app().getMpris().isOnBus());
    int lines = 0;

    for (const auto& line : h.traceLines())
        lines += juce::String (line).startsWith ("MPRIS off, no session bus") ? 1 : 0;

    EXPECT_EQ (lines, 1);
    TestAudioFiles::Folder folder;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t.wav"), 1, 44100));
    playAndConfirm (h);
}

// A transposed song's key reaches the desktop as the views name it; a plain song's metadata is
// what it always was.
TEST_F (MprisRemote, ATransposedSongsKeyIsInItsMetadata)
{
    AnnouncedProperties announced;
    EXPECT_EQ (PrivateSessionBus::metadata ("xesam:comment"), "");

    SongSettings settings;
    settings.transposeSemitones = 2;
    show.setSongSettings (0, settings);
    EXPECT_TRUE (announced.heard ("Metadata"));
    EXPECT_EQ (PrivateSessionBus::metadata ("xesam:comment"), "B Minor (+2)");
}
