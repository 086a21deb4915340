#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "RemoteStage.h"
#include "app/SettingsFolder.h"
#include "engine/FadeStage.h"
#include "harness/OscClient.h"
#include "harness/VirtualMidiDeviceLayer.h"
#include "ui/MainContentComponent.h"

namespace
{
constexpr double rate = 44100.0;
constexpr float level = 0.5f; // every song's level: left +level, right -level
const int quickFrames = (int) std::round (FadeStage::quickSeconds * rate);

VirtualAudioBackend::Config deviceOf (int blockSize, VirtualAudioBackend::Pace pace = VirtualAudioBackend::Pace::manual)
{
    VirtualAudioBackend::Config config;
    config.blockSize = blockSize;
    config.pace = pace;
    config.recordSeconds = 150.0;
    return config;
}

// Songs of one constant level: what comes out of the device is the fade's gain times `level`.
struct LevelSet
{
    LevelSet (int blockSize, double songSeconds, int songs = 3,
              VirtualAudioBackend::Pace pace = VirtualAudioBackend::Pace::manual)
        : h (deviceOf (blockSize, pace))
    {
        for (int t = 1; t <= songs; ++t)
            h.addTrack (TestAudioFiles::writeConstantWav (folder.file ("t" + juce::String (t) + ".wav"), level,
                                                          (int) (songSeconds * rate)));
    }

    juce::int64 frames() { return h.audio().getFramesRecorded(); }

    // The first frame from which the output is digital zero up to `to`.
    juce::int64 silentFrom (juce::int64 from, juce::int64 to)
    {
        auto first = to;

        while (first > from && h.audio().sample (0, first - 1) == 0.0f && h.audio().sample (1, first - 1) == 0.0f)
            --first;

        return first;
    }

