#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "TestHelpers.h"
#include "harness/ThrowingStream.h"
#include "base/Trace.h"
#include "engine/PlaybackEngine.h"
#include "engine/Resampler.h"
#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"

namespace
{
void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The engine as the application builds it, rendered block by block by the test: the output is
// kept whole, so every frame can be traced back to the song and frame it came from.
struct EngineRig
{
    explicit EngineRig (double deviceRate = 44100.0, int block = 512) : rate (deviceRate), blockSize (block)
    {
        formats.registerFormat (new SndfileAudioFormat(), true);
        formats.registerFormat (new Mpg123AudioFormat(), false);
        engine = std::make_unique<PlaybackEngine> (formats);
        engine->prepareToPlay (blockSize, rate);
    }

    ~EngineRig() { engine.reset(); }

    // One block, once the read-ahead holds its frames (as on a running device that never falls
    // behind), or at once: a device does not wait for a song still being opened.
    void renderBlock (bool waitForReadAhead = true)
    {
        if (waitForReadAhead)
        {
            EXPECT_TRUE (engine->waitForReadAhead (blockSize, (int) timeLimitMs (10000)));
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }

    void renderFrames (juce::int64 frames)
    {
        for (juce::int64 done = 0; done < frames; done += blockSize)
            renderBlock();
    }

    juce::int64 rendered() const { return (juce::int64) left.size(); }

    // The engine's notices of one kind, oldest first; those of other kinds are kept for later.
    std::optional<EngineNotice> take (EngineNotice::Kind kind)
    {
        while (const auto notice = engine->takeNotice())
            notices.push_back (*notice);

        const auto found = std::find_if (notices.begin(), notices.end(), [kind] (const auto& n) { return n.kind == kind; });

        if (found == notices.end())
            return std::nullopt;

        const auto notice = *found;
        notices.erase (found);
        return notice;
    }

    // The token of the next song joined (0: none).
    juce::int64 takeJoin() { return take (EngineNotice::Kind::joined).value_or (EngineNotice {}).token; }

    // The token of the next prepared song that could not be opened (0: none), and why.
    juce::int64 takeFailedNext()
    {
        const auto failed = take (EngineNotice::Kind::failed);
        failedReason = failed ? failed->reason : failedReason;
        return failed ? failed->token : 0;
    }

    std::optional<juce::int64> takeEndedEarly()
    {
        const auto ended = take (EngineNotice::Kind::endedEarly);
        return ended ? std::optional<juce::int64> (ended->token) : std::nullopt;
    }

    std::deque<EngineNotice> notices;
    SongFailure failedReason = SongFailure::none;

    // The first output frame at or after `from` that is frame `frame` of `track`, or -1.
    juce::int64 find (int track, int frame, juce::int64 from = 0) const
    {
        for (auto f = from; f < rendered(); ++f)
            if (left[(size_t) f] == TestAudioFiles::markedValue (track, frame))
                return f;

        return -1;
    }

    // Output from `at` on is frames [from, from + count) of `track`, exactly, on both channels.
    ::testing::AssertionResult playsExactly (juce::int64 at, int track, int from, int count) const
    {
        for (int i = 0; i < count; ++i)
        {
            const auto f = (size_t) (at + i);

            if (f >= left.size())
                return ::testing::AssertionFailure() << "the output ends before frame " << (from + i);

            const auto expected = TestAudioFiles::markedValue (track, from + i);

            if (left[f] != expected || right[f] != -expected)
            {
                const auto mark = TestAudioFiles::decode (left[f]);
                return ::testing::AssertionFailure() << "output frame " << f << " should be frame " << (from + i)
                                                     << " of song " << track << ", it is " << left[f] << " (song "
                                                     << mark.track << " frame " << mark.frame << ")";
            }
        }

        return ::testing::AssertionSuccess();
    }

    bool silentFrom (juce::int64 at) const
    {
        for (auto f = (size_t) at; f < left.size(); ++f)
            if (left[f] != 0.0f || right[f] != 0.0f)
                return false;

        return true;
    }

    const double rate;
    const int blockSize;
    juce::AudioFormatManager formats;
    std::unique_ptr<PlaybackEngine> engine;
    std::vector<float> left, right;
};

// Cuts a marked WAV (32-bit float stereo, data last) to its first `frames` frames of audio, as
// a pulled stick or a half-copied file leaves it: the header still tells the full length.
void cutShort (const juce::File& file, int totalFrames, int frames)
{
    const auto size = file.getSize();
    const auto keep = size - (juce::int64) (totalFrames - frames) * 8;
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) keep), 0);
}

// Storage in which the data of the files named `name` ends at byte `end`, though their size
// and header tell more: what a file cut short while it is read (a pulled stick, a network share
// gone) looks like to its reader and to the copier alike.
SongStorage dataEndingAt (const juce::String& name, juce::int64 end)
{
    struct Ending : juce::InputStream
    {
        Ending (std::unique_ptr<juce::InputStream> i, juce::int64 e) : in (std::move (i)), end (e) {}

        juce::int64 getTotalLength() override { return in->getTotalLength(); }
        bool isExhausted() override { return in->getPosition() >= end; }
        juce::int64 getPosition() override { return in->getPosition(); }
        bool setPosition (juce::int64 p) override { return in->setPosition (p); }

        int read (void* dest, int bytes) override
        {
            const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) bytes, end - in->getPosition());
            return n > 0 ? in->read (dest, n) : 0;
        }

        std::unique_ptr<juce::InputStream> in;
        const juce::int64 end;
    };

    return [name, end] (const juce::File& file) -> std::unique_ptr<juce::InputStream> {
        std::unique_ptr<juce::InputStream> in (file.createInputStream());

        if (in == nullptr || file.getFileName() != name)
            return in;

        return std::make_unique<Ending> (std::move (in), end);
    };
}

// Collects the trace lines that contain `text`.
struct TraceWatch
{
    explicit TraceWatch (std::string text) : wanted (std::move (text))
    {
        Trace::setSink ([this] (const std::string& line) {
            if (line.find (wanted) != std::string::npos)
            {
                const std::scoped_lock lock (mutex);
                lines.push_back (line);
            }
        });
    }

    ~TraceWatch() { Trace::setSink (nullptr); }

    std::vector<std::string> get()
    {
        Trace::flush (1000);
        const std::scoped_lock lock (mutex);
        return lines;
    }

    std::string wanted;
    std::mutex mutex;
    std::vector<std::string> lines;
};
} // namespace

