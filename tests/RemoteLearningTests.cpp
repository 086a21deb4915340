#include <gtest/gtest.h>

#include <atomic>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "ui/RemoteControlPanel.h"

namespace
{
using Outcome = RemoteEventRing::Outcome;

// Counts the song steps the show takes (each previous or next brings its row into view once).
struct StepCount : Show::Listener
{
    explicit StepCount (Show& s) : show (s) { show.addListener (this); }
    ~StepCount() override { show.removeListener (this); }
    void showChanged (int) override {}
    void revealRow (int) override { ++steps; }

    Show& show;
    int steps = 0;
};

// The player with two songs, a pedal on its MIDI input, and one clock for the pedal's gate,
// set by the test.
struct LearnedPedal : ::testing::Test
{
    LearnedPedal()
    {
        h.midi().addInput ("Pedal");
        h.show().getIntake().setClock ([this] { return now.load(); });
        h.initialise();
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 4410));
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 4410));
        h.app().selectMidiInput (0);
    }

    RemoteMapping& mapping() { return h.app().getMidiRemote().getRemoteMapping(); }
    RemoteMonitor& monitor() { return h.app().getMidiRemote().getRemoteMonitor(); }

    void send (const juce::MidiMessage& message)
    {
        h.midi().sendToInput ("Pedal", message);
        h.midi().flush();
    }

    // Learns `command` from `messages`, 200 ms apart, then lets the watch pass.
    ::testing::AssertionResult learn (TransportCommand command, const std::vector<juce::MidiMessage>& messages)
    {
        if (! monitor().beginLearning (command))
            return ::testing::AssertionFailure() << "learning refused";

        for (const auto& message : messages)
        {
            now += 200;
            send (message);
        }

        now += RemoteLearner::watchMs + 100;

        if (! AppHarness::waitUntil ([this] { return monitor().getLearning() != RemoteMonitor::Learning::inProgress; }))
            return ::testing::AssertionFailure() << "still learning";

        if (monitor().getLearning() != RemoteMonitor::Learning::learned)
            return ::testing::AssertionFailure() << "not learned";

        now += 1000;
        return ::testing::AssertionSuccess();
    }

    // The steps taken once every posted command has arrived (`expected` of them, at most).
    int stepsAfterPump (StepCount& count, int expected)
    {
        AppHarness::waitUntil ([&] { return count.steps >= expected; }, static_cast<int> (timeLimitMs (10000)));
        AppHarness::pump (100);
        return count.steps;
    }

    TestAudioFiles::Folder folder;
    AppHarness h { {}, false };
    std::atomic<juce::int64> now { 1000000 };
};

juce::File triggersFileOf (Harness& h)
{
    return h.homeFolder().getChildFile ("CONFIG_HOME").getChildFile ("lumora-trova").getChildFile ("remote-triggers.xml");
}
} // namespace

