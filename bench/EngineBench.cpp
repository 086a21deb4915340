// Figures of the playback engine, printed as one Markdown table:
//  - render throughput (x real time) of a 44.1 kHz stereo WAV into a 48 kHz device, beside sox
//    decoding the same file to null;
//  - worst and median audio callback time as a fraction of the block period at 256 frames;
//  - worst and median callback time at 64 frames over ten minutes of MP3, underruns, and the
//    memory the read-ahead holds for the playing song;
//  - what resampling costs per 64-frame block (44.1 into 48, 48 into 44.1, 96 into 48 kHz);
//  - the gap in samples between the last sample of one track and the first of the next when the
//    playlist loop advances, at real-time pace, over 20 advances (44.1 kHz device, no resampling),
//    with 2 rows and with 1,000 rows in the list;
//  - what the audio thread pays to tell the message thread of a notice: one push into the
//    engine's notice queue while another thread empties it, median and worst of 10,000 bursts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <time.h>

#include "engine/Resampler.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"
#include "base/SpscQueue.h"
#include "engine/EngineNotice.h"

#include "BenchTable.h"

// Two channels of quiet white noise at 44.1 kHz: every sample differs, as music's do.
juce::File writeNoiseWav (const juce::File& file, double seconds)
{
    const auto frames = static_cast<int> (seconds * 44100.0);
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 44100.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

namespace
{

void throughputAndCallbackTimes (const juce::File& wav, double seconds)
{
    VirtualAudioBackend::Config config;
    config.sampleRate = 48000.0;
    config.blockSize = 256;
    config.recordSeconds = seconds + 2.0;
    config.timeCallbacks = true;
    AppHarness h (config);
    h.show().setPlaylistLoop (false);
    h.addTrack (wav);
    h.show().play();
    AppHarness::waitUntil ([&] { return h.show().getState() == Playing; });

    const auto blocks = static_cast<int> (seconds * config.sampleRate / config.blockSize);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    h.audio().renderBlocks (blocks);
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    const auto audioMs = blocks * config.blockSize / config.sampleRate * 1000.0;

    row ("engine render, 44.1 kHz stereo WAV into 48 kHz", juce::String (audioMs / elapsedMs, 0) + " x real time", "");

    juce::ChildProcess sox;
    const auto soxStarted = juce::Time::getMillisecondCounterHiRes();

    if (sox.start (juce::StringArray { "sox", wav.getFullPathName(), "-n" }))
    {
        sox.waitForProcessToFinish (60000);
        const auto soxMs = juce::Time::getMillisecondCounterHiRes() - soxStarted;
        row ("sox decoding the same file to null", juce::String (seconds * 1000.0 / soxMs, 0) + " x real time", "");
    }

    const auto periodNs = config.blockSize / config.sampleRate * 1e9;
    const auto durations = h.audio().getCallbackCpuDurations();
    const auto worst = static_cast<double> (*std::max_element (durations.begin(), durations.end()));
    const auto median = static_cast<double> (percentile (durations, 0.5));
    row ("audio callback, worst / block period (256 frames, thread CPU time)", juce::String (100.0 * worst / periodNs, 2) + " %", "< 10 %");
    row ("audio callback, median / block period", juce::String (100.0 * median / periodNs, 3) + " %", "");
}

void mp3CallbackTimes()
{
    const auto file = juce::File (LUMORA_MP3_FIXTURES).getChildFile ("long.mp3");
    VirtualAudioBackend::Config config;
    config.sampleRate = 44100.0;
    config.blockSize = 64;
    config.recordSeconds = 610.0;
    config.timeCallbacks = true;
    AppHarness h (config);
    h.show().setPlaylistLoop (false);
    h.addTrack (file);
    h.show().play();
    AppHarness::waitUntil ([&] { return h.show().getState() == Playing; });

    const auto blocks = static_cast<int> (600.0 * config.sampleRate / config.blockSize);
    h.audio().renderBlocks (blocks);

    const auto periodNs = config.blockSize / config.sampleRate * 1e9;
    const auto cpu = h.audio().getCallbackCpuDurations();
    const auto wall = h.audio().getCallbackDurations();
    const auto worst = static_cast<double> (*std::max_element (cpu.begin(), cpu.end()));
    const auto median = static_cast<double> (percentile (cpu, 0.5));
    row ("audio callback over 10 min of MP3 at 64 frames, worst / block period (thread CPU time)", juce::String (100.0 * worst / periodNs, 2) + " %", "< 25 %");
    row ("audio callback over 10 min of MP3 at 64 frames, median / block period (thread CPU time)", juce::String (100.0 * median / periodNs, 3) + " %", "");
    row ("audio callback over 10 min of MP3 at 64 frames, 99.99th percentile / block period (wall time)",
         juce::String (100.0 * (double) percentile (wall, 0.9999) / periodNs, 2) + " %", "");
    row ("underruns in normal play (10 min of MP3)", juce::String (h.show().getEngine().getUnderrunCount()), "0");
    row ("read-ahead memory per playing song (44.1 kHz stereo)",
         juce::String ((double) h.show().getEngine().getReadAheadBytes() / (1024.0 * 1024.0), 2) + " MB", "");
}

void loopAdvanceGap (TestAudioFiles::Folder& folder, int rows)
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    // At the files' own rate every output sample is a file sample, so the marks are exact.
    config.sampleRate = 44100.0;
    config.blockSize = 256;
    config.recordSeconds = 12.0;
    AppHarness h (config);

    // Marked tracks: every sample is non-zero, so silence between them is the gap.
    const int advances = 20;
    const auto frames = 12000; // 0.27 s at 44.1 kHz
    const auto a = TestAudioFiles::writeMarkedWav (folder.file ("gapA.wav"), 1, frames);
    const auto b = TestAudioFiles::writeMarkedWav (folder.file ("gapB.wav"), 2, frames);
    for (int i = 0; i < rows; ++i)
        h.addTrack (i % 2 == 0 ? a : b);
    h.app().getMainWindow()->repaint();
    AppHarness::pump (500); // the window's first paint loads the fonts: not part of an advance
    h.show().play();

    int transitions = 0;
    AppHarness::waitUntil ([&] {
        transitions = 0;
        auto last = 0;
        const auto n = h.audio().getFramesRecorded();
        for (juce::int64 f = 0; f < n; f += 64)
        {
            const auto track = TestAudioFiles::decode (h.audio().sample (0, f)).track;
            if (track != 0 && track != last)
            {
                transitions += last != 0 ? 1 : 0;
                last = track;
            }
        }
        return transitions > advances;
    }, 20000);

    std::vector<int> gaps;
    const auto left = h.audio().getChannel (0);
    int lastTrack = 0;
    juce::int64 lastNonZero = -1;

    for (size_t f = 0; f < left.size() && static_cast<int> (gaps.size()) < advances; ++f)
    {
        const auto track = TestAudioFiles::decode (left[f]).track;

        if (track == 0)
            continue;

        if (lastTrack != 0 && track != lastTrack)
            gaps.push_back (static_cast<int> (static_cast<juce::int64> (f) - lastNonZero - 1));

        lastTrack = track;
        lastNonZero = static_cast<juce::int64> (f);
    }

    if (gaps.empty())
    {
        row ("loop advance gap", "no advance seen", "");
        return;
    }

    const auto label = juce::String (rows == 2 ? "2 rows" : "1,000 rows");
    row (("join gap between songs, median over 20 advances, " + label + " (samples, 44.1 kHz, 256-frame blocks)").toRawUTF8(),
         juce::String (percentile (gaps, 0.5)), "0");
    row (("join gap between songs, max over 20 advances, " + label).toRawUTF8(),
         juce::String (*std::max_element (gaps.begin(), gaps.end())), rows == 2 ? "0" : "no more than with 2 rows");
}
// A notice as large as the engine's (the notice, a slot, a load and a run mark) pushed in bursts
// of four, as many as one block can make (an end, a join, a song heard, one ended early), while
// the message thread's side pops on a thread of its own.
void noticeQueueCost()
{
    struct Posted
    {
        EngineNotice notice;
        int slot = 0;
        juce::uint32 atLoad = 0;
        juce::uint64 run = 0;
    };

    SpscQueue<Posted, 256> queue;
    std::atomic<bool> running { true };
    std::thread consumer ([&] {
        Posted out;
        while (running.load (std::memory_order_relaxed))
            if (! queue.pop (out))
                std::this_thread::yield();
    });

    constexpr int bursts = 10000, perBurst = 4;
    std::vector<double> nsPerPush;
    nsPerPush.reserve (bursts);

    for (int b = 0; b < bursts; ++b)
    {
        const auto started = std::chrono::steady_clock::now();

        for (int i = 0; i < perBurst; ++i)
            queue.push ({ { EngineNotice::Kind::joined, (juce::int64) b }, i, (juce::uint32) b, (juce::uint64) i });

        const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - started).count();
        nsPerPush.push_back (ns / perBurst);
        // About a block period's pause between bursts, so the consumer keeps up as it would.
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }

    running = false;
    consumer.join();
    row ("notice queue push on the audio thread, median (ns per notice, bursts of 4)", juce::String (percentile (nsPerPush, 0.5), 1), "< 1000");
    row ("notice queue push on the audio thread, 99.9th percentile (ns per notice)", juce::String (percentile (nsPerPush, 0.999), 1), "");
}
} // namespace

