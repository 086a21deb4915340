#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "engine/Resampler.h"
#include "ui/MainContentComponent.h"

namespace
{
// Stereo white noise at 16 bits: every sample differs, so a slip, a gap or a repeat shows.
juce::AudioBuffer<float> noise (int frames, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (seed);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, (float) random.nextInt ({ -32768, 32768 }) / 32768.0f);

    return buffer;
}

// A sine whose phase runs on across files of different rates, as one recording cut up would.
juce::AudioBuffer<float> sine (double hz, double sampleRate, int frames, double& phase)
{
    juce::AudioBuffer<float> buffer (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (0.5 * std::sin (phase));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
    }

    return buffer;
}

// Frames [from, from + count) of a recording as a 16-bit WAV, written byte by byte.
juce::File writeWav16 (const juce::File& file, const juce::AudioBuffer<float>& source, int from, int count, int sampleRate)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) count * 4;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);

    for (int i = from; i < from + count; ++i)
        for (int c = 0; c < 2; ++c)
            out.writeShort ((short) juce::jlimit (-32768, 32767, juce::roundToInt (source.getSample (c, i) * 32768.0f)));

    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

VirtualAudioBackend::Config device (double sampleRate, int blockSize, VirtualAudioBackend::Pace pace)
{
    VirtualAudioBackend::Config c;
    c.sampleRate = sampleRate;
    c.blockSize = blockSize;
    c.pace = pace;
    c.recordSeconds = 20.0;
    return c;
}

// The first output frame, at or after `from`, that carries both channels of `value`'s frame 0.
juce::int64 findStart (AppHarness& h, const juce::AudioBuffer<float>& value, juce::int64 from = 0)
{
    for (auto f = from; f < h.audio().getFramesRecorded(); ++f)
        if (h.audio().sample (0, f) == value.getSample (0, 0) && h.audio().sample (1, f) == value.getSample (1, 0)
            && h.audio().sample (0, f + 1) == value.getSample (0, 1))
            return f;

    return -1;
}

// Where the output at frame `at` comes from, to tell a jump from an altered frame.
std::string whereFrom (AppHarness& h, juce::int64 at, const juce::AudioBuffer<float>& expected)
{
    constexpr int window = 4;

    if (at + window > h.audio().getFramesRecorded())
        return "the output ends there";

    for (int k = 0; k + window <= expected.getNumSamples(); ++k)
    {
        auto same = true;

        for (int j = 0; j < window && same; ++j)
            for (int c = 0; c < 2 && same; ++c)
                same = h.audio().sample (c, at + j) == expected.getSample (c, k + j);

        if (same)
            return "the output goes on from the recording's frame " + std::to_string (k);
    }

    return "the output there is nowhere in the recording";
}

// The output from frame `at` on carries `count` frames of `expected` from `from` on, in order,
// each exactly. Silence (both channels exactly 0) in between is an underrun and is passed over:
// an instrumented build's read-ahead can fall behind a real-time device, but it must never skip,
// repeat or alter a frame. Plain builds check there was no underrun at all.
::testing::AssertionResult outputEquals (AppHarness& h, juce::int64 at, const juce::AudioBuffer<float>& expected,
                                         int from, int count)
{
    auto f = at;

    for (int i = 0; i < count; ++i, ++f)
    {
        while (f < h.audio().getFramesRecorded() && h.audio().sample (0, f) == 0.0f && h.audio().sample (1, f) == 0.0f
               && ! (expected.getSample (0, from + i) == 0.0f && expected.getSample (1, from + i) == 0.0f))
            ++f;

        if (f >= h.audio().getFramesRecorded())
            return ::testing::AssertionFailure() << "the output ends before the recording's frame " << (from + i);

        for (int c = 0; c < 2; ++c)
            if (h.audio().sample (c, f) != expected.getSample (c, from + i))
                return ::testing::AssertionFailure() << "output frame " << f << " channel " << c << " is "
                                                     << h.audio().sample (c, f) << ", the recording's frame "
                                                     << (from + i) << " is " << expected.getSample (c, from + i)
                                                     << "; " << whereFrom (h, f, expected);
    }

    if (timingIsMeasured() && f != at + count)
        return ::testing::AssertionFailure() << (f - at - count) << " frames of silence in between";

    return ::testing::AssertionSuccess();
}