// Every kind of pedal, learned for "next song", then pressed 1,000 times, each press held 20 to
// 800 ms and 40 to 400 ms apart: exactly 1,000 steps, a momentary pedal's releases run nothing.
// A momentary pedal on the standard controller 113 before anything is learned acts on its
// release too whenever it was held past the gate: as the player always did.
TEST_F (LearnedPedal, EveryKindOfPedalActsOncePerPress)
{
    struct Kind
    {
        const char* what;
        bool learned, momentary;
        std::function<juce::MidiMessage (int press)> press, release; // no release: one message per press
    };

    using M = juce::MidiMessage;
    const Kind kinds[] = {
        { "momentary controller 127/0", true, true, [] (int) { return cc (64, 127, 2); },
          [] (int) { return cc (64, 0, 2); } },
        { "latching controller, 127 at every press", true, false, [] (int) { return cc (80, 127, 3); }, nullptr },
        { "note on, note off (or on at velocity 0)", true, true, [] (int) { return M::noteOn (4, 60, (juce::uint8) 100); },
          [] (int p) { return p % 2 == 0 ? M::noteOff (4, 60) : M::noteOn (4, 60, (juce::uint8) 0); } },
        { "program change", true, false, [] (int) { return M::programChange (5, 7); }, nullptr },
        { "MIDI Start", true, false, [] (int) { return M::midiStart(); }, nullptr },
        { "standard controller 113, momentary, not learned", false, true, [] (int) { return cc (113, 127, 1); },
          [] (int) { return cc (113, 0, 1); } },
    };

    juce::Random random (11);

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.what);
        mapping().backToStandard();

        if (kind.learned)
        {
            // A latching controller is learned from its press given twice.
            std::vector<juce::MidiMessage> learning { kind.press (0) };
            if (kind.release != nullptr)
                learning.push_back (kind.release (0));
            else if (kind.press (0).isController())
                learning.push_back (kind.press (1));
            ASSERT_TRUE (learn (TransportCommand::nextTrack, learning));
            ASSERT_EQ (mapping().triggersOf (TransportCommand::nextTrack).size(), 2u);
            EXPECT_EQ (mapping().triggersOf (TransportCommand::nextTrack).back().momentary, kind.momentary);
        }

        StepCount count (h.show());
        int expected = 0;
        juce::int64 lastStep = 0;

        // Without a learned pedal the release is one more press, let through past the gate.
        const auto sendAndCount = [&] (const juce::MidiMessage& message, bool acts) {
            send (message);
            if (acts && (kind.learned || now - lastStep > CommandGate::intervalMs))
            {
                ++expected;
                lastStep = now;
            }
        };

        for (int p = 0; p < 1000; ++p)
        {
            const auto hold = random.nextInt ({ 20, 801 });
            now += random.nextInt ({ 40, 401 });
            sendAndCount (kind.press (p), true);
            now += hold;

            if (kind.release != nullptr)
                sendAndCount (kind.release (p), ! kind.learned);
        }

        if (kind.learned)
            EXPECT_EQ (expected, 1000);
        else
            EXPECT_GT (expected, 1500) << "few holds were longer than the gate";

        EXPECT_EQ (stepsAfterPump (count, expected), expected);
    }
}

// An expression pedal rocked while Learn waits teaches nothing; the footswitch pressed then,
// and held 3 s, is learned as momentary on its late release, and then steps once for each
// press however long it is held.
TEST_F (LearnedPedal, AMovingPedalIsIgnoredAndALongHeldPressIsMomentary)
{
    ASSERT_TRUE (monitor().beginLearning (TransportCommand::nextTrack));

    for (int value = 10; value <= 50; value += 10)
    {
        now += 30;
        send (cc (11, value, 1));
    }

    now += 100;
    send (cc (64, 127, 1));
    now += 3000;
    AppHarness::pump (100);
    EXPECT_EQ (monitor().getLearning(), RemoteMonitor::Learning::inProgress);
    send (cc (11, 60, 1));
    send (cc (64, 0, 1));
    ASSERT_TRUE (AppHarness::waitUntil ([this] { return monitor().getLearning() != RemoteMonitor::Learning::inProgress; }));
    ASSERT_EQ (monitor().getLearning(), RemoteMonitor::Learning::learned);
    ASSERT_EQ (mapping().triggersOf (TransportCommand::nextTrack).size(), 2u);
    EXPECT_EQ (mapping().triggersOf (TransportCommand::nextTrack).back().describe(),
               "Controller 64, channel 1, press and release");

    StepCount count (h.show());

    for (int p = 0; p < 20; ++p)
    {
        now += 500;
        send (cc (64, 127, 1));
        now += 2000;
        send (cc (64, 0, 1));
    }

    EXPECT_EQ (stepsAfterPump (count, 20), 20);
}

