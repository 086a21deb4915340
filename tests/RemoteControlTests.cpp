#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "TestHelpers.h"
#include "midi/MidiIncomingMessageCallback.h"

TEST (RemoteControl, DebounceGateCountsOnlyTransportControllersFromTheLastAcceptedOne)
{
    AppHarness h;
    LU_MidiInput input;
    juce::int64 now = 0;
    input.setClock ([&] { return now; });

    // What becomes of a message: a transport controller is accepted or dropped by the gate; any
    // other controller passes (traced and received) without touching the gate; other messages
    // are ignored without a trace.
    enum Outcome
    {
        accepted,
        dropped,
        passes,
        ignored
    };

    struct Step
    {
        juce::int64 time;
        juce::MidiMessage message;
        Outcome outcome;
    };

    const Step steps[] = {
        { 1000000, cc (111, 0), accepted },                                    // the first is always accepted
        { 1000050, cc (111, 1), dropped },                                     // 50 ms: dropped
        { 1000051, cc (112, 2), accepted },                                    // 51 ms, whatever the number
        { 1000052, cc (7, 90), passes },                                       // an expression pedal...
        { 1000060, cc (116, 3), passes },                                      // ...or a spare number
        { 1000080, cc (113, 3), dropped },                                     // still gated from 1000051
        { 1000101, cc (115, 4), dropped },                                     // 50 ms after the last accepted
        { 1000101, cc (110, 5), passes },
        { 1000102, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), ignored },
        { 1000103, juce::MidiMessage::programChange (1, 5), ignored },
        { 1000102, cc (114, 6), accepted },                                    // 51 ms after 1000051
        { 1000103, cc (1, 7), passes },                                        // right after an accepted one
        { 1000110, cc (0, 8), passes },
        { 1000153, cc (115, 9), accepted },
    };

    for (const auto& step : steps)
    {
        const auto lastBefore = input.lastMessageTime;
        now = step.time;
        h.clearTrace();
        input.handleIncomingMidiMessage (nullptr, step.message);
        SCOPED_TRACE (step.time);

        // Exactly the lines of this message: its times, then its numbers when it gets through.
        std::vector<std::string> expected;
        if (step.outcome != ignored)
            expected.push_back (("TIME " + juce::String (now) + " Last " + juce::String (lastBefore) + " diff "
                                 + juce::String (now - lastBefore)).toStdString());
        if (step.outcome == accepted || step.outcome == passes)
            expected.push_back ("Midi Rcvd: " + std::to_string (step.message.getControllerNumber()) + " "
                                + std::to_string (step.message.getControllerValue()));

        EXPECT_EQ (h.traceLines(), expected);
        EXPECT_EQ (input.lastMessageTime, step.outcome == accepted ? now : lastBefore);
    }
}

// The gate's clock is a monotonic one (milliseconds since the system started), not the wall
// clock, which NTP or a user can set back and which would then close the gate until it caught up.
TEST (RemoteControl, TheGateRunsOnTheMonotonicClock)
{
    AppHarness h;
    LU_MidiInput input;
    h.clearTrace();

    const auto steadyMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds> (
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const auto before = steadyMs();
    input.handleIncomingMidiMessage (nullptr, cc (115));
    const auto after = steadyMs();

    ASSERT_FALSE (h.traceLines().empty());
    const auto line = juce::String (h.traceLines().front());
    ASSERT_TRUE (line.startsWith ("TIME ")) << line;
    const auto now = line.fromFirstOccurrenceOf ("TIME ", false, false)
                         .upToFirstOccurrenceOf (" ", false, false)
                         .getLargeIntValue();
    EXPECT_GE (now, before);
    EXPECT_LE (now, after);
    EXPECT_EQ (input.lastMessageTime, now);
}

TEST (RemoteControl, ControllersDriveTheFiveCommandsOnAnyChannel)
{
    TestAudioFiles::Folder folder;
    AppHarness h ({}, false);
    h.midi().addInput ("Pads");
    h.initialise();
    AppHarness::pump (20);
    auto& app = h.show();
    for (int t = 1; t <= 3; ++t)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100));

    h.app().selectMidiInput (0);

    // Each press waits out the 50 ms gate, as a musician's presses do.
    const auto press = [&] (int number, int channel) {
        h.midi().sendToInput ("Pads", cc (number, 64, channel));
        h.midi().flush();
        AppHarness::pump (60);
    };

    // A play acts at once and starts once the engine's opener has the song.
    press (115, 1);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Playing; }, (int) timeLimitMs (3000)));
    press (113, 16);
    EXPECT_EQ (app.currentIndex, 1);
    press (112, 5);
    EXPECT_EQ (app.currentIndex, 0);
    h.audio().renderBlocks (4);
    press (111, 2);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Playing; }, (int) timeLimitMs (3000)));
    EXPECT_EQ (app.getTransportSource().getNextReadPosition(), 0);
    press (114, 3);
    EXPECT_EQ (app.getState(), Paused);
    press (116, 1);
    press (110, 1);
    press (1, 1);
    EXPECT_EQ (app.getState(), Paused);
    EXPECT_EQ (app.currentIndex, 0);

    // With the link off, messages are traced but run nothing; on again, the next one acts.
    app.setLink (false);
    press (115, 1);
    EXPECT_EQ (app.getState(), Paused);
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 115 64"), 2);
    app.setLink (true);
    press (115, 1);
    EXPECT_EQ (app.getState(), Playing);
}

