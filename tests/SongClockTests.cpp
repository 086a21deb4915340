#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/GapMeter.h"
#include "harness/VirtualMidiDeviceLayer.h"
#include "model/SettingsLine.h"

namespace
{
constexpr double clockRate = 44100.0;

// Where a song's first run of marked frames lies in the output (each the frame after the one
// before): its first and last output frames, and the first and last of its own frames there.
// What follows a break (a pause's fade scales the marks into others) is not part of it.
struct SongRun
{
    juce::int64 at = -1, end = -1;
    int firstMark = -1, lastMark = -1;
};

SongRun runOfSong (Harness& h, int track)
{
    SongRun run;
    const auto left = h.audio().getChannel (0);

    for (size_t f = 0; f < left.size(); ++f)
    {
        const auto mark = TestAudioFiles::decode (left[f]);

        if (run.at < 0 && mark.track == track)
            run = {(juce::int64) f, (juce::int64) f, mark.frame, mark.frame};
        else if (run.at >= 0 && mark.track == track && mark.frame == run.lastMark + 1 && (juce::int64) f == run.end + 1)
            run.end = (juce::int64) f, run.lastMark = mark.frame;
        else if (run.at >= 0)
            break;
    }

    return run;
}

// Storage in which every stream of the files named `slowName` takes `ms` to open.
SongStorage slowSongStorage (const juce::String& slowName, int ms)
{
    return [slowName, ms] (const juce::File& file)
    {
        if (file.getFileName() == slowName)
            juce::Thread::sleep (ms);

        return std::unique_ptr<juce::InputStream> (file.createInputStream());
    };
}

void setSongLine (Show& show, int index, const char* line)
{
    juce::StringArray problems;
    show.setSongSettings (index, SettingsLine::parseSong (line, problems));
    ASSERT_TRUE (problems.isEmpty()) << line;
}
} // namespace

// The song after a short one takes 5 s to open (an open asks for two streams, 2.5 s each) and
// is not ready when the first ends: the message thread is not kept from its messages longer than
// 50 ms (one longer gap aside, which a busy machine may make), since only the engine's opener
// waits on storage. A 10 s wait before it still
// lasts 10 s to the sample, counted from the end of the song before in the device's frames; with
// no wait the set holds in silence until the song is open, and then plays it whole.
TEST (SlowOpen, ANextSongSlowToOpenNeverHoldsTheMessageThreadAndKeepsItsWait)
{
    struct Case
    {
        const char* after;
        juce::int64 gap; // frames between the two songs; -1: whatever the open took
    };

    for (const auto& c : {Case{"after=wait 10", (juce::int64) (10 * clockRate)}, Case{"", -1}})
    {
        SCOPED_TRACE (c.after);
        VirtualAudioBackend::Config config;
        config.pace = VirtualAudioBackend::Pace::realTime;
        config.speed = 1.5; // the 10 s wait outlasts the 5 s open also on a device ahead of time
        config.recordSeconds = 40.0;
        ShowHarness h (config);
        auto& show = h.show();
        show.getEngine().setStorage (slowSongStorage ("B.wav", 2500));

        TestAudioFiles::Folder folder;
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("A.wav"), 1, (int) clockRate / 2));
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("B.wav"), 2, (int) clockRate));
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("C.wav"), 3, (int) clockRate * 30));
        setSongLine (show, 0, c.after);

        GapMeter meter;
        playAndConfirm (h);
        ASSERT_TRUE (Harness::waitUntil ([&] { return runOfSong (h, 3).at >= 0; }, (int) timeLimitMs (30000)))
            << "the song after the slow one was never heard";
        const auto longest = meter.longest, secondLongest = meter.secondLongest;
        show.pause();

        const auto a = runOfSong (h, 1), b = runOfSong (h, 2);
        ASSERT_GE (b.at, 0);
        EXPECT_EQ (a.firstMark, 0);
        EXPECT_EQ (a.lastMark, (int) clockRate / 2 - 1);
        EXPECT_EQ (b.firstMark, 0) << "the slow song starts at its first frame";
        EXPECT_EQ (b.lastMark, (int) clockRate - 1);
        EXPECT_EQ (b.end - b.at + 1, (juce::int64) clockRate) << "the slow song plays whole, without a gap";

        if (c.gap >= 0)
            EXPECT_EQ (b.at - a.end - 1, c.gap) << "the wait is not what was asked for";
        else
            EXPECT_EQ (h.countTrace ("Next song not open yet, the set holds until it is: " +
                                     folder.file ("B.wav").getFullPathName().toStdString()),
                       1);

        // An open on the message thread would hold it 5 s. One longer gap alone can be the shared
        // machine's; only a freeze is refused there.
        EXPECT_LT (secondLongest, timeLimitMs (50.0)) << "the message thread was held";
        EXPECT_LT (longest, timeLimitMs (250.0)) << "the message thread was held";
        EXPECT_EQ (show.getEngine().getUnderrunCount(), 0);
        RecordProperty (c.gap >= 0 ? "longest_message_gap_ms_wait" : "longest_message_gap_ms_hold",
                        juce::String (longest, 1).toStdString());
        std::cout << (c.gap >= 0 ? "wait 10 s" : "no wait") << ": heard " << (b.at - a.end - 1)
                  << " frames between the songs, longest message-thread gap " << longest << " ms\n";
    }
}