// Learned triggers, a cleared one and a lock: what the musician set is kept for the next start,
// and "back to controllers 111-115" gives the standard mapping back, for the start after too.
TEST_F (LearnedPedal, LearnedTriggersAreKeptForTheNextStart)
{
    ASSERT_TRUE (learn (TransportCommand::nextTrack, { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90),
                                                       juce::MidiMessage::noteOff (1, 62) }));
    ASSERT_TRUE (learn (TransportCommand::play, { juce::MidiMessage::programChange (1, 3) }));
    // The same pedal learned for another command moves there.
    ASSERT_TRUE (learn (TransportCommand::previousTrack, { juce::MidiMessage::programChange (1, 3) }));
    EXPECT_EQ (mapping().triggersOf (TransportCommand::play).size(), 1u);
    ASSERT_TRUE (mapping().clear (TransportCommand::nextTrack, 0)); // the standard controller 113

    // While the mapping may not change, nothing changes it.
    mapping().editable = [] { return false; };
    EXPECT_FALSE (monitor().beginLearning (TransportCommand::pause));
    EXPECT_FALSE (mapping().clear (TransportCommand::play, 0));
    EXPECT_FALSE (mapping().backToStandard());
    mapping().editable = nullptr;

    const auto describeAll = [] (RemoteMapping& m) {
        juce::StringArray lines;
        for (const auto command : RemoteMapping::commands)
            for (const auto& trigger : m.triggersOf (command))
                lines.add (RemoteMapping::nameOf (command) + ": " + trigger.describe());
        return lines.joinIntoString ("\n");
    };

    const auto learned = describeAll (mapping());
    EXPECT_EQ (learned, "Back to start: Controller 111, any channel, any value\n"
                        "Previous song: Controller 112, any channel, any value\n"
                        "Previous song: Program 3, channel 1\n"
                        "Next song: Note D3, channel 1, press and release\n"
                        "Pause: Controller 114, any channel, any value\n"
                        "Play: Controller 115, any channel, any value");
    const auto saved = triggersFileOf (h).loadFileAsString();
    h.shutdown();

    const auto startWith = [] (AppHarness& next, const juce::String& file) {
        triggersFileOf (next).getParentDirectory().createDirectory();
        triggersFileOf (next).replaceWithText (file);
        next.midi().addInput ("Pedal");
        next.initialise();
        next.app().selectMidiInput (0);
    };

    AppHarness next ({}, false);
    startWith (next, saved);
    next.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 1, 4410));
    next.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("d.wav"), 2, 4410));
    auto& remote = next.app().getMidiRemote();
    EXPECT_EQ (describeAll (remote.getRemoteMapping()), learned);

    // The restored note steps on; the cleared controller 113 runs nothing any more.
    next.midi().sendToInput ("Pedal", cc (113));
    next.midi().flush();
    AppHarness::pump (100);
    EXPECT_EQ (next.show().currentIndex, 0);
    next.midi().sendToInput ("Pedal", juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return next.show().currentIndex == 1; }));

    ASSERT_TRUE (remote.getRemoteMapping().backToStandard());
    EXPECT_TRUE (remote.getRemoteMapping().isStandard());
    const auto standard = triggersFileOf (next).loadFileAsString();
    next.shutdown();

    AppHarness third ({}, false);
    startWith (third, standard);
    EXPECT_TRUE (third.app().getMidiRemote().getRemoteMapping().isStandard());
}