    TestAudioFiles::Folder folder;
    ShowHarness h;
    Show& show = h.show();
};

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace

// The fade lowers both outputs together on the equal-power curve, within 0.1 dB of it while it
// is above -80 dB, to digital zero at the set time; the set then stops with the following row
// cued, and play starts that row at its full level.
TEST (FadeOut, TheLevelFollowsTheEqualPowerCurveToSilenceThenTheNextRowIsCued)
{
    struct Case
    {
        double seconds;
        int block;
    };

    for (const auto& c : {Case{4.0, 256}, Case{0.5, 64}, Case{20.0, 512}})
    {
        SCOPED_TRACE (juce::String (c.seconds) + " s in blocks of " + juce::String (c.block));
        LevelSet set (c.block, c.seconds + 2.0);
        auto& show = set.show;
        EXPECT_EQ (show.getSettings().getFadeSeconds(), ShowSettings::defaultFadeSeconds);
        show.getSettings().setFadeSeconds (c.seconds);
        playAndConfirm (set.h);
        renderAndPump (set.h, 4);

        const auto from = set.frames();
        show.perform (TransportCommand::fade);
        ASSERT_TRUE (show.getTransport().isFading());
        EXPECT_EQ (show.getState(), Playing);
        EXPECT_FALSE (show.whatFollows().goesOn) << "the views say the set stops after the fade";

        const auto length = (juce::int64) std::round (c.seconds * rate);
        set.h.audio().renderBlocks ((int) (length / c.block) + 3);
        const auto to = set.frames();
        auto worstDb = 0.0;

        for (juce::int64 i = 0; from + i < to; ++i)
        {
            // Equal power: the gains squared of the song and of silence add up to one all along.
            const auto wanted =
                i < length ? std::cos (juce::MathConstants<double>::halfPi * (double) i / (double) length) : 0.0;
            const auto left = set.h.audio().sample (0, from + i), right = set.h.audio().sample (1, from + i);
            ASSERT_EQ (left, -right) << "frame " << i;

            if (wanted > 1.0e-4)
                worstDb = std::max (worstDb, std::abs (decibels (left / level) - decibels (wanted)));
            else if (i >= length)
                ASSERT_EQ (left, 0.0f) << "frame " << i << " after the fade's end";
        }

        EXPECT_LE (worstDb, 0.1);
        RecordProperty ("worstDb" + std::to_string (c.block), juce::String (worstDb, 9).toStdString());
        EXPECT_LE (std::abs (set.silentFrom (from, to) - (from + length)), c.block);

        // The engine's notice arrives: stopped, the following row cued, still silent.
        ASSERT_TRUE (Harness::waitUntil ([&] { return show.getState() == Stopped; }));
        EXPECT_FALSE (show.getTransport().isFading());
        EXPECT_EQ (show.currentIndex, 1);
        set.h.audio().renderBlocks (4);
        EXPECT_TRUE (isSilent (set.h, to, set.frames()));

        playAndConfirm (set.h);
        EXPECT_EQ (show.playingIndex, 1);
        const auto started = set.frames();
        set.h.audio().renderBlocks (2);
        EXPECT_EQ (set.h.audio().sample (0, started), level) << "the next song starts at its own level";
        EXPECT_EQ (set.h.audio().sample (0, set.frames() - 1), level);
    }
}

// The panic reaches digital zero on every output within one block and 2 ms of device frames,
// whenever it comes while the device's own thread plays; a fade again during a fade cuts as
// soon. The set stops at the start of the song that played.
TEST (Panic, EveryOutputIsSilentWithinOneBlockAndTwoMilliseconds)
{
    constexpr int block = 256;
    const auto bound = block + (juce::int64) std::ceil (0.002 * rate);
    std::mt19937 random (31);
    juce::int64 slowest = 0;

    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        LevelSet set (block, 10.0, 3, VirtualAudioBackend::Pace::realTime);
        auto& show = set.show;
        show.getSettings().setFadeSeconds (20.0);
        playAndConfirm (set.h);
        ASSERT_TRUE (Harness::waitUntil (
            [&] { return set.frames() > 4 * block && set.h.audio().sample (0, set.frames() - 1) == level; }));
        juce::Thread::sleep (std::uniform_int_distribution<int> (0, 40) (random));

        const auto fadeAgain = round % 2 == 1;

        if (fadeAgain)
        {
            show.perform (TransportCommand::fade);
            juce::Thread::sleep (std::uniform_int_distribution<int> (5, 60) (random));
        }

        const auto playedTo = set.frames();
        show.perform (fadeAgain ? TransportCommand::fade : TransportCommand::panic);
        // Counted from a frame the device rendered once the command was given.
        const auto askedAt = set.frames();
        EXPECT_EQ (show.getState(), Stopped);
        EXPECT_EQ (show.currentIndex, fadeAgain ? 1 : 0);

        ASSERT_TRUE (Harness::waitUntil ([&] { return set.frames() > askedAt + 8 * block; }));
        const auto to = set.frames();
        const auto silentAfter = set.silentFrom (askedAt, to) - askedAt;
        EXPECT_LE (silentAfter, bound);
        slowest = std::max (slowest, silentAfter);
        EXPECT_GT (std::abs (set.h.audio().sample (0, playedTo - 1)), 0.0f) << "it played up to the panic";
    }

    RecordProperty ("slowestSilenceFrames", (int) slowest);
}