//==============================================================================
// A file whose data ends before its header's length (cut short while it is read) ends where its
// data does: the prepared song follows at once, or the song finishes; the song is reported, and
// the trace says why. The cut lies beyond the read-ahead's head and ring, and the render window
// reaches past the header's length, so silence to the nominal end would show.
TEST (EngineCutShort, ASongWhoseFileIsCutShortEndsWhereItsDataEnds)
{
    struct Case
    {
        const char* name;
        bool nextPrepared;
    };

    for (const auto& c : { Case { "a prepared song follows", true }, Case { "nothing follows", false } })
    {
        SCOPED_TRACE (c.name);
        TestAudioFiles::Folder folder;
        constexpr int length = 200000, cut = 120000;
        const auto cutFile = TestAudioFiles::writeMarkedWav (folder.file ("cut.wav"), 1, length);
        const auto nextFile = TestAudioFiles::writeMarkedWav (folder.file ("next.wav"), 2, length);
        TraceWatch trace ("Song cut short");

        EngineRig rig;
        rig.engine->setReadAhead (0.25, 1.0);
        rig.engine->setStorage (dataEndingAt ("cut.wav", cutFile.getSize() - (juce::int64) (length - cut) * 8));
        ASSERT_TRUE (rig.engine->load (cutFile));

        if (c.nextPrepared)
            rig.engine->prepareNext (nextFile, 7);

        rig.engine->start();
        rig.renderFrames (length + 20000);

        EXPECT_TRUE (rig.playsExactly (0, 1, 0, cut));

        if (c.nextPrepared)
        {
            EXPECT_TRUE (rig.playsExactly (cut, 2, 0, 20000)) << "the prepared song follows the last frame there is";
            EXPECT_EQ (rig.takeJoin(), 7);
            EXPECT_FALSE (rig.engine->hasStreamFinished());
        }
        else
        {
            EXPECT_TRUE (rig.silentFrom (cut));
            EXPECT_TRUE (rig.engine->hasStreamFinished());
            EXPECT_FALSE (rig.engine->isPlaying());
        }

        EXPECT_EQ (rig.takeEndedEarly(), std::optional<juce::int64> (0)) << "the loaded song ended early";
        EXPECT_EQ (rig.takeEndedEarly(), std::nullopt);

        const auto lines = trace.get();
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NE (lines[0].find ("cut.wav ended at 2.72 s of 4.54 s"), std::string::npos) << lines[0];
    }
}

//==============================================================================
// A pause fades out the first frames of its block and renders no more of the song; the resume
// goes on from the first frame not heard, whatever the block size.
TEST (EnginePause, ResumeGoesOnFromTheFirstFrameNotHeardAtEveryBlockSize)
{
    TestAudioFiles::Folder folder;
    const auto file = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 3, 100000);

    for (const auto block : { 64, 256, 512, 1024, 4096 })
    {
        SCOPED_TRACE ("block of " + std::to_string (block));
        EngineRig rig (44100.0, block);
        ASSERT_TRUE (rig.engine->load (file));
        rig.engine->start();
        rig.renderFrames (3 * block);

        rig.engine->stop();
        rig.renderBlock(); // the fade
        const auto faded = juce::jmin (256, block);
        EXPECT_TRUE (rig.silentFrom (3 * block + faded));
        rig.renderBlock();
        EXPECT_TRUE (rig.silentFrom (3 * block + faded));

        rig.engine->start();
        rig.renderFrames (3 * block);

        EXPECT_TRUE (rig.playsExactly (0, 3, 0, 3 * block));
        EXPECT_TRUE (rig.playsExactly (5 * block, 3, 3 * block + faded, 3 * block));
    }
}

//==============================================================================
// After a song at another rate, songs at the device's rate pass every frame unaltered again.
TEST (EngineJoins, SongsAtTheDeviceRateAreExactAgainAfterASongAtAnotherRate)
{
    TestAudioFiles::Folder folder;
    const auto first = TestAudioFiles::writeMarkedWav (folder.file ("48k.wav"), 1, 30000, 48000.0);
    const auto second = TestAudioFiles::writeMarkedWav (folder.file ("second.wav"), 2, 30000);
    const auto third = TestAudioFiles::writeMarkedWav (folder.file ("third.wav"), 3, 40000);

    EngineRig rig (44100.0, 512);
    ASSERT_TRUE (rig.engine->load (first));
    rig.engine->prepareNext (second, 2);
    rig.engine->start();

    while (rig.takeJoin() != 2)
    {
        ASSERT_LT (rig.rendered(), 40000);
        rig.renderBlock();
    }

    rig.engine->prepareNext (third, 3);
    rig.renderFrames (80000);

    const auto at = rig.find (3, 0);
    ASSERT_GE (at, 0) << "the third song's first frame is not in the output unaltered";
    EXPECT_TRUE (rig.playsExactly (at, 3, 0, 40000));
    const auto secondAt = rig.find (2, 100);
    ASSERT_GE (secondAt, 0);
    EXPECT_TRUE (rig.playsExactly (secondAt, 2, 100, 29900));
}

// A song at the device's rate is exact to its last frame whatever rate the song after it has
// (its last two frames were altered by the filter switched on for the next song), and the next
// song's first frame follows it at once; after a song at another rate, one at the device's rate
// starts where the first one's length ends.
TEST (EngineJoins, EverySongAtTheDeviceRateIsExactToItsEndWhateverFollows)
{
    struct Case
    {
        double deviceRate, firstRate, secondRate;
    };

    const Case cases[] = {
        { 44100.0, 44100.0, 48000.0 }, { 44100.0, 44100.0, 22050.0 }, { 48000.0, 48000.0, 96000.0 },
        { 48000.0, 48000.0, 44100.0 }, { 44100.0, 48000.0, 44100.0 }, { 48000.0, 96000.0, 48000.0 },
    };

    for (const auto& c : cases)
    {
        for (const auto block : { 64, 512 })
        {
            SCOPED_TRACE (std::to_string ((int) c.firstRate) + " Hz, then " + std::to_string ((int) c.secondRate) + " Hz, on a "
                          + std::to_string ((int) c.deviceRate) + " Hz device, blocks of " + std::to_string (block));
            TestAudioFiles::Folder folder;
            const int frames = 20011;
            EngineRig rig (c.deviceRate, block);
            ASSERT_TRUE (rig.engine->load (TestAudioFiles::writeMarkedWav (folder.file ("1.wav"), 1, frames, c.firstRate)));
            rig.engine->prepareNext (TestAudioFiles::writeMarkedWav (folder.file ("2.wav"), 2, frames, c.secondRate), 2);
            rig.engine->setReadAhead (3.0, 2.0);
            rig.engine->start();
            rig.renderFrames (3 * frames);

            // Where the first song's output ends and the second's begins: a marked frame of song 2
            // is near 2/8, one of song 1 near 1/8.
            const auto firstEnd = (juce::int64) std::llround (frames * c.deviceRate / c.firstRate);
            juce::int64 secondAt = -1;

            for (juce::int64 f = 0; f < rig.rendered() && secondAt < 0; ++f)
                if (rig.left[(size_t) f] > 0.2f)
                    secondAt = f;

            ASSERT_GE (secondAt, 0);
            EXPECT_LE (std::abs (secondAt - firstEnd), 1) << "the second song starts " << (secondAt - firstEnd) << " frames after the first's end";

            if (c.firstRate == c.deviceRate)
            {
                EXPECT_TRUE (rig.playsExactly (0, 1, 0, frames));
                EXPECT_EQ (secondAt, frames);
            }

            if (c.secondRate == c.deviceRate)
                EXPECT_TRUE (rig.playsExactly (secondAt, 2, 0, frames));
            else
                EXPECT_NEAR (rig.left[(size_t) secondAt], TestAudioFiles::markedValue (2, 0), 0.01f) << "the second song's first frame";
        }
    }
}

