#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "midi/MidiIncomingMessageCallback.h"

namespace
{
juce::MidiMessage cc (int number, int value = 127, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}
} // namespace

TEST (RemoteControl, DebounceGateMeasuresFromTheLastAcceptedMessage)
{
    AppHarness h;
    LU_MidiInput input;
    juce::int64 now = 0;
    input.setClock ([&] { return now; });

    struct Step
    {
        juce::int64 time;
        juce::MidiMessage message;
        bool accepted;
    };

    const Step steps[] = {
        { 1000000, cc (116, 0), true },                              // the first is always accepted
        { 1000050, cc (116, 1), false },                             // 50 ms: dropped
        { 1000051, cc (116, 2), true },                              // 51 ms after the last accepted
        { 1000080, cc (116, 3), false },
        { 1000101, cc (116, 4), false },                             // 50 ms after the last accepted
        { 1000102, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), false }, // not a controller
        { 1000103, juce::MidiMessage::programChange (1, 5), false },
        { 999000, cc (116, 5), false },                              // the clock set back
        { 1000090, cc (116, 6), false },
        { 1000102, cc (116, 7), true },                              // past the last accepted by 51
    };

    h.clearTrace();
    int expectedTimeLines = 0, expectedAccepted = 0;

    for (const auto& step : steps)
    {
        const auto lastBefore = input.lastMessageTime;
        now = step.time;
        input.handleIncomingMidiMessage (nullptr, step.message);

        if (step.message.isController())
        {
            ++expectedTimeLines;
            EXPECT_EQ (h.countTrace (("TIME " + juce::String (now) + " Last " + juce::String (lastBefore) + " diff "
                                      + juce::String (now - lastBefore)).toStdString()), 1);
        }

        expectedAccepted += step.accepted ? 1 : 0;
        EXPECT_EQ (input.lastMessageTime, step.accepted ? now : lastBefore) << step.time;

        if (step.message.isController())
        {
            EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 " + std::to_string (step.message.getControllerValue())),
                       step.accepted ? 1 : 0) << step.time;
        }
    }

    int timeLines = 0;
    for (const auto& line : h.traceLines())
        timeLines += line.rfind ("TIME ", 0) == 0 ? 1 : 0;
    EXPECT_EQ (timeLines, expectedTimeLines);
    int received = 0;
    for (const auto& line : h.traceLines())
        received += line.rfind ("Midi Rcvd: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ (received, expectedAccepted);
}

TEST (RemoteControl, ControllersDriveTheFiveCommandsOnAnyChannel)
{
    TestAudioFiles::Folder folder;
    AppHarness h ({}, false);
    h.midi().addInput ("Pads");
    h.initialise();
    AppHarness::pump (20);
    auto& app = h.app();
    for (int t = 1; t <= 3; ++t)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100));

    app.selectMidiInput (0);

    // Each press waits out the 50 ms gate, as a musician's presses do.
    const auto press = [&] (int number, int channel) {
        h.midi().sendToInput ("Pads", cc (number, 64, channel));
        h.midi().flush();
        AppHarness::pump (60);
    };

    press (115, 1);
    EXPECT_EQ (app.getState(), Playing);
    press (113, 16);
    EXPECT_EQ (app.currentIndex, 1);
    press (112, 5);
    EXPECT_EQ (app.currentIndex, 0);
    h.audio().renderBlocks (4);
    press (111, 2);
    EXPECT_EQ (app.getState(), Playing);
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
    auto& app = h.app();

    // Start-up registered the callback for every enabled input, of which there are none.
    EXPECT_EQ (app.currentMidiInputIndex, -1);
    EXPECT_EQ (h.midi().registrationCount(), 1);

    app.selectMidiInput (0);
    app.selectMidiInput (1);
    EXPECT_EQ (h.midi().registrationCount(), 1);
    EXPECT_TRUE (h.midi().isInputEnabled (h.midi().getInputDevices()[0].identifier)); // A stays open
    EXPECT_EQ (app.currentMidiInputIndex, 1);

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
    app.selectMidiInput (1); // now C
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
    app.selectMidiInput (7);
    EXPECT_EQ (app.currentMidiInputIndex, 7);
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
    (new MidiIncomingMessageCallback (115))->post();
    h.reset();

    // A command posted after the application has gone is delivered and does nothing.
    (new MidiIncomingMessageCallback (115))->post();
    AppHarness::pump (50);
    EXPECT_EQ (LumoraZEVApplication::getApp(), nullptr);
}