bool waitForFrames (AppHarness& h, juce::int64 frames)
{
    return AppHarness::waitUntil ([&] { return h.audio().getFramesRecorded() >= frames; }, (int) timeLimitMs (10000));
}

// A recording cut into four songs at odd frames. The song that follows is opened once the
// window has heard of the join before, so in instrumented builds, where that takes far longer,
// the songs are made four times as long: a quarter-second song could end before the next one is
// ready, and the set would then go on through the message thread instead of a join.
struct Medley
{
    const int scale = timingIsMeasured() ? 1 : 4;
    const int total = 52000 * scale + 1;
    const int cuts[5] = { 0, 7919 * scale, 20011 * scale, 33333 * scale, total };
    juce::AudioBuffer<float> recording = noise (total, 1213);
    TestAudioFiles::Folder folder;

    void addTo (AppHarness& h, int sampleRate = 44100)
    {
        for (int p = 0; p < 4; ++p)
            h.addTrack (writeWav16 (folder.file ("part" + juce::String (p) + ".wav"), recording, cuts[p], cuts[p + 1] - cuts[p], sampleRate));
    }
};
} // namespace

// A recording cut into four songs plays back whole, sample for sample, at every block size, on a
// device that renders on its own real-time thread; the loop then goes on with the first song.
TEST (Joins, ACutRecordingPlaysBackWholeAtEveryBlockSize)
{
    Medley medley;

    for (const auto blockSize : { 64, 256, 1024 })
    {
        SCOPED_TRACE ("block of " + std::to_string (blockSize));
        AppHarness h (device (44100.0, blockSize, VirtualAudioBackend::Pace::realTime));
        medley.addTo (h);
        playAndConfirm (h);
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.audio().getFramesRecorded() > medley.total + 4 * 1024 + 2000
                                                          && h.show().playingIndex == 0 && h.show().getEngine().getNextReadPosition() > 2000; },
                                             (int) timeLimitMs (10000)));

        const auto start = findStart (h, medley.recording);
        ASSERT_GE (start, 0);
        EXPECT_TRUE (outputEquals (h, start, medley.recording, 0, medley.total));
        const auto again = findStart (h, medley.recording, start + medley.total - 1);
        ASSERT_GE (again, 0);
        EXPECT_TRUE (outputEquals (h, again, medley.recording, 0, 1000));
        if (timingIsMeasured())
        {
            EXPECT_EQ (again, start + medley.total);
            EXPECT_EQ (h.show().getEngine().getUnderrunCount(), 0);
        }
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return h.show().playingIndex == 0; }));
    }
}

// The same songs on a device of another rate: the output is what one resampler makes of the
// uncut recording, so the joins leave no trace at all.
TEST (Joins, ThroughTheResamplerTheJoinsLeaveNoTrace)
{
    Medley medley;
    AppHarness h (device (48000.0, 256, VirtualAudioBackend::Pace::realTime));
    medley.addTo (h);
    playAndConfirm (h);
    const auto outputFrames = (int) (medley.total * 48000.0 / 44100.0) - 8;
    // A second more than the songs take: the start, and in instrumented builds the underruns a
    // loaded machine causes, add silence before and between them.
    ASSERT_TRUE (waitForFrames (h, outputFrames + 48000));

    juce::AudioBuffer<float> expected (2, outputFrames);
    Resampler resampler;
    resampler.setRatio (44100.0 / 48000.0);
    int pushed = 0;

    for (int i = 0; i < outputFrames; ++i)
    {
        while (resampler.needsInput())
        {
            // The loop goes on with the first song: the converter's filter reaches into it.
            const auto frame = pushed % medley.total;
            resampler.push (medley.recording.getSample (0, frame), medley.recording.getSample (1, frame));
            ++pushed;
        }

        float l, r;
        resampler.pull (l, r);
        expected.setSample (0, i, l);
        expected.setSample (1, i, r);
    }

    const auto start = findStart (h, expected);
    ASSERT_GE (start, 0);
    EXPECT_TRUE (outputEquals (h, start, expected, 0, outputFrames));
}