// The learner alone, fed messages with their times: what each pedal's first messages teach.
TEST (RemoteLearner, TellsMomentaryFromLatchingPedals)
{
    using M = juce::MidiMessage;

    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::int64, M>> messages; // time from the start, message
        juce::int64 tickAt;                                // then the time is told
        std::optional<juce::String> learned;               // none: still learning
    };

    const Case cases[] = {
        { "controller released", { { 0, cc (64, 127, 2) }, { 300, cc (64, 0, 2) } }, 1501,
          juce::String ("Controller 64, channel 2, press and release") },
        { "...judged once the watch is over", { { 0, cc (64, 127, 2) }, { 300, cc (64, 0, 2) } }, 1500, std::nullopt },
        { "controller pressed low, released high", { { 0, cc (64, 0, 2) }, { 300, cc (64, 127, 2) } }, 1501,
          juce::String ("Controller 64, channel 2, press and release") },
        { "controller held: waits for its release", { { 0, cc (64, 127, 2) } }, 60000, std::nullopt },
        { "released after 5 s", { { 0, cc (64, 127, 2) }, { 5000, cc (64, 0, 2) } }, 5000,
          juce::String ("Controller 64, channel 2, press and release") },
        { "pressed again", { { 0, cc (64, 127, 2) }, { 400, cc (64, 127, 2) } }, 1501,
          juce::String ("Controller 64, channel 2, every message") },
        { "pressed again after the watch", { { 0, cc (64, 127, 2) }, { 3000, cc (64, 127, 2) } }, 3000,
          juce::String ("Controller 64, channel 2, every message") },
        { "pressed, released, pressed: two values", { { 0, cc (64, 127, 2) }, { 300, cc (64, 0, 2) }, { 600, cc (64, 127, 2) } },
          1501, juce::String ("Controller 64, channel 2, press and release") },
        { "a fader moving across 64 teaches nothing",
          { { 0, cc (7, 60, 1) }, { 30, cc (7, 70, 1) }, { 60, cc (7, 80, 1) }, { 2000, cc (7, 20, 1) } }, 4000,
          std::nullopt },
        { "an expression pedal moving, then the pedal",
          { { 0, cc (11, 10, 1) }, { 40, cc (11, 20, 1) }, { 80, cc (11, 30, 1) }, { 200, cc (64, 127, 1) },
            { 300, cc (11, 40, 1) }, { 2500, cc (64, 0, 1) }, { 2600, cc (11, 50, 1) } },
          2600, juce::String ("Controller 64, channel 1, press and release") },
        { "another controller meanwhile", { { 0, cc (64, 127, 2) }, { 100, cc (65, 0, 2) }, { 200, cc (64, 0, 3) } }, 200,
          std::nullopt },
        { "note with velocity 0 as its release",
          { { 0, M::noteOff (1, 50) }, { 5, M::noteOn (1, 60, (juce::uint8) 100) }, { 90, M::noteOn (1, 60, (juce::uint8) 0) } },
          90, juce::String ("Note C3, channel 1, press and release") },
        { "program change at once", { { 0, M::programChange (16, 9) } }, 0, juce::String ("Program 9, channel 16") },
        { "clock and aftertouch teach nothing, Continue does",
          { { 0, M::midiClock() }, { 1, M::channelPressureChange (1, 5) }, { 2, M::midiContinue() } }, 2,
          juce::String ("MIDI Continue") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RemoteLearner learner;
        learner.begin (TransportCommand::nextTrack);

        for (const auto& [time, message] : c.messages)
        {
            RemoteEventRing::Event event;
            event.timeMs = 5000 + time;
            event.status = message.getRawData()[0];
            event.data1 = message.getRawDataSize() > 1 ? message.getRawData()[1] : 0;
            event.data2 = message.getRawDataSize() > 2 ? message.getRawData()[2] : 0;
            learner.take (event);
        }

        learner.tick (5000 + c.tickAt);
        EXPECT_EQ (learner.getState() == RemoteLearner::State::learned, c.learned.has_value());

        if (c.learned.has_value() && learner.result().has_value())
            EXPECT_EQ (learner.result()->describe(), *c.learned);
    }
}