// A thousand fades, fades again and panics at random moments, between plays: every fall of the
// level is no steeper than the curves in play allow (the stage's cut, with the engine's stop fade
// over it), the level rises only where a play starts a song, and a song that faded out never
// comes back.
TEST (FadeOut, AThousandFadesAndPanicsAtRandomMomentsStepNoSteeperThanTheCurve)
{
    constexpr int block = 64;
    LevelSet set (block, 12.0);
    auto& show = set.show;
    show.getSettings().setFadeSeconds (ShowSettings::minFadeSeconds);
    std::mt19937 random (1000);
    std::vector<juce::int64> plays;

    int fades = 0, panics = 0;

    while (fades + panics < 1000)
    {
        const auto pick = std::uniform_int_distribution<int> (0, 9) (random);

        if (pick < 3 && show.getState() == Stopped)
        {
            plays.push_back (set.frames());
            show.perform (TransportCommand::play);
        }
        else
        {
            ++(pick < 7 ? fades : panics);
            show.perform (pick < 7 ? TransportCommand::fade : TransportCommand::panic);
        }

        // Mostly within a fade's time, now and then long enough for a fade to end.
        const auto longWait = std::uniform_int_distribution<int> (0, 13) (random) == 0;
        set.h.audio().renderBlocks (std::uniform_int_distribution<int> (1, longWait ? 400 : 60) (random));
        Harness::pump (2);
        ASSERT_LT (set.frames(), (juce::int64) (145 * rate));
    }

    const auto to = set.frames();
    // The steepest step of the stage's cut, and of the engine's own stop fade a panic comes with.
    const auto steepest = level * (std::sin (juce::MathConstants<double>::halfPi / quickFrames) + 1.0 / 256.0) + 1.0e-6;
    auto nextPlay = plays.begin();
    auto worst = 0.0;
    int rises = 0;

    for (juce::int64 f = 1; f < to; ++f)
    {
        const auto before = set.h.audio().sample (0, f - 1), now = set.h.audio().sample (0, f);

        while (nextPlay != plays.end() && *nextPlay + 2 * block < f)
            ++nextPlay;

        if (now > before)
        {
            ASSERT_TRUE (nextPlay != plays.end() && *nextPlay <= f) << "the level rose at frame " << f;
            ++rises;
            continue;
        }

        worst = std::max (worst, (double) (before - now));
    }

    EXPECT_LE (worst, steepest);
    EXPECT_GT (rises, 100);
    RecordProperty ("fades", fades);
    RecordProperty ("panics", panics);
    RecordProperty ("worstStep", juce::String (worst, 6).toStdString());
    RecordProperty ("steepestAllowed", juce::String (steepest, 6).toStdString());
}

// The panic sends All Notes Off and All Sound Off on each of the 16 channels of the key output,
// locked or not; the fade and the panic both act while the show is locked.
TEST (Panic, LetsGoOfEveryNoteOnTheKeyOutputAndActsWhileLocked)
{
    LevelSet set (256, 10.0);
    auto& show = set.show;
    VirtualMidiDeviceLayer ports;
    const auto id = ports.addOutput ("Key out");
    show.getKeySender().setOutput (ports.openOutput (id));
    show.setLocked (true);

    playAndConfirm (set.h);
    show.getIntake().request (TransportCommand::fade, CommandSource::keys, show.getIntake().now() + 1000);
    EXPECT_TRUE (show.getTransport().isFading());
    show.getIntake().request (TransportCommand::panic, CommandSource::keys, show.getIntake().now() + 2000);
    EXPECT_EQ (show.getState(), Stopped);
    EXPECT_TRUE (show.isLocked());

    const auto sent = ports.output (id)->sent();

    for (int channel = 0; channel < 16; ++channel)
        for (const juce::uint8 controller : {123, 120})
        {
            const std::vector<juce::uint8> wanted{(juce::uint8) (0xB0 | channel), controller, 0};
            EXPECT_EQ (std::count_if (sent.begin(), sent.end(), [&] (const auto& s) { return s.bytes == wanted; }), 1)
                << "controller " << (int) controller << " on channel " << channel + 1;
        }
}

namespace
{
// The player locked for the stage, with a pedal that learned the fade and the panic and OSC on
// the loopback.
struct StageFade : RemoteStage
{
    StageFade()
        : RemoteStage (3, false)
    {
    }

    void learn (TransportCommand command, int note)
    {
        auto& monitor = h.app().getMidiRemote().getRemoteMonitor();
        ASSERT_TRUE (monitor.beginLearning (command));
        now += 200;
        h.midi().sendToInput ("Pedal", juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
        now += 200;
        h.midi().sendToInput ("Pedal", juce::MidiMessage::noteOff (1, note));
        h.midi().flush();
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return monitor.getLearning() == RemoteMonitor::Learning::learned; }));
        now += 1000;
    }

    // Plays, then fades and panics through `source`: each acts through the show's one intake.
    void fadeThenPanic (const std::function<void (TransportCommand)>& source)
    {
        now += 1200;
        show.perform (TransportCommand::play);
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing; }));
        now += 1200;
        source (TransportCommand::fade);
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getTransport().isFading(); }));
        ASSERT_EQ (show.getIntake().lastActed()->command, TransportCommand::fade);
        now += 1200;
        source (TransportCommand::panic);
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Stopped; }));
        EXPECT_EQ (show.getIntake().lastActed()->command, TransportCommand::panic);
        EXPECT_FALSE (show.getTransport().isFading());
    }

    OscClient client;
};
} // namespace