// Songs of different rates joined: a sine recorded across them comes out without a gap or a
// click. Where the rate changes the interpolation mixes frames of two spacings for a moment, so
// the wave bends a little more there (measured: up to 2.4 times its own bend, where a 22.05 kHz
// song meets a 96 kHz one); a lost or repeated frame, or any silence, would bend it far more.
TEST (Joins, SongsOfDifferentRatesJoinWithoutAClick)
{
    TestAudioFiles::Folder folder;
    AppHarness h (device (44100.0, 256, VirtualAudioBackend::Pace::manual));
    double phase = 0.0;
    const int rates[] = { 44100, 48000, 22050, 96000 };

    for (int p = 0; p < 4; ++p)
    {
        const auto frames = rates[p] / 5 + 37 * p;
        const auto part = sine (441.0, rates[p], frames, phase);
        h.addTrack (writeWav16 (folder.file ("rate" + juce::String (p) + ".wav"), part, 0, frames, rates[p]));
    }

    playAndConfirm (h);
    renderAndPump (h, (int) (0.7 * 44100 / 256));
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.show().playingIndex == 3; }));

    // From the first sound to the end of the last song: no silence, no step.
    juce::int64 first = 0;
    while (h.audio().sample (0, first) == 0.0f)
        ++first;

    const auto last = first + (juce::int64) (0.7 * 44100) - 600;
    double worst = 0.0;
    juce::int64 worstAt = 0;

    for (auto f = first + 2; f < last; ++f)
    {
        const auto d2 = std::abs (h.audio().sample (0, f) - 2.0f * h.audio().sample (0, f - 1) + h.audio().sample (0, f - 2));
        if (d2 > worst)
        {
            worst = d2;
            worstAt = f;
        }
    }

    // A 441 Hz sine of amplitude 0.5 at 44.1 kHz bends by 0.5 (2 pi / 100)^2 = 0.0197 per frame.
    EXPECT_LT (worst, 0.0197 * 3.0) << "at output frame " << worstAt << " (" << (worstAt - first) << " after the first sound)";
}

// The end of a song is found in the song's own frames whatever the two rates are: the set goes
// on with the next song, which starts after the first one's whole length.
TEST (Joins, EveryFileRateOnEveryDeviceRateGoesOnWithTheNextSong)
{
    const int fileRates[] = { 1000, 8000, 22050, 44100, 48000, 96000, 192000, 384000 };

    for (const auto deviceRate : { 44100.0, 48000.0 })
    {
        for (const auto fileRate : fileRates)
        {
            SCOPED_TRACE (std::to_string (fileRate) + " Hz file on a " + std::to_string ((int) deviceRate) + " Hz device");
            TestAudioFiles::Folder folder;
            AppHarness h (device (deviceRate, 256, VirtualAudioBackend::Pace::manual));
            // The first song holds +0.5 for 0.1 s, the second -0.5.
            const auto frames = fileRate / 10;
            h.addTrack (TestAudioFiles::writeConstantWav (folder.file ("plus.wav"), 0.5f, frames, fileRate));
            h.addTrack (TestAudioFiles::writeConstantWav (folder.file ("minus.wav"), -0.5f, frames, fileRate));
            playAndConfirm (h);
            renderAndPump (h, (int) (0.15 * deviceRate / 256));

            EXPECT_EQ (h.show().getState(), Playing);
            EXPECT_EQ (h.show().playingIndex, 1);

            // Where the output crosses from one song to the next: 0.1 s in, within the resampler's
            // reach (the crossing falls between two of the file's frames: half of one at the lowest
            // rates is more than 4 of the device's).
            juce::int64 firstSound = -1, crossing = -1;
            for (juce::int64 f = 0; f < h.audio().getFramesRecorded() && crossing < 0; ++f)
            {
                const auto v = h.audio().sample (0, f);
                if (firstSound < 0 && v > 0.25f)
                    firstSound = f;
                if (firstSound >= 0 && v < 0.0f)
                    crossing = f;
            }

            ASSERT_GE (crossing, 0);
            EXPECT_NEAR ((double) (crossing - firstSound), 0.1 * deviceRate, std::max (4.0, 0.5 * deviceRate / fileRate + 1.0));
        }
    }
}