// A seek in a song at another rate goes on from the frame chosen: what follows is what a
// converter that starts at that frame makes of the song (a frame early or late would differ
// everywhere on noise), and the position read counts the converter's lookahead.
TEST (EngineJoins, ASeekInAConvertedSongGoesOnFromTheFrameChosen)
{
    TestAudioFiles::Folder folder;
    const int frames = 120000, seekTo = 70001;
    juce::AudioBuffer<float> song (2, frames);
    juce::Random random (5);

    for (int i = 0; i < frames; ++i)
    {
        song.setSample (0, i, random.nextFloat() - 0.5f);
        song.setSample (1, i, random.nextFloat() - 0.5f);
    }

    EngineRig rig (48000.0, 256);
    rig.engine->setReadAhead (3.0, 2.0);
    ASSERT_TRUE (rig.engine->load (TestAudioFiles::writeFloatWav (folder.file ("noise.wav"), song, 44100.0)));
    rig.engine->start();
    rig.renderFrames (20 * 256);
    rig.engine->seek (seekTo);
    const auto at = rig.rendered();
    rig.renderFrames (40 * 256);

    Resampler fresh;
    fresh.setRatio (44100.0 / 48000.0);
    int pushed = seekTo;
    auto worst = 0.0f;
    juce::int64 worstAt = 0;

    for (auto f = at; f < rig.rendered(); ++f)
    {
        while (fresh.needsInput())
        {
            fresh.push (song.getSample (0, pushed), song.getSample (1, pushed));
            ++pushed;
        }

        float l, r;
        fresh.pull (l, r);
        const auto error = juce::jmax (std::abs (rig.left[(size_t) f] - l), std::abs (rig.right[(size_t) f] - r));

        if (error > worst)
        {
            worst = error;
            worstAt = f - at;
        }
    }

    EXPECT_LT (worst, 1.0e-5f) << "output frame " << worstAt << " after the seek";
    const auto expectedPosition = seekTo + (double) (rig.rendered() - at) * 44100.0 / 48000.0;
    EXPECT_NEAR ((double) rig.engine->getNextReadPosition(), expectedPosition, 2.0);
}

// A change of the device's rate (another output chosen) makes every song open ready for the
// new rate: the song at the new rate passes exactly, the one after it is converted and follows
// at once.
TEST (EngineJoins, AChangeOfDeviceRateMakesEverySongOpenReadyForIt)
{
    TestAudioFiles::Folder folder;
    const int frames = 20011;
    EngineRig rig (44100.0, 512);
    rig.engine->setReadAhead (3.0, 2.0);
    ASSERT_TRUE (rig.engine->load (TestAudioFiles::writeMarkedWav (folder.file ("48k.wav"), 1, frames, 48000.0)));
    rig.engine->prepareNext (TestAudioFiles::writeMarkedWav (folder.file ("44k.wav"), 2, frames, 44100.0), 2);
    ASSERT_TRUE (rig.engine->waitForReadAhead (512, (int) timeLimitMs (10000)));

    rig.engine->prepareToPlay (512, 48000.0);
    rig.engine->start();
    rig.renderFrames (3 * frames);

    EXPECT_TRUE (rig.playsExactly (0, 1, 0, frames));
    EXPECT_NEAR (rig.left[(size_t) frames], TestAudioFiles::markedValue (2, 0), 0.01f);

    // Song 2 rises by one 2^23rd a frame: in its middle, its output tells the frame it stands at.
    const auto middle = frames + 12000;
    EXPECT_NEAR (rig.left[(size_t) middle], TestAudioFiles::markedValue (2, 0) + 12000 * 44100.0 / 48000.0 / (1 << 23),
                 4.0e-7);
}

//==============================================================================
// The audio callback tells the message thread of a join or an end through a lock-free queue only:
// no system call on the audio thread (posting a message writes to the message loop's socket),
// and the listener still hears of both on the message thread.
TEST (EngineNotices, JoinsAndEndsReachTheListenersWithoutASystemCallOnTheAudioThread)
{
    TestAudioFiles::Folder folder;
    EngineRig rig (44100.0, 256);
    ASSERT_TRUE (rig.engine->load (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 5000)));
    rig.engine->prepareNext (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 5000), 2);

    struct Listener : PlaybackEngine::NoticeListener
    {
        void engineNotice (const EngineNotice& notice) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            heard.push_back (notice);
        }

        std::vector<EngineNotice> heard;
    } listener;

    rig.engine->setNoticeListener (&listener);
    rig.engine->start();
    pumpMessages (50);
    listener.heard.clear();

    // What this thread has written by system calls so far.
    const auto writeCalls = [] {
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/thread-self/io").loadFileAsString()))
            if (line.startsWith ("syscw:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return (juce::int64) -1;
    };

    // The blocks are rendered on a thread of their own, as a device's thread would, while the
    // message loop is idle (so a posted message would wake it through its socket).
    std::vector<juce::int64> callsPerBlock;

    for (int i = 0; i < 50; ++i)
    {
        ASSERT_TRUE (rig.engine->waitForReadAhead (256, (int) timeLimitMs (10000)));
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 256);
            const auto before = writeCalls();
            rig.engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 256));
            callsPerBlock.push_back (writeCalls() - before);
        });
        audio.join();
    }

    for (size_t i = 0; i < callsPerBlock.size(); ++i)
        EXPECT_EQ (callsPerBlock[i], 0) << "block " << i;

    EXPECT_TRUE (rig.engine->hasStreamFinished());
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeLimitMs (2000);

    const auto told = [&] (EngineNotice::Kind kind) {
        return std::find_if (listener.heard.begin(), listener.heard.end(), [kind] (const auto& n) { return n.kind == kind; });
    };

    while (told (EngineNotice::Kind::finished) == listener.heard.end() && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (5);

    ASSERT_NE (told (EngineNotice::Kind::joined), listener.heard.end()) << "the join reaches the listener";
    EXPECT_EQ (told (EngineNotice::Kind::joined)->token, 2);
    EXPECT_NE (told (EngineNotice::Kind::finished), listener.heard.end()) << "the end reaches the listener";
    EXPECT_LT (told (EngineNotice::Kind::joined), told (EngineNotice::Kind::finished)) << "in the order they happened";
    rig.engine->setNoticeListener (nullptr);
}