// The monitor keeps the last messages with what each did; paused, it keeps what it showed; the
// input writes however long nobody reads, and the newest messages are the ones kept.
TEST_F (LearnedPedal, TheMonitorSaysWhatEachMessageDid)
{
    ASSERT_TRUE (learn (TransportCommand::pause, { cc (64, 127, 1), cc (64, 0, 1) }));
    monitor().startWatching();
    monitor().update();
    const auto before = monitor().getHistory().size();

    struct Step
    {
        juce::int64 after;
        juce::MidiMessage message;
        Outcome outcome;
        TransportCommand command;
    };

    const Step steps[] = {
        { 100, cc (113, 127, 9), Outcome::acted, TransportCommand::nextTrack },
        { 30, cc (112, 127, 9), Outcome::dropped, TransportCommand::previousTrack },
        { 100, cc (64, 127, 1), Outcome::acted, TransportCommand::pause },
        { 300, cc (64, 0, 1), Outcome::releaseIgnored, TransportCommand::pause },
        { 10, cc (7, 90, 1), Outcome::noCommand, {} },
        { 10, juce::MidiMessage::midiClock(), Outcome::noCommand, {} }, // not kept
        { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), Outcome::noCommand, {} },
    };

    for (const auto& step : steps)
    {
        now += step.after;
        send (step.message);
    }

    monitor().update();
    const auto& history = monitor().getHistory();
    ASSERT_EQ (history.size(), before + 6);

    for (size_t i = 0, kept = before; i < std::size (steps); ++i)
    {
        if (steps[i].message.getRawData()[0] == 0xf8)
            continue;

        SCOPED_TRACE (i);
        const auto& event = history[kept++].event;
        EXPECT_EQ (event.status, steps[i].message.getRawData()[0]);
        EXPECT_EQ (event.outcome, steps[i].outcome);
        if (steps[i].outcome == Outcome::acted || steps[i].outcome == Outcome::dropped)
            EXPECT_EQ (event.command, steps[i].command);
    }

    EXPECT_EQ (RemoteMonitor::outcomeOf (history[before + 1].event), "Previous song: dropped by the gate");
    EXPECT_EQ (RemoteMonitor::typeOf (history.back().event), "Note on");

    // Paused, the list stays as it was.
    monitor().setPaused (true);
    send (cc (7, 1));
    monitor().update();
    EXPECT_EQ (monitor().getHistory().back().event.data1, 60);
    monitor().setPaused (false);
    monitor().stopWatching();

    // Nobody reads: the ring goes round, and the newest hundred are there when someone does.
    for (int i = 0; i < 300; ++i)
        send (cc (7, i % 128));

    monitor().startWatching();
    const auto& last = monitor().getHistory();
    ASSERT_EQ (last.size(), RemoteMonitor::historySize);
    EXPECT_EQ (last.back().event.data2, 299 % 128);
    EXPECT_EQ (last.front().event.data2, 200 % 128);
    EXPECT_GT (monitor().getMissed(), 0u);
    monitor().stopWatching();
}

// The panel from the set list's menu: Learn on "Next song", a press on the pedal, and the row
// shows the pedal; the pedal then runs the command, and the monitor lists what came in.
TEST_F (LearnedPedal, ThePanelLearnsAPedal)
{
    paintWindowNow (h);
    auto& playlist = h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    playlist.performMenuItem (PlaylistPanel::remoteControl);
    AppHarness::pump (100);

    const auto findDialog = [] {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (d->getName() == RemoteControlPanel::title)
                    return d;
        return static_cast<juce::DialogWindow*> (nullptr);
    };

    auto* dialog = findDialog();
    ASSERT_NE (dialog, nullptr);
    auto* panel = dynamic_cast<RemoteControlPanel*> (dialog->getContentComponent());
    ASSERT_NE (panel, nullptr);
    auto& next = panel->rowOf (TransportCommand::nextTrack);
    EXPECT_EQ (next.triggers.getText(), "Controller 113, any channel, any value");

    WindowInput input (*dialog);
    input.click (next.learn, { 10, 10 });
    EXPECT_EQ (next.learn.getButtonText(), "Cancel");
    EXPECT_TRUE (panel->status.getText().startsWith ("Press the pedal for Next song"));

    now += 100;
    send (cc (85, 127, 6));
    now += 150;
    send (cc (85, 0, 6));
    // A controller is judged once its watch is over.
    AppHarness::pump (100);
    EXPECT_FALSE (next.triggers.getText().contains ("; "));
    now += RemoteLearner::watchMs;
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return next.triggers.getText().contains ("; "); }));
    EXPECT_EQ (next.triggers.getText(),
               "Controller 113, any channel, any value; Controller 85, channel 6, press and release");
    EXPECT_EQ (next.learn.getButtonText(), "Learn");
    EXPECT_TRUE (panel->standardButton.isEnabled());
    const auto lastLine = [&] { return panel->messageText (panel->messages.getModel()->getNumRows() - 1); };
    EXPECT_TRUE (lastLine().endsWith ("ch 6  Control change  85  0  ->  taken for learning")) << lastLine();

    now += 500;
    send (cc (85, 127, 6));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return h.show().currentIndex == 1; }));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return lastLine().endsWith ("->  Next song"); })) << lastLine();

    input.click (panel->standardButton, { 10, 10 });
    EXPECT_EQ (next.triggers.getText(), "Controller 113, any channel, any value");

    // Left open, the panel closes with the player, before the mapping it shows goes.
    h.shutdown();
    EXPECT_EQ (findDialog(), nullptr);
}