TEST (RemoteControl, OnlyTheInputChosenLastDrivesTheTransport)
{
    AppHarness h ({}, false);
    h.midi().addInput ("A");
    h.midi().addInput ("B");
    h.initialise();
    AppHarness::pump (20);
    auto& app = h.show();

    // Start-up registered the callback for every enabled input, of which there are none.
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), -1);
    EXPECT_EQ (h.midi().registrationCount(), 1);

    h.app().selectMidiInput (0);
    h.app().selectMidiInput (1);
    EXPECT_EQ (h.midi().registrationCount(), 1);
    EXPECT_TRUE (h.midi().isInputEnabled (h.midi().getInputDevices()[0].identifier)); // A stays open
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), 1);

    h.clearTrace();
    h.midi().sendToInput ("A", cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 0);
    h.midi().sendToInput ("B", cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 1);

    // The list changes before the next choice: the registration made for B still goes.
    h.midi().removeInput ("A");
    h.midi().addInput ("C");
    h.app().selectMidiInput (1); // now C
    EXPECT_EQ (h.midi().registrationCount(), 1);

    juce::Thread::sleep (60);
    h.clearTrace();
    h.midi().sendToInput ("B", cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 0);
    h.midi().sendToInput ("C", cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 1);

    // Outside the list: the callback goes to every enabled input.
    h.app().selectMidiInput (7);
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), 7);
    juce::Thread::sleep (60);
    h.clearTrace();
    h.midi().sendToInput ("B", cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 1);
}

TEST (RemoteControl, MessagesArrivingAroundShutdownTouchNothingGone)
{
    TestAudioFiles::Folder folder;
    auto h = std::make_unique<AppHarness> (VirtualAudioBackend::Config {}, false);
    h->midi().addInput ("Pads");
    h->initialise();
    h->app().selectMidiInput (0);

    // Keep the input busy while the application shuts down and is destroyed.
    auto& midi = h->midi();
    for (int i = 0; i < 200; ++i)
        midi.sendToInput ("Pads", cc (115));
    h->shutdown();
    juce::WeakReference<Show> show (&h->show());
    (new MidiIncomingMessageCallback (115, show))->post();
    h.reset();

    // A command posted after the application has gone is delivered and does nothing.
    (new MidiIncomingMessageCallback (115, show))->post();
    AppHarness::pump (50);
    EXPECT_EQ (LumoraZEVApplication::getApp(), nullptr);
}

// An expression pedal on the same input as the transport pedal sends controller 7 every 10 ms
// while the musician presses next and previous 60 ms apart: every press acts. The gate's clock is
// set by the test, so the times are exactly those of a musician's feet on a busy machine.
TEST (RemoteControl, AnExpressionPedalFloodLetsEveryTransportPressThrough)
{
    TestAudioFiles::Folder folder;
    AppHarness h ({}, false);
    h.midi().addInput ("Pedalboard");
    h.initialise();
    AppHarness::pump (20);
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 4410));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 4410));
    h.app().selectMidiInput (0);

    std::atomic<juce::int64> now { 5000000 };
    h.app().getMidiRemote().getRemoteControl().setClock ([&] { return now.load(); });

    const auto send = [&] (juce::int64 at, const juce::MidiMessage& message) {
        now = at;
        h.midi().sendToInput ("Pedalboard", message);
        h.midi().flush();
    };

    h.clearTrace();
    int presses = 0, swells = 0;
    const juce::int64 start = now;

    for (juce::int64 t = 0; t < 1200; t += 10)
    {
        send (start + t, cc (7, static_cast<int> (t / 10) % 128));
        ++swells;

        // Presses at 5, 65, 125 ... ms: between two swell messages, 60 ms apart.
        if (t % 60 == 0)
        {
            const auto expectedIndex = presses % 2 == 0 ? 1 : 0;
            send (start + t + 5, cc (presses % 2 == 0 ? 113 : 112));
            ++presses;
            ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.currentIndex == expectedIndex; }, 1000))
                << "press " << presses << " at " << t + 5 << " ms did not act";
        }
    }

    EXPECT_EQ (presses, 20);
    int received = 0;
    for (const auto& line : h.traceLines())
        received += line.rfind ("Midi Rcvd: 7 ", 0) == 0 ? 1 : 0;
    EXPECT_EQ (received, swells);
}