namespace
{
//==============================================================================
// Storage whose reads the test can hold up: from the moment `stall` is called, every read of
// the files whose names contain the given text waits, until `release` or for at most 10 s.
class StallingStorage
{
public:
    ~StallingStorage() { release(); }

    SongStorage get()
    {
        return [this] (const juce::File& file) -> std::unique_ptr<juce::InputStream> {
            std::unique_ptr<juce::InputStream> in (file.createInputStream());

            if (in == nullptr)
                return nullptr;

            return std::make_unique<Stream> (*this, file.getFileName(), std::move (in));
        };
    }

    void stall (const juce::String& namePart = {})
    {
        const std::scoped_lock lock (mutex);
        pattern = namePart;
        stalled = true;
    }

    void release()
    {
        {
            const std::scoped_lock lock (mutex);
            stalled = false;
        }

        released.notify_all();
    }

    std::atomic<int> readsHeld { 0 };

private:
    struct Stream : juce::InputStream
    {
        Stream (StallingStorage& s, juce::String n, std::unique_ptr<juce::InputStream> i)
            : owner (s), name (std::move (n)), in (std::move (i))
        {
        }

        juce::int64 getTotalLength() override { return in->getTotalLength(); }
        bool isExhausted() override { return in->isExhausted(); }
        juce::int64 getPosition() override { return in->getPosition(); }
        bool setPosition (juce::int64 p) override { return in->setPosition (p); }

        int read (void* dest, int bytes) override
        {
            owner.waitIfStalled (name);
            return in->read (dest, bytes);
        }

        StallingStorage& owner;
        juce::String name;
        std::unique_ptr<juce::InputStream> in;
    };

    void waitIfStalled (const juce::String& name)
    {
        std::unique_lock lock (mutex);

        if (! stalled || ! name.contains (pattern))
            return;

        ++readsHeld;
        released.wait_for (lock, std::chrono::seconds (10), [this] { return ! stalled; });
    }

    std::mutex mutex;
    std::condition_variable released;
    bool stalled = false;
    juce::String pattern;
};

// Renders `frames` on the test thread as a device would, at `speed` times real time, without
// waiting for the read-ahead: what is not in memory in time is an underrun. Returns the longest
// callback in microseconds.
double renderPaced (EngineRig& rig, juce::int64 frames, double speed)
{
    const auto blockMs = 1000.0 * rig.blockSize / rig.rate / speed;
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    double worstUs = 0.0;
    juce::AudioBuffer<float> buffer (2, rig.blockSize);

    for (juce::int64 block = 0; block * rig.blockSize < frames; ++block)
    {
        const auto dueMs = startMs + (double) block * blockMs;

        while (juce::Time::getMillisecondCounterHiRes() < dueMs)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        const auto before = juce::Time::getHighResolutionTicks();
        rig.engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, rig.blockSize));
        const auto took = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - before) * 1.0e6;
        worstUs = juce::jmax (worstUs, took);
        rig.left.insert (rig.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + rig.blockSize);
        rig.right.insert (rig.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + rig.blockSize);
    }

    return worstUs;
}

// Waits (real time) until the copier holds the whole file of the loaded song.
bool waitUntilHeld (PlaybackEngine& engine)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeLimitMs (5000);

    while (! engine.isHeldInMemory() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);

    return engine.isHeldInMemory();
}

// A 16-bit stereo WAV header that promises `frames` frames, followed by as many (silent) frames
// as `written`.
juce::File writeWavHeader (const juce::File& file, int frames, int written)
{
    juce::MemoryOutputStream out;
    TestAudioFiles::writeWavHeader (out, (juce::uint32) frames * 4);

    for (int i = 0; i < written * 2; ++i)
        out.writeShort (0);

    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

juce::int64 waitForFailedNext (EngineRig& rig)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeLimitMs (5000);

    for (;;)
    {
        if (const auto token = rig.takeFailedNext(); token != 0 || juce::Time::getMillisecondCounter() > deadline)
            return token;

        juce::Thread::sleep (2);
    }
}
} // namespace

//==============================================================================
// Once a song has started, its storage may stall for 10 s: the song plays on from the copy of
// its file in memory, with no underrun, and the audio callback stays short throughout.
TEST (EngineStorage, AStartedSongPlaysThroughATenSecondStallOfItsStorage)
{
    TestAudioFiles::Folder folder;
    constexpr int length = 12 * 44100;
    const auto file = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 4, length);
    StallingStorage storage;
    EngineRig rig (44100.0, 64);
    rig.engine->setStorage (storage.get());
    ASSERT_TRUE (rig.engine->load (file));
    rig.engine->start();
    renderPaced (rig, 44100, 1.0);
    ASSERT_TRUE (waitUntilHeld (*rig.engine));

    storage.stall();
    const auto worstUs = renderPaced (rig, length - 44100 + 4096, 4.0);
    storage.release();

    EXPECT_EQ (rig.engine->getUnderrunCount(), 0);
    EXPECT_TRUE (rig.playsExactly (0, 4, 0, length));
    std::cout << "[ figures  ] worst callback at 64-frame blocks during the stall: " << worstUs << " us" << std::endl;
    RecordProperty ("worstCallbackMicroseconds", juce::String (worstUs).toStdString());
}