// A pause, a stop, or the deletion of the playing row in the block before the song's last one
// wins over the loop's advance: the next song does not start.
TEST (Joins, APauseStopOrDeletionInTheLastBlockWinsOverTheAdvance)
{
    struct Case
    {
        const char* what;
        TransportState settles;
        std::function<void (AppHarness&)> act;
    };

    const Case cases[] = {
        { "pause", Paused, [] (AppHarness& h) { h.show().pause(); } },
        { "stop", Stopped, [] (AppHarness& h) { h.show().changeState (Stopping); } },
        { "deletion of the playing row", Stopped, [] (AppHarness& h) {
              h.show().trackClicked (h.show().tracks[0]);
              h.show().deleteSelectedTracks();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestAudioFiles::Folder folder;
        AppHarness h;
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 1000));
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100));
        playAndConfirm (h);
        renderAndPump (h, 3);  // 232 frames of the first song are left: one block

        c.act (h);
        renderAndPump (h, 6);

        EXPECT_EQ (h.show().getState(), c.settles);
        EXPECT_FALSE (h.show().getKeySender().isThreadRunning());

        for (juce::int64 f = 0; f < h.audio().getFramesRecorded(); ++f)
            ASSERT_NE (markAt (h, f).track, 2) << "the next song started at frame " << f;
    }
}

// A reader that stalls for a second in the middle of a song (a drive waking up): the callback
// stays within its budget, the output holds silence only for what is missing, and the song goes
// on at the frame it was waiting for, nothing skipped or repeated.
TEST (ReadAhead, AStallingReaderLeavesTheCallbackOnTimeAndTheSongGoesOn)
{
    // WAV files named .stall, read through a reader that sleeps once, past frame 30000.
    class StallingFormat : public juce::AudioFormat
    {
    public:
        StallingFormat() : juce::AudioFormat ("Stalling", ".stall") {}

        juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
        juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }

        using juce::AudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            std::unique_ptr<juce::AudioFormatReader> wav (juce::WavAudioFormat().createReaderFor (in, deleteStreamIfOpeningFails));
            return wav == nullptr ? nullptr : new Stalling (std::move (wav));
        }

    private:
        struct Stalling : juce::AudioFormatReader
        {
            explicit Stalling (std::unique_ptr<juce::AudioFormatReader> r)
                : juce::AudioFormatReader (nullptr, "Stalling"), inner (std::move (r))
            {
                sampleRate = inner->sampleRate;
                bitsPerSample = inner->bitsPerSample;
                lengthInSamples = inner->lengthInSamples;
                numChannels = inner->numChannels;
                usesFloatingPointData = inner->usesFloatingPointData;
            }

            bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
            {
                if (start >= 30000 && ! stalled)
                {
                    stalled = true;
                    juce::Thread::sleep (1000);
                }

                return inner->readSamples (dest, numDest, offset, start, num);
            }

            std::unique_ptr<juce::AudioFormatReader> inner;
            bool stalled = false;
        };
    };

    TestAudioFiles::Folder folder;
    auto config = device (44100.0, 256, VirtualAudioBackend::Pace::realTime);
    config.timeCallbacks = true;
    AppHarness h (config, false);
    h.show().getEngine().setReadAhead (0.2, 0.3);
    h.initialise();
    h.show().getFormatManager().registerFormat (new StallingFormat(), false);
    const auto song = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 1, 3 * 44100);
    const auto stalling = folder.file ("song.stall");
    ASSERT_TRUE (song.copyFileTo (stalling));
    h.addTrack (stalling);
    playAndConfirm (h);
    // Three seconds of song and one of stall, and a second more for a loaded machine's start.
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.show().getState() == Playing && h.show().playingIndex == 0
                                                      && h.audio().getFramesRecorded() > 5 * 44100; }, (int) timeLimitMs (8000)));

    // The frames of the song, in order, each once; silence only in one stretch.
    juce::int64 expected = 0, silentFrames = 0, silentStretches = 0;
    auto inSilence = false;

    for (juce::int64 f = 0; f < h.audio().getFramesRecorded() && expected < 3 * 44100; ++f)
    {
        const auto mark = markAt (h, f);

        if (mark.track == 0)
        {
            if (expected > 0)
            {
                silentFrames += 1;
                silentStretches += inSilence ? 0 : 1;
            }

            inSilence = true;
            continue;
        }

        inSilence = false;
        ASSERT_EQ (mark.frame, expected) << "at output frame " << f;
        ++expected;
    }

    EXPECT_EQ (expected, 3 * 44100);
    EXPECT_EQ (silentStretches, 1);
    EXPECT_GT (silentFrames, 0);
    EXPECT_LT (silentFrames, 44100 + 4096);
    EXPECT_GE (h.show().getEngine().getUnderrunCount(), 1);

    // The callback never waits for the stalled reader: its processor time stays within a quarter
    // of the block period, and no callback lasts anything like the stall (a busy machine may keep
    // the thread waiting a few milliseconds, never the second the reader sleeps).
    const auto cpu = h.audio().getCallbackCpuDurations();
    const auto wall = h.audio().getCallbackDurations();
    const auto periodNs = 256.0 / 44100.0 * 1e9;
    EXPECT_LT ((double) *std::max_element (wall.begin(), wall.end()), timeLimitMs (50.0) * 1e6);
    if (timingIsMeasured())
        EXPECT_LT ((double) *std::max_element (cpu.begin(), cpu.end()), 0.25 * periodNs);
}

