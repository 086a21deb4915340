#include <gtest/gtest.h>

#include <atomic>

#include "TestHelpers.h"
#include "harness/OscFlood.h"
#include "harness/SpawnedProcess.h"

namespace
{
// Ten songs in the window and a pedal on the MIDI input.
struct TenSongs
{
    explicit TenSongs (VirtualAudioBackend::Config config = {})
        : h (config, false)
    {
        h.midi().addInput ("Pedal");
        h.initialise();

        for (int t = 1; t <= 10; ++t)
            h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), (t - 1) % 6 + 1,
                                                        44100 * 20));

        h.app().selectMidiInput (0);
        paintWindowNow (h);
    }

    TestAudioFiles::Folder folder;
    AppHarness h;
    Show& show = h.show();
};

int run (const std::vector<std::string>& arguments)
{
    SpawnedProcess process (arguments);
    return process.wait (5000);
}
} // namespace

// Page Down held for 2 s on the keyboard: the display server repeats its press some thirty
// times (after its repeat delay) and every repeat travels the window's own key handling; the
// set steps exactly one song. Run alone: the key goes to whichever window has the focus.
TEST (HeldAndFlooded, PageDownHeldForTwoSecondsStepsExactlyOneSong)
{
    TenSongs songs;
    auto& window = *songs.h.app().getMainWindow();
    window.toFront (true);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return window.isActiveWindow(); }, 5000)) << "the window got no focus";
    const auto& intake = songs.show.getIntake();
    const auto repeatsBefore = intake.count (CommandSource::keys, CommandIntake::Outcome::repeat);
    ASSERT_EQ (songs.show.currentIndex, 0);

    ASSERT_EQ (run ({"/usr/bin/xdotool", "keydown", "Next"}), 0);
    AppHarness::pump (2000);
    ASSERT_EQ (run ({"/usr/bin/xdotool", "keyup", "Next"}), 0);
    AppHarness::pump (200);

    EXPECT_GE (intake.count (CommandSource::keys, CommandIntake::Outcome::repeat) - repeatsBefore, 10u)
        << "the display server repeated no key";
    EXPECT_EQ (songs.show.currentIndex, 1);

    // Released, the next press steps on at once.
    ASSERT_EQ (run ({"/usr/bin/xdotool", "key", "Next"}), 0);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return songs.show.currentIndex == 2; }));
    AppHarness::pump (100);
    EXPECT_EQ (songs.show.currentIndex, 2);
}

// A pedal that repeats its press 20 times a second while it is held, for 2 s, through the
// virtual MIDI ports, stopped and playing, on controllers that go on and back: exactly one step
// each time. The intake's clock is the test's, so the times are exactly the ones given.
TEST (HeldAndFlooded, APedalRepeatingItsPressTwentyTimesASecondStepsExactlyOneSong)
{
    TenSongs songs;
    std::atomic<juce::int64> now{1000000};
    songs.show.getIntake().setClock ([&] { return now.load(); });
    songs.h.app().getMidiRemote().getRemoteControl().setClock ([&] { return now.load(); });

    struct Hold
    {
        const char* what;
        juce::MidiMessage press;
        bool playing;
        int from, to;
    };

    const Hold holds[] = {
        {"next, stopped", cc (113, 127), false, 4, 5},
        {"previous, stopped", cc (112, 127), false, 5, 4},
        {"next, playing", cc (113, 127), true, 4, 5},
        {"next on channel 9, value 64, playing", cc (113, 64, 9), true, 5, 6},
    };

    for (const auto& hold : holds)
    {
        SCOPED_TRACE (hold.what);
        now += 1000;
        songs.show.setCurrentIndex (hold.from);

        if (hold.playing && songs.show.getState() != Playing)
            songs.show.perform (TransportCommand::play);

        // 53 and 47 ms by turns: twenty a second, with the jitter of a real input.
        for (int i = 0; i < 40; ++i, now += i % 2 == 0 ? 47 : 53)
        {
            songs.h.midi().sendToInput ("Pedal", hold.press);
            songs.h.midi().flush();
            AppHarness::pump (1);
        }

        AppHarness::pump (100);
        EXPECT_EQ (songs.show.currentIndex, hold.to);
        EXPECT_EQ (songs.show.getState() == Playing, hold.playing);

        // The remote monitor shows the first press acting and every repeat held.
        auto& monitor = songs.h.app().getMidiRemote().getRemoteMonitor();
        monitor.update();
        const auto& history = monitor.getHistory();
        ASSERT_GE (history.size(), 40u);
        int held = 0;

        for (auto it = history.end() - 40; it != history.end(); ++it)
            held += RemoteMonitor::outcomeOf (it->event).endsWith (": held, the press repeats") ? 1 : 0;

        EXPECT_EQ (RemoteMonitor::outcomeOf ((history.end() - 40)->event),
                   hold.to > hold.from ? "Next song" : "Previous song");
        EXPECT_EQ (held, 39);
    }
}