// Storage whose reads throw from byte `limit` on, as a faulty file system's driver or a reader
// given bytes it never expected may: the song that meets it ends where it met it, no thread of
// the engine ends with it, and the next song plays exactly. Thrown while opening, the song is
// refused.
TEST (EngineStorage, AReadThatThrowsEndsItsSongAndTheEngineGoesOn)
{
    TestAudioFiles::Folder folder;
    constexpr int length = 100000;
    const auto bad = TestAudioFiles::writeMarkedWav (folder.file ("bad.wav"), 1, length);
    const auto good = TestAudioFiles::writeMarkedWav (folder.file ("good.wav"), 2, length);

    for (const juce::int64 limit : { (juce::int64) 16, (juce::int64) 300000 })
    {
        SCOPED_TRACE (limit);
        EngineRig rig;
        rig.engine->setReadAhead (0.25, 1.0);
        rig.engine->setStorage ([&] (const juce::File& file) -> std::unique_ptr<juce::InputStream> {
            std::unique_ptr<juce::InputStream> in (file.createInputStream());
            if (in == nullptr || file != bad)
                return in;
            return std::make_unique<ThrowingStream> (std::move (in), limit);
        });

        if (limit < 44)
        {
            EXPECT_FALSE (rig.engine->load (bad));
        }
        else
        {
            ASSERT_TRUE (rig.engine->load (bad));
            rig.engine->start();
            rig.renderFrames (length);
            const auto heard = rig.find (1, 0);
            ASSERT_GE (heard, 0);
            EXPECT_TRUE (rig.playsExactly (heard, 1, 0, 11025));
            EXPECT_LT (rig.find (1, 37500, heard), 0) << "played past the bytes that threw";
        }

        ASSERT_TRUE (rig.engine->load (good));
        rig.engine->start();
        const auto from = rig.rendered();
        rig.renderFrames (length + 1024);
        const auto at = rig.find (2, 0, from);
        ASSERT_GE (at, 0);
        EXPECT_TRUE (rig.playsExactly (at, 2, 0, length));
    }
}

// A song whose file is cut short or deleted while it plays (a pulled stick, a file replaced)
// plays to its end from the copy in memory, and is not reported as ended early.
TEST (EngineStorage, ASongWhoseFileIsCutOrDeletedWhileItPlaysPlaysToItsEnd)
{
    struct Case
    {
        const char* name;
        bool deleted;
    };

    for (const auto& c : { Case { "cut to a tenth", false }, Case { "emptied and deleted", true } })
    {
        SCOPED_TRACE (c.name);
        TestAudioFiles::Folder folder;
        constexpr int length = 200000;
        const auto file = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 5, length);
        EngineRig rig;
        rig.engine->setReadAhead (0.25, 1.0);
        ASSERT_TRUE (rig.engine->load (file));
        rig.engine->start();
        rig.renderFrames (10000);
        ASSERT_TRUE (waitUntilHeld (*rig.engine));

        cutShort (file, length, c.deleted ? 0 : length / 10);

        if (c.deleted)
            ASSERT_TRUE (file.deleteFile());

        rig.renderFrames (length);
        EXPECT_TRUE (rig.playsExactly (0, 5, 0, length));
        EXPECT_EQ (rig.takeEndedEarly(), std::nullopt);
        EXPECT_TRUE (rig.engine->hasStreamFinished());
    }
}

// While the song prepared to follow takes long to open (its storage stalls), the playing song's
// ring is refilled all the same.
TEST (EngineStorage, ASlowOpenOfThePreparedSongLeavesThePlayingSongFed)
{
    TestAudioFiles::Folder folder;
    constexpr int length = 6 * 44100;
    const auto file = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 6, length);
    const auto slow = TestAudioFiles::writeMarkedWav (folder.file ("slow.wav"), 7, 44100);
    StallingStorage storage;
    EngineRig rig (44100.0, 256);
    rig.engine->setStorage (storage.get());
    ASSERT_TRUE (rig.engine->load (file));
    storage.stall ("slow");
    rig.engine->prepareNext (slow, 9);
    rig.engine->start();

    renderPaced (rig, 4 * 44100, 2.0);
    EXPECT_GT (storage.readsHeld.load(), 0) << "the prepared song's open waited on its storage";
    storage.release();

    EXPECT_EQ (rig.engine->getUnderrunCount(), 0);
    EXPECT_TRUE (rig.playsExactly (0, 6, 0, 4 * 44100));
}

//==============================================================================
// A song that cannot be played says why, for a load and for a prepared song alike; a song that
// finds no free slot is "busy", never "unreadable", and prepares once there is room again.
TEST (EngineFailures, LoadAndPrepareSayWhyASongCannotBePlayed)
{
    TestAudioFiles::Folder folder;
    struct Case
    {
        const char* name;
        juce::File file;
        SongFailure reason;
    };

    const Case cases[] = {
        { "missing", folder.file ("missing.wav"), SongFailure::unreadable },
        { "not audio", [&] { auto f = folder.file ("text.wav"); f.replaceWithText ("no audio here, only words\n"); return f; }(), SongFailure::unreadable },
        { "no frames", writeWavHeader (folder.file ("noframes.wav"), 0, 0), SongFailure::empty },
        { "no bytes", [&] { auto f = folder.file ("nobytes.wav"); f.create(); return f; }(), SongFailure::empty },
    };

    StallingStorage storage; // outlives the engine, whose threads may still read through it
    EngineRig rig;
    juce::int64 token = 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (rig.engine->load (c.file));
        EXPECT_EQ (rig.engine->getLoadFailure(), c.reason);

        rig.engine->prepareNext (c.file, ++token);
        EXPECT_EQ (waitForFailedNext (rig), token);
        EXPECT_EQ (rig.failedReason, c.reason);
    }

    SCOPED_TRACE ("no free slot");
    rig.engine->setStorage (storage.get());
    const auto good = TestAudioFiles::writeMarkedWav (folder.file ("good.wav"), 1, 44100);
    ASSERT_TRUE (rig.engine->load (good));
    storage.stall();

    // Each song prepared while the storage stalls is still being opened when the next replaces
    // it, so none of their slots can be freed yet. (Another file: one prepared from the loaded
    // song's own file would read the copy it holds, not the storage.)
    const auto other = TestAudioFiles::writeMarkedWav (folder.file ("other.wav"), 2, 44100);
    juce::int64 busyToken = 0;

    for (int i = 0; i < 20 && busyToken == 0; ++i)
    {
        rig.engine->prepareNext (other, ++token);

        if (rig.takeFailedNext() == token)
            busyToken = token;
    }

    ASSERT_NE (busyToken, 0) << "every prepared song found a slot";
    EXPECT_EQ (rig.failedReason, SongFailure::busy);
    storage.release();

    rig.engine->prepareNext (good, ++token);
    EXPECT_EQ (waitForFailedNext (rig), 0);
    EXPECT_TRUE (rig.engine->waitForReadAhead (256, (int) timeLimitMs (10000)));
    EXPECT_EQ (rig.engine->getPreparedToken(), token);
}