// Back to the start while a song plays on the device's own thread, again and again: the
// position moves with the audio thread, never under it (a ThreadSanitizer build checks the
// race), and every jump in the output lands on the song's first frame.
TEST (ReadAhead, ReturnToStartWhileTheDevicePlaysRestartsAtTheFirstFrame)
{
    TestAudioFiles::Folder folder;
    AppHarness h (device (44100.0, 256, VirtualAudioBackend::Pace::realTime));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 1, 5 * 44100));
    playAndConfirm (h);
    juce::Random random (7);

    for (int i = 0; i < 30; ++i)
    {
        AppHarness::pump (random.nextInt ({ 5, 40 }));
        h.show().returnToStart();
    }

    AppHarness::pump (50);
    int jumps = 0;
    auto last = TestAudioFiles::Mark();

    for (juce::int64 f = 0; f < h.audio().getFramesRecorded(); ++f)
    {
        const auto mark = markAt (h, f);

        if (mark.track == 0)
            continue;

        ASSERT_EQ (mark.track, 1);

        if (last.track != 0 && mark.frame != last.frame + 1)
        {
            ASSERT_EQ (mark.frame, 0) << "a jump at output frame " << f << " from frame " << last.frame;
            ++jumps;
        }

        last = mark;
    }

    EXPECT_GE (jumps, 20);
}

// A player with a set loaded but nothing playing costs the machine nothing: the read-ahead
// sleeps until it is handed work, and wakes to keep the rings full while a song plays.
TEST (ReadAhead, AnIdlePlayerLeavesTheReadAheadAsleep)
{
    TestAudioFiles::Folder folder;
    AppHarness h (device (44100.0, 256, VirtualAudioBackend::Pace::realTime));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 20 * 44100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 20 * 44100));

    const auto wakeUpsOver = [] (int ms) {
        const auto before = threadWakeUps ("read-ahead");
        AppHarness::pump (ms);
        return threadWakeUps ("read-ahead") - before;
    };

    AppHarness::pump (200);
    EXPECT_LE (wakeUpsOver (500), 2) << "loaded, stopped";

    playAndConfirm (h);
    EXPECT_GE (wakeUpsOver (500), 10) << "playing";

    h.show().pause();
    AppHarness::pump (200);
    EXPECT_LE (wakeUpsOver (500), 2) << "paused";
}

// While a song plays, its notices reach the show as the read-ahead sees them: nothing polls for
// them every few milliseconds (a 5 ms poll woke the timer thread about 1,000 times in this test), and
// the set still goes on into its next song.
TEST (EngineNotices, APlayingSetLeavesTheTimerThreadMostlyAsleep)
{
    TestAudioFiles::Folder folder;
    ShowHarness h (device (44100.0, 256, VirtualAudioBackend::Pace::realTime));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 20 * 44100));
    playAndConfirm (h);
    ShowHarness::pump (200);

    const auto before = threadWakeUps ("JUCE Timer");
    ASSERT_TRUE (ShowHarness::waitUntil ([&] { return h.show().playingIndex == 1; }, (int) timeLimitMs (5000)));
    ShowHarness::pump (1000);
    EXPECT_LT (threadWakeUps ("JUCE Timer") - before, 120);
    EXPECT_GT (h.show().getHeardSeconds(), 0.5) << "the second song plays on";
}