// On a device that reports 50 ms of output latency, a song the set goes on into sends its MIDI
// as its first frame is heard (the latency counted), after a wait as after a join without one:
// within 10 ms for 19 of 20 starts, none late by a freeze.
TEST (SongMidiHeard, ASongsMessagesGoOutAsItsFirstFrameIsHeardThroughTheDevicesLatency)
{
    constexpr int songFrames = 4410, songs = 4, latency = 2205;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.timeCallbacks = true;
    config.outputLatency = latency;
    config.recordSeconds = 20.0;
    ShowHarness h (config);
    auto& show = h.show();
    auto* device = h.devices().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    show.getEngine().setOutputLatency (device->getOutputLatencyInSamples());

    VirtualMidiDeviceLayer ports;
    show.getKeySender().setOutput (ports.openOutput (ports.addOutput ("Key out")));

    TestAudioFiles::Folder folder;
    for (int t = 1; t <= songs; ++t)
    {
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (t) + ".wav"), t, songFrames));
        setSongLine (show, t - 1, t == 2 ? "after=wait 0.25;midi=C0 02" : ("midi=C0 0" + std::to_string (t)).c_str());
    }

    playAndConfirm (h);
    const auto enough = (juce::int64) (8 * clockRate);
    ASSERT_TRUE (
        Harness::waitUntil ([&] { return h.audio().getFramesRecorded() >= enough; }, (int) timeLimitMs (30000)));
    show.pause();
    Harness::pump (300);

    // Each start heard after the first (which play started): the output frame of its first frame.
    const auto starts = TestAudioFiles::startsIn (h.audio().getChannel (0, 0));

    ASSERT_GE (starts.size(), (size_t) 21);
    std::vector<juce::MidiMessage> programs;
    std::vector<double> sentAt;

    for (const auto& s : ports.output ("Key out")->sent())
        if (s.bytes.size() == 2 && s.bytes[0] == 0xC0)
            programs.push_back (juce::MidiMessage (s.bytes[0], s.bytes[1])), sentAt.push_back (s.timeMs);

    ASSERT_GE (programs.size(), starts.size());
    std::vector<double> lateness;
    const auto block = config.blockSize;

    for (size_t i = 1; i < starts.size(); ++i)
    {
        ASSERT_EQ (programs[i].getProgramChangeNumber(), starts[i].track) << "start " << i;
        const auto blockMs = h.audio().getBlockStartMs (starts[i].frame / block);
        ASSERT_GE (blockMs, 0.0);
        const auto heardMs = blockMs + (double) (starts[i].frame % block + latency) * 1000.0 / clockRate;
        lateness.push_back (sentAt[i] - heardMs);
    }

    std::vector<double> off (lateness.size());
    std::transform (lateness.begin(), lateness.end(), off.begin(), [] (double ms) { return std::abs (ms); });
    std::sort (off.begin(), off.end());
    const auto p95 = off[off.size() * 95 / 100];
    const auto mean = std::accumulate (lateness.begin(), lateness.end(), 0.0) / (double) lateness.size();
    RecordProperty ("midi_off_heard_p95_ms", juce::String (p95, 2).toStdString());
    std::cout << "song MIDI against the heard first frame: mean " << mean
              << " ms (negative: early), 95th percentile off " << p95 << " ms, worst " << off.back() << " ms\n";
    EXPECT_LE (p95, timeLimitMs (10.0));
    EXPECT_LE (off.back(), timeLimitMs (100.0));
}