//==============================================================================
// Songs prepared ahead join one after another on the audio thread alone: two one-second songs
// and a long one play back to back, sample for sample, while no message is handled, and the
// joins are then reported in order.
TEST (EngineJoins, ShortSongsInARowAllJoinWithoutTheMessageThread)
{
    TestAudioFiles::Folder folder;
    const auto first = TestAudioFiles::writeMarkedWav (folder.file ("1.wav"), 1, 44100);
    const auto second = TestAudioFiles::writeMarkedWav (folder.file ("2.wav"), 2, 44100);
    const auto third = TestAudioFiles::writeMarkedWav (folder.file ("3.wav"), 3, 44100);
    const auto long_ = TestAudioFiles::writeMarkedWav (folder.file ("4.wav"), 4, 200000);

    EngineRig rig (44100.0, 512);
    rig.engine->setReadAhead (3.0, 2.0); // every frame rendered here is in memory once opened
    ASSERT_TRUE (rig.engine->load (first));
    rig.engine->prepareFollowing ({ { second, 2 }, { third, 3 }, { long_, 4 } });
    EXPECT_EQ (rig.engine->getPreparedToken(), 2);
    rig.engine->start();
    rig.renderFrames (3 * 44100 + 50000);

    for (int song = 1; song <= 3; ++song)
        EXPECT_TRUE (rig.playsExactly ((song - 1) * 44100, song, 0, 44100)) << "song " << song;

    EXPECT_TRUE (rig.playsExactly (3 * 44100, 4, 0, 50000));
    EXPECT_EQ (rig.engine->getUnderrunCount(), 0);

    EXPECT_EQ (rig.takeJoin(), 2);
    EXPECT_EQ (rig.takeJoin(), 3);
    EXPECT_EQ (rig.takeJoin(), 4);
    EXPECT_EQ (rig.takeJoin(), 0);
    EXPECT_EQ (rig.engine->getPreparedToken(), 0);
    EXPECT_EQ (rig.engine->getTotalLength(), 200000) << "the long song is the loaded one now";
}

//==============================================================================
// Each song plays at its own gain, switched at the exact frame of the join, after the silence
// asked for before it; a change of a playing song's gain ramps to the new value.
TEST (EngineSongGain, EachSongPlaysAtItsOwnGainAfterItsGap)
{
    TestAudioFiles::Folder folder;
    const auto first = TestAudioFiles::writeMarkedWav (folder.file ("1.wav"), 1, 30000);
    const auto second = TestAudioFiles::writeMarkedWav (folder.file ("2.wav"), 2, 30000);
    const auto third = TestAudioFiles::writeMarkedWav (folder.file ("3.wav"), 3, 60000);
    constexpr int gap = 1000;

    EngineRig rig (44100.0, 512);
    ASSERT_TRUE (rig.engine->load (first, 0.5f));
    rig.engine->prepareFollowing ({ { second, 2, 0.25f, 0 }, { third, 3, 1.0f, gap } });
    rig.engine->start();
    rig.renderFrames (70000);

    // Frames scaled by powers of two stay exact.
    const auto playsScaled = [&] (juce::int64 at, int track, int from, int count, float scale) -> ::testing::AssertionResult {
        for (int i = 0; i < count; ++i)
        {
            const auto expected = TestAudioFiles::markedValue (track, from + i) * scale;

            if (rig.left[(size_t) (at + i)] != expected || rig.right[(size_t) (at + i)] != -expected)
                return ::testing::AssertionFailure() << "output frame " << (at + i) << " is " << rig.left[(size_t) (at + i)]
                                                     << ", not frame " << (from + i) << " of song " << track << " at " << scale;
        }

        return ::testing::AssertionSuccess();
    };

    EXPECT_TRUE (playsScaled (0, 1, 0, 30000, 0.5f));
    EXPECT_TRUE (playsScaled (30000, 2, 0, 30000, 0.25f));

    for (int i = 0; i < gap; ++i)
        ASSERT_TRUE (rig.left[(size_t) (60000 + i)] == 0.0f && rig.right[(size_t) (60000 + i)] == 0.0f) << "gap frame " << i;

    EXPECT_TRUE (rig.playsExactly (60000 + gap, 3, 0, 70000 - 60000 - gap));
    EXPECT_EQ (rig.takeJoin(), 2);
    EXPECT_EQ (rig.takeJoin(), 3);

    // The third song, now the loaded one, goes to half its gain: a ramp, then exactly half. The
    // frames the resampler already holds (its lookahead) keep the old gain.
    const auto before = rig.rendered() + Resampler::lookahead;
    const auto songFrameAt = TestAudioFiles::decode (rig.left.back()).frame + 1 + Resampler::lookahead;
    rig.engine->setSongGain (3, 0.5f);
    rig.renderFrames (4096);

    auto previousGain = 1.0f;

    for (int i = 0; i < PlaybackEngine::songGainRampFrames; ++i)
    {
        const auto gainNow = rig.left[(size_t) (before + i)] / TestAudioFiles::markedValue (3, songFrameAt + i);
        EXPECT_LE (gainNow, previousGain + 1.0e-6f) << "ramp frame " << i;
        EXPECT_GE (previousGain - gainNow, 0.5f / PlaybackEngine::songGainRampFrames - 1.0e-4f) << "ramp frame " << i;
        previousGain = gainNow;
    }

    EXPECT_TRUE (playsScaled (before - Resampler::lookahead, 3, songFrameAt - Resampler::lookahead, Resampler::lookahead, 1.0f));
    EXPECT_TRUE (playsScaled (before + PlaybackEngine::songGainRampFrames, 3, songFrameAt + PlaybackEngine::songGainRampFrames,
                              2048, 0.5f));
}

namespace
{
constexpr int holdBlock = 512, holdFirst = 10000, holdSecond = 20000;

// Two marked songs, a (track 1) loaded and b (track 2) to follow, whose storage the test can stall.
struct HoldRig
{
    HoldRig()
    {
        rig.engine->setStorage (storage.get());
        EXPECT_TRUE (rig.engine->load (a));
    }

    TestAudioFiles::Folder folder;
    const juce::File a = TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, holdFirst);
    const juce::File b = TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, holdSecond);
    StallingStorage storage;
    EngineRig rig { 44100.0, holdBlock };
};
} // namespace