TEST_F (StageFade, KeysOscAndALearnedPedalFadeAndPanicTheLockedShow)
{
    learn (TransportCommand::fade, 60);
    learn (TransportCommand::panic, 61);
    show.setLocked (true);
    const auto port = h.app().getOscServer().getPort();

    fadeThenPanic (
        [&] (TransportCommand c)
        {
            EXPECT_TRUE (input->key (c == TransportCommand::fade ? MainContentComponent::fadeKey()
                                                                 : MainContentComponent::panicKey()));
        });
    EXPECT_EQ (show.getIntake().lastActed()->source, CommandSource::keys);

    fadeThenPanic ([&] (TransportCommand c)
                   { client.send (port, c == TransportCommand::fade ? "/lumora/fade" : "/lumora/panic"); });
    EXPECT_EQ (show.getIntake().lastActed()->source, CommandSource::osc);

    fadeThenPanic (
        [&] (TransportCommand c)
        {
            h.midi().sendToInput (
                "Pedal", juce::MidiMessage::noteOn (1, c == TransportCommand::fade ? 60 : 61, (juce::uint8) 100));
            h.midi().flush();
        });
    EXPECT_EQ (show.getIntake().lastActed()->source, CommandSource::midiRemote);
    EXPECT_TRUE (show.isLocked());
}

// The fade's time comes from fade.xml at the start (kept within 0.5 to 20 s), is chosen in the
// list's menu, ticked there, and written back; the locked show refuses a new one.
TEST (FadeTime, ComesFromFadeXmlIsChosenInTheListsMenuAndKept)
{
    AppHarness h ({}, false);
    const auto file = SettingsFolder::file ("fade.xml");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("<fade seconds=\"60\"/>"));
    h.initialise();
    auto& show = h.show();
    auto& panel = h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    EXPECT_EQ (show.getSettings().getFadeSeconds(), ShowSettings::maxFadeSeconds);

    panel.performMenuItem (PlaylistPanel::fadeTimeFirst + 5);
    EXPECT_EQ (show.getSettings().getFadeSeconds(), 0.5);
    EXPECT_EQ (SettingsFolder::fadeSeconds(), 0.5);

    const auto ticked = [&]
    {
        const auto menu = panel.createSetListMenu();
        std::vector<int> items;

        for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
            if (item.getItem().isTicked && item.getItem().itemID > PlaylistPanel::fadeTimeFirst)
                items.push_back (item.getItem().itemID - PlaylistPanel::fadeTimeFirst);

        return items;
    };
    EXPECT_EQ (ticked(), std::vector<int>{5});

    show.setLocked (true);
    panel.performMenuItem (PlaylistPanel::fadeTimeFirst + 100);
    EXPECT_EQ (show.getSettings().getFadeSeconds(), 0.5);
    EXPECT_TRUE (file.loadFileAsString().contains ("seconds=\"0.5\""));
}

// A play right after a panic given while nothing played (paused, or stopped) is heard at the
// song's own level: the cut the audio thread had not taken yet belongs to what played before.
TEST (Panic, APlayRightAfterAPanicWhileNothingPlayedIsHeardAtItsOwnLevel)
{
    for (const auto paused : {true, false})
    {
        SCOPED_TRACE (paused ? "paused" : "stopped");
        LevelSet set (256, 5.0);

        if (paused)
        {
            playAndConfirm (set.h);
            renderAndPump (set.h, 4);
            set.show.perform (TransportCommand::pause);
            renderAndPump (set.h, 2);
        }

        set.show.perform (TransportCommand::panic);
        set.show.perform (TransportCommand::play);
        renderAndPump (set.h, 6);
        EXPECT_EQ (set.show.getState(), Playing);
        EXPECT_EQ (set.h.audio().sample (0, set.frames() - 1), level);
    }
}
