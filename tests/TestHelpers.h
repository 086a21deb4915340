#pragma once

#include <gtest/gtest.h>

#include "harness/AppHarness.h"
#include "harness/ShowHarness.h"
#include "harness/TestAudioFiles.h"
#include "ui/MainContentComponent.h"

// A controller message as a MIDI controller sends it (value 127 on channel 1 unless given).
inline juce::MidiMessage cc (int number, int value = 127, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// The key message for A minor: controller 102, value 22, on channel 14.
inline const std::vector<juce::uint8> keyA_Minor { 0xBD, 0x66, 0x16 };

// Time limits of tests that measure the player's own responsiveness, stretched for slow
// instrumented builds (the sanitizer runs set LUMORA_TEST_TIME_SCALE).
inline double timeLimitMs (double ms)
{
    const auto scale = juce::SystemStats::getEnvironmentVariable ("LUMORA_TEST_TIME_SCALE", "1").getDoubleValue();
    return ms * juce::jmax (1.0, scale);
}

// Sample-level timing bounds mean something only in uninstrumented builds.
inline bool timingIsMeasured()
{
    return timeLimitMs (1.0) == 1.0;
}

// Times the threads of this process with the given name have slept and woken so far (their
// voluntary context switches).
inline juce::int64 threadWakeUps (const juce::String& threadName)
{
    juce::int64 total = 0;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != threadName)
            continue;

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }

    return total;
}

// Paints the whole window now. Its first paint loads the fonts and scales the pictures
// (milliseconds on the message thread): tests that time the message thread do that first.
inline void paintWindowNow (AppHarness& h)
{
    if (auto* window = h.app().getMainWindow())
    {
        window->repaint();

        if (auto* peer = window->getPeer())
            peer->performAnyPendingRepaintsNow();
    }

    AppHarness::pump (20);
}

// The window's roll, and the row component that shows row `index` of the set list.
inline PlaylistRoll& rollOf (AppHarness& h)
{
    return *h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel.playlistRoll;
}

inline TrackItem* rowView (AppHarness& h, int index)
{
    return rollOf (h).getItem (index);
}

// Deletes every row as Backspace would, one selected row at a time.
inline void deleteAllRows (Harness& h)
{
    while (! h.show().tracks.isEmpty())
        h.show().deleteSelectedTracks();
}

// Renders block by block, letting notifications arrive after each block as a real audio
// thread would: the engine looks for the audio thread's notices every few milliseconds.
inline void renderAndPump (Harness& h, int numBlocks)
{
    for (int i = 0; i < numBlocks; ++i)
    {
        h.audio().renderBlocks (1);
        Harness::pump (8);
    }
}

inline TestAudioFiles::Mark markAt (Harness& h, juce::int64 frame)
{
    return TestAudioFiles::decode (h.audio().sample (0, frame));
}

// The frame range [from, to) carries track `track` from frame `firstFrame` on, sample-exact,
// on both channels.
inline ::testing::AssertionResult playsTrack (Harness& h, juce::int64 from, juce::int64 to,
                                              int track, int firstFrame, float gain = 1.0f)
{
    for (auto f = from; f < to; ++f)
    {
        const auto expected = TestAudioFiles::markedValue (track, firstFrame + static_cast<int> (f - from)) * gain;

        if (h.audio().sample (0, f) != expected || h.audio().sample (1, f) != -expected)
            return ::testing::AssertionFailure()
                   << "frame " << f << ": got " << h.audio().sample (0, f) << " / " << h.audio().sample (1, f)
                   << ", expected track " << track << " frame " << (firstFrame + (f - from)) << " = " << expected;
    }

    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult isSilent (Harness& h, juce::int64 from, juce::int64 to)
{
    for (auto f = from; f < to; ++f)
        if (h.audio().sample (0, f) != 0.0f || h.audio().sample (1, f) != 0.0f)
            return ::testing::AssertionFailure() << "frame " << f << " is " << h.audio().sample (0, f);

    return ::testing::AssertionSuccess();
}

// Waits until the song a command asked the engine's opener for is open and the show has acted on
// it (or heard that it cannot be played).
inline bool waitForOpen (Harness& h, int timeoutMs = 3000)
{
    return Harness::waitUntil ([&] { return h.show().getEngine().getRequestedToken() == 0; }, timeoutMs);
}

// Plays from Stopped and waits for the transport to confirm.
inline void playAndConfirm (Harness& h)
{
    h.show().play();
    // The song opens on the engine's opener: slower in an instrumented build.
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.show().getState() == Playing; }, (int) timeLimitMs (3000)));
}

// The window's title with the audio output it names after the program's name.
inline juce::String windowTitleWithOutput (const char* output)
{
    return juce::String (juce::CharPointer_UTF8 ("Lumora \xe2\x80\x94 ")) + output;
}

// Waits for the audio output's state; the time it took in `elapsedMs`.
inline bool waitForOutputState (AppHarness& h, AudioOutput::State wanted, int timeoutMs, double* elapsedMs = nullptr)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto reached = AppHarness::waitUntil (
        [&] { return h.app().getAudioOutput().getStatus().state == wanted; }, timeoutMs);

    if (elapsedMs != nullptr)
        *elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

    return reached;
}