//==============================================================================
// The song after the loaded one is still being opened when the loaded one ends (its storage
// stalls): the engine holds in silence and says so once, goes on into it at its first frame once
// it is open, and the wait asked for before it counts from the end of the song before, a pause
// in the hold holding the wait with it. Nothing is told as finished.
TEST (EngineHold, ANextSongStillOpeningIsWaitedForAndItsWaitCountsFromTheEnd)
{
    struct Case
    {
        const char* name;
        int gap;
        bool pause;
    };

    constexpr int block = holdBlock, first = holdFirst, second = holdSecond, heldBlocks = 20, pausedBlocks = 5;

    for (const auto& c : { Case { "a wait longer than the hold", 30000, false }, Case { "no wait", 0, false },
                           Case { "a pause in the hold", 30000, true } })
    {
        SCOPED_TRACE (c.name);
        HoldRig hold;
        auto& rig = hold.rig;
        hold.storage.stall ("b.wav");
        rig.engine->prepareFollowing ({ { hold.b, 2, 1.0f, c.gap } });
        rig.engine->start();

        for (int i = 0; i < first / block + 1 + heldBlocks; ++i)
            rig.renderBlock (false);

        auto paused = 0;

        if (c.pause)
        {
            rig.engine->stop();

            for (int i = 0; i <= pausedBlocks; ++i)
                rig.renderBlock (false);

            paused = block - 256 + pausedBlocks * block; // the fade renders 256 frames of its block
            rig.engine->start();
        }

        EXPECT_LT (rig.find (2, 0), 0) << "the song was heard before it was open";
        hold.storage.release();
        ASSERT_TRUE (rig.engine->waitForReadAhead (block, (int) timeLimitMs (10000)));
        rig.renderFrames (c.gap + second + 4 * block);

        const auto at = rig.find (2, 0);
        ASSERT_GE (at, 0) << "the song that was opened late never followed";
        EXPECT_TRUE (rig.playsExactly (0, 1, 0, first));
        EXPECT_TRUE (rig.playsExactly (at, 2, 0, second));

        for (auto f = (juce::int64) first; f < at; ++f)
            ASSERT_EQ (rig.left[(size_t) f], 0.0f) << "frame " << f << " of the hold";

        if (c.gap > 0)
            EXPECT_EQ (at - first, c.gap + paused) << "the wait is counted from the end of the song before";
        else
            EXPECT_GE (at - first, (juce::int64) (first / block + 1 + heldBlocks) * block - first);

        EXPECT_EQ (rig.take (EngineNotice::Kind::notReady).value_or (EngineNotice {}).token, 2);
        EXPECT_FALSE (rig.take (EngineNotice::Kind::notReady)) << "told more than once";
        EXPECT_EQ (rig.takeJoin(), 2);
        const auto finished = rig.take (EngineNotice::Kind::finished);
        EXPECT_TRUE (! finished || finished->token == 2) << "the hold was told as the end of the song before";
        EXPECT_EQ (rig.engine->getUnderrunCount(), 0) << "the hold was counted as the read-ahead falling behind";
    }
}

// A song that played to its end with nothing prepared after it goes on into a song prepared
// later, once that one is open, from its first frame and in silence until then; a song still
// playing, or one with nothing prepared, does not.
TEST (EngineHold, ASongThatEndedWithNothingToFollowGoesOnIntoOnePreparedLater)
{
    constexpr int block = holdBlock, first = holdFirst, second = holdSecond;
    HoldRig hold;
    auto& rig = hold.rig;
    auto& storage = hold.storage;
    const auto& b = hold.b;
    rig.engine->start();
    rig.renderFrames (first / 2);
    rig.engine->prepareNext (b, 2);
    EXPECT_FALSE (rig.engine->goOn()) << "went on while the song still played";
    rig.engine->clearNext();
    rig.renderFrames (first);
    ASSERT_TRUE (rig.engine->hasStreamFinished());
    EXPECT_FALSE (rig.engine->goOn()) << "went on with nothing prepared";

    storage.stall ("b.wav");
    rig.engine->prepareNext (b, 2);
    EXPECT_TRUE (rig.engine->goOn());
    EXPECT_TRUE (rig.engine->isPlaying());

    for (int i = 0; i < 10; ++i)
        rig.renderBlock (false);

    EXPECT_LT (rig.find (2, 0), 0) << "heard before it was open";
    storage.release();
    ASSERT_TRUE (rig.engine->waitForReadAhead (block, (int) timeLimitMs (10000)));
    rig.renderFrames (second + 2 * block);

    const auto at = rig.find (2, 0);
    ASSERT_GE (at, 0) << "the song prepared later never followed";
    EXPECT_TRUE (rig.playsExactly (0, 1, 0, first));
    EXPECT_TRUE (rig.playsExactly (at, 2, 0, second));
    EXPECT_EQ (rig.takeJoin(), 2);
}

//==============================================================================
// A song with stems plays its own file's channels on the outputs exactly, and joins the next
// song (stems and all) with no gap; a mono song with stems is heard on both sides, its stems on
// neither until they have buses of their own. A stem that cannot be opened is left out.
TEST (EngineStems, ASongWithStemsPlaysItsFileExactlyAndJoinsTheNextSongsStems)
{
    TestAudioFiles::Folder folder;
    constexpr int length = 44100 + 77, next = 30000;
    const auto song = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 1, length);
    const std::vector<juce::File> stems {
        TestAudioFiles::writeMarkedWav (folder.file ("click.wav"), 5, length, 44100.0, 1),
        TestAudioFiles::writeMarkedWav (folder.file ("guide.wav"), 6, length / 2, 48000.0, 1),
        folder.file ("not there.wav"),
    };
    const auto mono = TestAudioFiles::writeMarkedWav (folder.file ("mono.wav"), 2, next, 44100.0, 1);
    TraceWatch watch ("Stem left out");

    EngineRig rig (44100.0, 256);
    ASSERT_TRUE (rig.engine->load (song, 1.0f, stems));
    rig.engine->prepareFollowing ({ { mono, 2, 1.0f, 0, { stems[0], stems[1] } } });
    rig.engine->start();
    rig.renderFrames (length + next + 1024);

    EXPECT_TRUE (rig.playsExactly (0, 1, 0, length));
    ASSERT_EQ (rig.takeJoin(), 2);

    for (int i = 0; i < next; ++i)
    {
        const auto f = (size_t) (length + i);
        ASSERT_EQ (rig.left[f], TestAudioFiles::markedValue (2, i)) << "frame " << i << " of the mono song";
        ASSERT_EQ (rig.right[f], TestAudioFiles::markedValue (2, i)) << "frame " << i << " of the mono song";
    }

    EXPECT_TRUE (rig.silentFrom (length + next));
    EXPECT_EQ (watch.get().size(), 1u) << "the missing stem is traced once";
}