// What the converter costs the audio thread per 64-frame block, on noise at -12 dBFS through one
// minute of output, timed on the thread's own CPU clock: the median, the worst block (one
// where the library works through a block of its filter), and the block after a seek, which
// starts the converter afresh; and the time the converter takes to make when a song opens.
void resamplingCostAt64Frames (double fileRate, double deviceRate)
{
    constexpr int block = 64;
    Resampler resampler;
    const auto makingStarted = juce::Time::getMillisecondCounterHiRes();
    resampler.setRatio (fileRate / deviceRate);
    const auto makingMs = juce::Time::getMillisecondCounterHiRes() - makingStarted;
    juce::Random random (7);
    std::vector<double> microseconds;
    double afterSeek = 0.0;

    const auto threadMicroseconds = []
    {
        timespec t{};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1e6 + (double) t.tv_nsec / 1e3;
    };

    const auto blocks = (int) (60.0 * deviceRate / block);
    float sink = 0.0f;

    for (int b = 0; b < blocks; ++b)
    {
        const auto seek = b == blocks / 2;

        if (seek)
            resampler.reset();

        const auto started = threadMicroseconds();

        for (int i = 0; i < block; ++i)
        {
            while (resampler.needsInput())
                resampler.push (random.nextFloat() * 0.5f - 0.25f, random.nextFloat() * 0.5f - 0.25f);

            float l, r;
            resampler.pull (l, r);
            sink += l + r;
        }

        const auto took = threadMicroseconds() - started;

        if (seek)
            afterSeek = took;
        else
            microseconds.push_back (took);
    }

    const auto periodUs = block / deviceRate * 1e6;
    const auto label =
        juce::String (fileRate / 1000.0, 1) + " kHz into " + juce::String (deviceRate / 1000.0, 1) + " kHz";
    row (("resampling " + label + ", per 64-frame block: median / worst / after a seek (us, thread CPU time)")
             .toRawUTF8(),
         juce::String (percentile (microseconds, 0.5), 1) + " / " + juce::String (percentile (microseconds, 1.0), 1) +
             " / " + juce::String (afterSeek, 1) + " (block period " + juce::String (juce::roundToInt (periodUs)) +
             ")" + (sink == 12345.0f ? " " : ""),
         "worst < 25 % of the period");
    row (("resampling " + label + ": making the converter, with a song, off the audio thread (ms)").toRawUTF8(),
         juce::String (makingMs, 1), "");
}

void runEngineBench()
{
    resamplingCostAt64Frames (44100.0, 48000.0);
    resamplingCostAt64Frames (48000.0, 44100.0);
    resamplingCostAt64Frames (96000.0, 48000.0);

    TestAudioFiles::Folder folder;
    const auto seconds = 120.0;
    const auto wav = writeNoiseWav (folder.file ("bench.wav"), seconds);
    throughputAndCallbackTimes (wav, seconds);
    mp3CallbackTimes();
    loopAdvanceGap (folder, 2);
    loopAdvanceGap (folder, 1000);
    noticeQueueCost();
}
