#include <gtest/gtest.h>

#include "TestHelpers.h"

namespace
{
juce::MidiMessage cc (int number)
{
    return juce::MidiMessage::controllerEvent (1, number, 127);
}

double elapsedMs (double since)
{
    return juce::Time::getMillisecondCounterHiRes() - since;
}
} // namespace

TEST (StageFaults, AnAudioDeviceThatStopsDeliveringNeverHangsTheCommands)
{
    VirtualAudioBackend::Config realTime;
    realTime.pace = VirtualAudioBackend::Pace::realTime;
    TestAudioFiles::Folder folder;
    AppHarness h (realTime);
    auto& app = h.app();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 4));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100 * 4));
    playAndConfirm (h);
    AppHarness::pump (100);

    // The driver's thread leaves its loop and says nothing; the device still claims to run.
    h.audio().stallRenderThread();
    h.audio().reportError ("device gone");
    AppHarness::pump (300);

    struct Step
    {
        void (LumoraZEVApplication::*command)();
        TransportState settled;
    };

    const Step steps[] = { { &LumoraZEVApplication::pause, Paused },     { &LumoraZEVApplication::play, Playing },
                           { &LumoraZEVApplication::nextTrack, Playing }, { &LumoraZEVApplication::returnToStart, Playing },
                           { &LumoraZEVApplication::pause, Paused },     { &LumoraZEVApplication::returnToStart, Stopped } };

    for (const auto& step : steps)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        (app.*step.command)();
        EXPECT_LT (elapsedMs (started), timeLimitMs (50.0));
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == step.settled; }, 1000));
    }

    EXPECT_EQ (app.currentIndex, 1);
}

TEST (StageFaults, AChosenMidiInputThatDisappearsLeavesTheRestWorking)
{
    AppHarness h ({}, false);
    h.midi().addInput ("Pads");
    h.midi().addInput ("Keys");
    h.initialise();
    auto& app = h.app();
    app.selectMidiInput (0);

    h.midi().removeInput ("Pads");
    h.midi().sendToInput ("Pads", cc (115));
    h.midi().flush();
    AppHarness::pump (20);
    EXPECT_EQ (app.getState(), Stopped);

    // The list has shifted: position 0 is now "Keys", and choosing it works.
    app.selectMidiInput (0);
    h.clearTrace();
    h.midi().sendToInput ("Keys", cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 1);
    EXPECT_EQ (h.midi().registrationCount(), 1);
}

TEST (StageFaults, AControllerFloodIsTracedButRunsAtMostOneCommandPer50ms)
{
    TestAudioFiles::Folder folder;
    AppHarness h ({}, false);
    h.midi().addInput ("Chatter");
    h.initialise();
    auto& app = h.app();
    for (int t = 1; t <= 3; ++t)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100));
    app.selectMidiInput (0);
    paintWindowNow (h);
    h.clearTrace();

    // 10,000 controllers within about a second: next, previous, next, ...
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int commandsSeen = 0, lastIndex = app.currentIndex;
    double worstPumpMs = 0.0;

    for (int i = 0; i < 10000; ++i)
    {
        h.midi().sendToInput ("Chatter", cc (i % 2 == 0 ? 113 : 112));

        if (i % 100 == 99)
        {
            // The message thread keeps answering while the flood goes on.
            const auto before = juce::Time::getMillisecondCounterHiRes();
            AppHarness::pump (1);
            worstPumpMs = std::max (worstPumpMs, elapsedMs (before));
            juce::Thread::sleep (10);
        }

        if (app.currentIndex != lastIndex)
        {
            ++commandsSeen;
            lastIndex = app.currentIndex;
        }
    }

    h.midi().flush();
    AppHarness::pump (50);
    const auto seconds = elapsedMs (started) / 1000.0;

    int accepted = 0, timeLines = 0;
    for (const auto& line : h.traceLines())
    {
        accepted += line.rfind ("Midi Rcvd: ", 0) == 0 ? 1 : 0;
        timeLines += line.rfind ("TIME ", 0) == 0 ? 1 : 0;
    }

    EXPECT_EQ (timeLines, 10000);
    EXPECT_LE (accepted, static_cast<int> (seconds * 1000.0 / 50.0) + 1);
    EXPECT_GE (accepted, 1);
    EXPECT_LT (worstPumpMs, timeLimitMs (100.0));
    EXPECT_TRUE (juce::isPositiveAndBelow (app.currentIndex, app.tracks.size()));
}

TEST (StageFaults, AFileDeletedAfterItWasAddedIsRefusedAndTheSetGoesOnAfterIt)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.app();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000));
    const auto doomed = TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 3000);
    h.addTrack (doomed);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 3, 3000));
    doomed.deleteFile();

    playAndConfirm (h);
    renderAndPump (h, 16);

    // The loop reached the deleted song: it plays nothing and the state settles, truthfully.
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_EQ (app.getState(), Stopped);
    const auto at = h.audio().getFramesRecorded();
    renderAndPump (h, 4);
    EXPECT_TRUE (isSilent (h, at, h.audio().getFramesRecorded()));

    app.nextTrack();
    playAndConfirm (h);
    const auto from = h.audio().getFramesRecorded();
    h.audio().renderBlocks (2);
    EXPECT_TRUE (playsTrack (h, from, h.audio().getFramesRecorded(), 3, 0));
}

TEST (StageFaults, AFileTruncatedWhileItPlaysEndsAndTheSetGoesOn)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.app();
    const auto victim = TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 20000);
    h.addTrack (victim);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 20000));
    playAndConfirm (h);
    renderAndPump (h, 10);

    // Cut the file to its header and a few samples while the reader holds it open.
    {
        juce::FileOutputStream out (victim);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (200);
        out.truncate();
    }

    renderAndPump (h, 120);
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_EQ (app.getState(), Playing);
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (2);
    EXPECT_EQ (markAt (h, at).track, 2);
}