namespace
{
// Waits (real time) until the read-ahead holds the next `seconds` of the loaded song.
bool waitForRing (EngineRig& rig, double seconds)
{
    return rig.engine->waitForReadAhead ((int) (seconds * rig.rate), (int) timeLimitMs (10000));
}
} // namespace

// Songs are held whole while their files fit the budget, across every song open: the song
// that no longer fits, and its stems, stream from their storage, and the trace says which.
// The memory comes back when the songs are let go.
TEST (EngineMemory, SongsAreHeldWhileTheirFilesFitTheBudgetAndStreamBeyondIt)
{
    TestAudioFiles::Folder folder;
    constexpr int length = 4 * 44100; // 1.4 MB a stereo file
    const auto a = TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, length);
    const auto b = TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, length);
    const auto stem = TestAudioFiles::writeMarkedWav (folder.file ("b-stem.wav"), 3, length, 44100.0, 1);
    TraceWatch watch ("Song "); // one sink at a time
    const auto traced = [&watch] (const std::string& start) {
        std::vector<std::string> found;
        for (const auto& line : watch.get())
            if (line.rfind (start, 0) == 0)
                found.push_back (line);
        return found;
    };

    EngineRig rig;
    rig.engine->setMemoryBudget (a.getSize() + b.getSize() - 1);
    ASSERT_TRUE (rig.engine->load (a));
    rig.engine->prepareFollowing ({ { b, 2, 1.0f, 0, { stem } } });
    rig.engine->start();
    ASSERT_TRUE (waitUntilHeld (*rig.engine));
    rig.renderFrames (length + length);

    EXPECT_EQ (rig.takeJoin(), 2);
    EXPECT_TRUE (rig.playsExactly (0, 1, 0, length));
    EXPECT_TRUE (rig.playsExactly (length, 2, 0, length));
    const auto held = traced ("Song held in memory"), streams = traced ("Song streams from its storage");
    ASSERT_EQ (held.size(), 1u);
    EXPECT_NE (held[0].find (a.getFullPathName().toStdString()), std::string::npos);
    ASSERT_EQ (streams.size(), 1u);
    EXPECT_NE (streams[0].find (b.getFullPathName().toStdString()), std::string::npos);
    EXPECT_FALSE (rig.engine->isHeldInMemory());
    EXPECT_GE (rig.engine->getReadAheadBytes(), (size_t) (SongStream::streamingSeconds * 44100) * 2 * sizeof (float));

    rig.engine->unload();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeLimitMs (5000);

    while (rig.engine->getMemoryBudget().getUsed() != 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        rig.engine->collectUnused();
        juce::Thread::sleep (5);
    }

    EXPECT_EQ (rig.engine->getMemoryBudget().getUsed(), 0);
}

// A one-song set that loops prepares its song to follow itself: the song opened again reads the
// copy the playing one holds (its storage stalled throughout is never read), the budget holds
// the file once, and the loop plays it twice exactly. A file rewritten since it was copied is
// copied anew.
TEST (EngineMemory, ASongPreparedToFollowItselfSharesTheCopyOfItsFile)
{
    TestAudioFiles::Folder folder;
    constexpr int length = 2 * 44100;
    const auto song = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 1, length);
    const auto size = song.getSize();
    StallingStorage storage;
    EngineRig rig;
    rig.engine->setStorage (storage.get());
    ASSERT_TRUE (rig.engine->load (song));
    rig.engine->start();
    ASSERT_TRUE (waitUntilHeld (*rig.engine));
    EXPECT_EQ (rig.engine->getMemoryBudget().getUsed(), size);

    storage.stall();
    rig.engine->prepareFollowing ({ { song, 2 } });
    ASSERT_TRUE (rig.engine->waitForReadAhead (4096, (int) timeLimitMs (5000)));
    EXPECT_EQ (storage.readsHeld.load(), 0) << "the song opened again read its storage";
    EXPECT_EQ (rig.engine->getMemoryBudget().getUsed(), size) << "the file is held twice";
    rig.renderFrames (length + length / 2);
    storage.release();
    EXPECT_EQ (rig.takeJoin(), 2);
    EXPECT_TRUE (rig.playsExactly (0, 1, 0, length));
    EXPECT_TRUE (rig.playsExactly (length, 1, 0, length / 2));

    // The file changes on its storage: the song prepared now is another copy.
    const auto rewritten = TestAudioFiles::writeMarkedWav (song, 2, length / 2);
    rig.engine->prepareFollowing ({ { rewritten, 3 } });
    ASSERT_TRUE (rig.engine->waitForReadAhead (4096, (int) timeLimitMs (5000)));
    EXPECT_EQ (rig.engine->getMemoryBudget().getUsed(), size + rewritten.getSize());
    rig.renderFrames (length);
    EXPECT_EQ (rig.takeJoin(), 3);
    EXPECT_TRUE (rig.playsExactly (2 * length, 2, 0, length / 2));
}

// A song and its stem beyond the budget play from their storage through a read-ahead of 30 s:
// a stall of the storage shorter than that is never heard.
TEST (EngineMemory, ASongBeyondTheBudgetPlaysWithNoUnderrunWhileItsStorageStalls)
{
    TestAudioFiles::Folder folder;
    constexpr double rate = 22050.0;
    constexpr int length = 40 * (int) rate;
    const auto song = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 1, length, rate);
    const auto stem = TestAudioFiles::writeMarkedWav (folder.file ("stem.wav"), 2, length, rate, 1);
    StallingStorage storage;
    EngineRig rig (rate, 256);
    rig.engine->setStorage (storage.get());
    rig.engine->setMemoryBudget (1 << 20);
    ASSERT_TRUE (rig.engine->load (song, 1.0f, { stem }));
    EXPECT_EQ (rig.engine->getMemoryBudget().getUsed(), 0) << "held beyond its budget";
    rig.engine->start();
    rig.renderFrames ((juce::int64) rate);
    ASSERT_TRUE (waitForRing (rig, 25.0));

    // 20 s of the song go by (at four times real time) while every read of the storage waits.
    storage.stall();
    renderPaced (rig, 20 * (juce::int64) rate, 4.0);
    EXPECT_GT (storage.readsHeld.load(), 0) << "the read-ahead never met the stall";
    storage.release();
    rig.renderFrames (length - rig.rendered() + 1024);

    EXPECT_EQ (rig.engine->getUnderrunCount(), 0);
    EXPECT_TRUE (rig.playsExactly (0, 1, 0, length));
}
