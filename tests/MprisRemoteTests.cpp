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

// playerctl's seek and position move the shown song through the show's seek: Seeked tells the
// new position, a seek before the start goes to it and one past the end goes on to the next
// song; another song's track id does nothing, and the locked show refuses every seek.
TEST_F (MprisRemote, SeekingMovesTheShownSongAndIsRefusedWhileLocked)
{
    std::mutex lock;
    std::vector<juce::int64> seeked;
    auto listener = sdbus::createProxy (sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
    listener->uponSignal ("Seeked").onInterface ("org.mpris.MediaPlayer2.Player").call ([&] (int64_t position) {
        const std::lock_guard<std::mutex> hold (lock);
        seeked.push_back (position);
    });
    listener->finishRegistration();
    const auto lastSeeked = [&] {
        const std::lock_guard<std::mutex> hold (lock);
        return seeked.empty() ? (juce::int64) -1 : seeked.back();
    };

    EXPECT_FALSE (PrivateSessionBus::canSeek()) << "nothing plays yet";
    call ("Play");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing; }));
    renderAndPump (h, 20);
    call ("Pause");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Paused && PrivateSessionBus::canSeek(); }));
    const auto trackId = PrivateSessionBus::metadata ("mpris:trackid");

    EXPECT_EQ (PrivateSessionBus::setPosition (trackId, 3000000), "");
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getHeardFrame() == 3 * 44100; }));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return lastSeeked() == 3000000; }));
    EXPECT_NEAR ((double) PrivateSessionBus::position(), 3.0e6, 1.0);

    EXPECT_EQ (PrivateSessionBus::seek (-1000000), "");
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getHeardFrame() == 2 * 44100; }));
    EXPECT_EQ (PrivateSessionBus::seek (-60000000), "");
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getHeardFrame() == 0 && lastSeeked() == 0; }));

    EXPECT_EQ (PrivateSessionBus::setPosition ("/org/lumora/trova/song/999999", 1000000), "");
    EXPECT_EQ (PrivateSessionBus::setPosition (trackId, 6000000), "") << "past the song's end: ignored";
    AppHarness::pump (200);
    EXPECT_EQ (show.getHeardFrame(), 0);

    show.setLocked (true);
    EXPECT_TRUE (AppHarness::waitUntil ([] { return ! PrivateSessionBus::canSeek(); }));
    EXPECT_TRUE (PrivateSessionBus::setPosition (trackId, 1000000).endsWith ("Locked"));
    EXPECT_TRUE (PrivateSessionBus::seek (1000000).endsWith ("Locked"));
    AppHarness::pump (200);
    EXPECT_EQ (show.getHeardFrame(), 0);

    show.setLocked (false);
    now += 100;
    EXPECT_EQ (PrivateSessionBus::seek (10000000), "");
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.currentIndex == 1; })) << "a seek past the end goes on";
}

// The desktop's volume control moves the volume bar, the bar moves the desktop's, and OpenUri
// adds a song at the end of the set (never while locked, never from the network).
TEST_F (MprisRemote, VolumeIsWritableAndOpenUriAddsTheSong)
{
    AnnouncedProperties announced;
    auto& bar = h.app().getMainWindow()->mainContent->volumeBar;
    const auto litLines = [&] {
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
        int lit = 0;

        for (int i = 0; i < bar.segmentCount; ++i)
            lit += image.getPixelAt (20, juce::roundToInt (bar.topY + (float) i * bar.lineSpacing)) == juce::Colours::deepskyblue ? 1 : 0;

        return lit;
    };

    EXPECT_EQ (litLines(), bar.segmentCount);
    PrivateSessionBus::setVolume (0.5);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getGain() == 0.5f; }));
    EXPECT_NEAR (litLines(), bar.segmentCount / 2, 1);
    EXPECT_DOUBLE_EQ (PrivateSessionBus::volume(), 0.5);

    show.setGain (0.25f);
    EXPECT_TRUE (announced.heard ("Volume"));
    EXPECT_TRUE (AppHarness::waitUntil ([] { return PrivateSessionBus::volume() == 0.25; }));
    EXPECT_NEAR (litLines(), bar.segmentCount / 4, 1);

    const auto added = TestAudioFiles::writeMarkedWav (folder.file ("t4.wav"), 4, 44100);
    EXPECT_EQ (PrivateSessionBus::openUri (juce::URL (added).toString (false)), "");
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.tracks.size() == 4; }));
    EXPECT_EQ (show.tracks[3]->getFilePath(), added.getFullPathName());

    EXPECT_EQ (PrivateSessionBus::openUri ("https://example.invalid/song.mp3"), "org.freedesktop.DBus.Error.InvalidArgs");
    show.setLocked (true);
    AppHarness::pump (50);
    EXPECT_TRUE (PrivateSessionBus::openUri (juce::URL (added).toString (false)).endsWith ("Locked"));
    AppHarness::pump (300);
    EXPECT_EQ (show.tracks.size(), 4);
}