// One OSC sender floods the player with 10,000 packets a second (every transport address, the
// lock and a subscribe by turns) while a pedal plays and pauses: the pedal's plays are heard
// within a block and 2 ms of the press, measured off the real-time virtual device. Run alone: it
// times a thread hop and a block.
TEST (HeldAndFlooded, AnOscFloodLeavesAPedalsCommandActingWithinABlockAndTwoMs)
{
    constexpr int blockSize = 256;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.blockSize = blockSize;
    config.recordSeconds = 60.0;
    config.timeCallbacks = true;
    TenSongs songs (config);
    auto& h = songs.h;
    const auto port = h.app().getOscServer().getPort();

    const OscFlood flood (port);

    // The flood is on before the first press, which loads the song the flood's first packet
    // stepped to (a load is not the intake's): the presses measured resume it.
    AppHarness::pump (500);
    h.midi().sendToInput ("Pedal", cc (115));
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return songs.show.getState() == Playing; }));
    AppHarness::pump (60);
    h.midi().sendToInput ("Pedal", cc (114));
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return songs.show.getState() == Paused; }));
    AppHarness::pump (60);
    std::vector<double> latencies;
    const auto blockMs = blockSize / 44100.0 * 1000.0;

    for (int press = 0; press < 20; ++press)
    {
        const auto from = h.audio().getFramesRecorded();
        const auto sentMs = juce::Time::getMillisecondCounterHiRes();
        h.midi().sendToInput ("Pedal", cc (115));
        juce::int64 firstSound = -1;

        AppHarness::waitUntil (
            [&]
            {
                for (auto f = from; f < h.audio().getFramesRecorded() && firstSound < 0; ++f)
                    if (h.audio().sample (0, f) != 0.0f)
                        firstSound = f;
                return firstSound >= 0;
            },
            2000);

        ASSERT_GE (firstSound, 0) << "press " << press << " was never heard";
        latencies.push_back (h.audio().getBlockStartMs (firstSound / blockSize) - sentMs +
                             (double) (firstSound % blockSize) / 44100.0 * 1000.0);

        AppHarness::pump (60);
        h.midi().sendToInput ("Pedal", cc (114));
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return songs.show.getState() == Paused; }, 2000));
        AppHarness::pump (60);
    }

    const auto perSecond = flood.perSecond();
    const auto sent = flood.sent();
    std::sort (latencies.begin(), latencies.end());
    const auto median = latencies[latencies.size() / 2];

    std::printf ("Pedal's play to first sound under %.0f OSC packets/s: median %.2f ms, slowest %.2f ms (limit %.2f)\n",
                 perSecond, median, latencies.back(), blockMs + 2.0);
    EXPECT_GT (perSecond, 5000.0) << "the sender fell behind";
    EXPECT_GT (h.show().getIntake().count (CommandSource::osc, CommandIntake::Outcome::flood), (juce::uint64) sent / 2);
    if (timingIsMeasured())
        EXPECT_LT (median, blockMs + 2.0) << "median of " << latencies.size() << " presses";
    EXPECT_LT (latencies.back(), timeLimitMs (100.0)) << "the slowest press";
}
