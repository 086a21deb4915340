#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "TestHelpers.h"
#include "readers/Mpg123AudioFormat.h"
#include "harness/PcmFiles.h"
#include "harness/SetListAutosaveTiming.h"

namespace
{
constexpr int block = 256;

juce::File fixture (const juce::String& name)
{
    return juce::File (LUMORA_MP3_FIXTURES).getChildFile (name);
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// The source a fixture was encoded from, read with JUCE's WAV reader (not under test).
juce::AudioBuffer<float> readSource (const juce::File& wav)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

std::unique_ptr<juce::AudioFormatReader> openWith (AppHarness& h, const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (h.show().getFormatManager().createReaderFor (file));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (reader.numChannels), static_cast<int> (reader.lengthInSamples));
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Plays `file` as the only row with the loop off, from a device that has already rendered a
// little silence, to `framesAfter` beyond `songFrames`; `start` is the first frame of the song.
void playAlone (AppHarness& h, const juce::File& file, juce::int64 songFrames, juce::int64& start, int framesAfter = 4 * block)
{
    h.show().setPlaylistLoop (false);
    h.addTrack (file);
    h.audio().renderBlocks (2);
    start = h.audio().getFramesRecorded();
    playAndConfirm (h);
    renderAndPump (h, static_cast<int> ((songFrames + framesAfter) / block) + 1);
}

// Signal-to-error ratio in dB of `count` output frames of channel `ch` from `outputFrom`
// against source frames from `sourceFrom`.
double snr (AppHarness& h, int ch, juce::int64 outputFrom, const juce::AudioBuffer<float>& source, int sourceChannel,
            int sourceFrom, int count)
{
    double signal = 0.0, error = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const auto expected = static_cast<double> (source.getSample (sourceChannel, sourceFrom + i));
        const auto got = static_cast<double> (h.audio().sample (ch, outputFrom + i));
        signal += expected * expected;
        error += (got - expected) * (got - expected);
    }

    return 10.0 * std::log10 (signal / juce::jmax (error, 1e-20));
}

// The frame count LAME wrote into the Xing/Info header of `file` (-1 without one).
juce::int64 headerFrameCount (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto be32 = [] (const juce::uint8* p) { return (juce::int64) juce::ByteOrder::bigEndianInt (p); };

    for (size_t i = 0; i + 12 < data.getSize(); ++i)
        if (std::memcmp (bytes + i, "Xing", 4) == 0 || std::memcmp (bytes + i, "Info", 4) == 0)
            return (be32 (bytes + i + 4) & 1) != 0 ? be32 (bytes + i + 8) : -1;

    return -1;
}

//==============================================================================
struct PcmCase
{
    const char* name;
    PcmFiles::Layout layout;
};

std::ostream& operator<< (std::ostream& os, const PcmCase& c) { return os << c.name; }

using PcmContainer = PcmFiles::Container;

const PcmCase pcmCases[] = {
    { "wav16_stereo_44k", { PcmContainer::wav, 16, false, 2, 44100 } },
    { "wav16_mono_48k", { PcmContainer::wav, 16, false, 1, 48000 } },
    { "wav24_stereo_96k", { PcmContainer::wav, 24, false, 2, 96000 } },
    { "wav24_mono_44k", { PcmContainer::wavExtensible, 24, false, 1, 44100 } },
    { "wav32_stereo_48k", { PcmContainer::wav, 32, false, 2, 48000 } },
    { "wav32_extensible_96k", { PcmContainer::wavExtensible, 32, false, 2, 96000 } },
    { "wavfloat_stereo_44k", { PcmContainer::wav, 32, true, 2, 44100 } },
    { "wavfloat_mono_96k", { PcmContainer::wavExtensible, 32, true, 1, 96000 } },
    { "aiff16_stereo_44k", { PcmContainer::aiff, 16, false, 2, 44100 } },
    { "aiff24_mono_48k", { PcmContainer::aiff, 24, false, 1, 48000 } },
    { "aiff24_stereo_96k", { PcmContainer::aiff, 24, false, 2, 96000 } },
};

class PcmPlayback : public ::testing::TestWithParam<PcmCase>
{
};
} // namespace

// Every sample of the file comes out exactly, at its own rate, and then only silence: the length
// is exact and nothing of another song or of the reader's buffers follows.
TEST_P (PcmPlayback, PlaysEverySampleExactlyAndNothingElse)
{
    const auto& c = GetParam();
    constexpr int frames = 30011;
    TestAudioFiles::Folder folder;
    const auto file = PcmFiles::write (folder.file (juce::String (c.name) + (c.layout.container == PcmContainer::aiff ? ".aiff" : ".wav")),
                                       c.layout, frames);

    VirtualAudioBackend::Config config;
    config.sampleRate = c.layout.sampleRate;
    AppHarness h (config);

    {
        const auto reader = openWith (h, file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "WAV/AIFF file");
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_EQ (reader->numChannels, static_cast<unsigned int> (c.layout.channels));
        EXPECT_EQ (reader->sampleRate, c.layout.sampleRate);
    }

    juce::int64 start = 0;
    playAlone (h, file, frames, start);
    const auto end = h.audio().getFramesRecorded();
    EXPECT_EQ (h.show().getState(), Stopped);
    EXPECT_TRUE (isSilent (h, 0, start));
    EXPECT_TRUE (isSilent (h, start + frames, end));

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto sourceChannel = c.layout.channels == 1 ? 0 : ch;

        for (int i = 0; i < frames; ++i)
        {
            if (h.audio().sample (ch, start + i) != PcmFiles::expectedSample (sourceChannel, i))
            {
                ADD_FAILURE() << "channel " << ch << " frame " << i << ": " << h.audio().sample (ch, start + i)
                              << " instead of " << PcmFiles::expectedSample (sourceChannel, i);
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Decoders, PcmPlayback, ::testing::ValuesIn (pcmCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
struct Mp3Case
{
    const char* name;
    int sampleRate, channels;
    bool lameHeader; // without it the output keeps the codec's delay and padding
    double minSnrDb;
};

std::ostream& operator<< (std::ostream& os, const Mp3Case& c) { return os << c.name; }

// LAME's encoder delay plus the decoder's: where the song starts in a file without a LAME header.
constexpr int delayWithoutHeader = 576 + 529;

const Mp3Case mp3Cases[] = {
    { "cbr", 44100, 2, true, 25.0 },
    { "vbr", 44100, 2, true, 25.0 },
    { "vbr-noheader", 44100, 2, false, 25.0 },
    { "mpeg2", 22050, 2, true, 20.0 },
    { "mpeg25", 11025, 1, true, 20.0 },
    { "mono", 44100, 1, true, 25.0 },
    { "id3v1", 44100, 2, true, 25.0 },
    { "id3v2", 44100, 2, true, 25.0 },
    { "two-id3v2", 44100, 2, true, 25.0 },
    { "cover", 44100, 2, true, 25.0 },
    { "padding", 44100, 2, true, 25.0 },
};

class Mp3Playback : public ::testing::TestWithParam<Mp3Case>
{
};
} // namespace

// The song comes out at its own rate with exactly its number of samples (the source's, when a
// LAME header names the encoder's delay and padding), aligned with the source at its first and
// last samples, then only silence.
TEST_P (Mp3Playback, PlaysExactlyTheSongAtItsRateThenSilence)
{
    const auto& c = GetParam();
    const auto file = fixture (juce::String (c.name) + ".mp3");
    const auto source = readSource (fixture (juce::String (c.name) + ".source.wav"));
    const auto expectedFrames = c.lameHeader ? (juce::int64) source.getNumSamples()
                                             : headerFrameCount (fixture ("vbr.mp3")) * 1152;
    const auto alignment = c.lameHeader ? 0 : delayWithoutHeader;
    ASSERT_GT (expectedFrames, 0);

    VirtualAudioBackend::Config config;
    config.sampleRate = c.sampleRate;
    AppHarness h (config);

    {
        const auto reader = openWith (h, file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->lengthInSamples, expectedFrames);
        EXPECT_EQ (reader->numChannels, static_cast<unsigned int> (c.channels));
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
    }

    juce::int64 start = 0;
    playAlone (h, file, expectedFrames, start);
    const auto end = h.audio().getFramesRecorded();
    EXPECT_EQ (h.show().getState(), Stopped);
    EXPECT_TRUE (isSilent (h, 0, start));
    EXPECT_TRUE (isSilent (h, start + expectedFrames, end));

    const auto n = source.getNumSamples();
    const auto window = 1152;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto sc = c.channels == 1 ? 0 : ch;
        const auto songStart = start + alignment;
        EXPECT_GT (snr (h, ch, songStart, source, sc, 0, n), c.minSnrDb) << "channel " << ch;
        EXPECT_GT (snr (h, ch, songStart, source, sc, 0, window), c.minSnrDb) << "first samples, channel " << ch;
        EXPECT_GT (snr (h, ch, songStart + n - window, source, sc, n - window, window), c.minSnrDb) << "last samples, channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Decoders, Mp3Playback, ::testing::ValuesIn (mp3Cases),
                          [] (const auto& testInfo) { return juce::String (testInfo.param.name).replaceCharacter ('-', '_').toStdString(); });

//==============================================================================
namespace
{
// Plays the two halves of one sweep in a row with the loop on; returns the frames between the
// last sample of the first half and the first of the second: the engine's own gap, as the
// decoders add none. The output must match both halves exactly (WAV) or within the codec's
// tolerance (MP3) around the boundary.
void playHalvesInARow (const juce::String& extension, bool exact, juce::int64& gap)
{
    gap = -1;
    const auto a = readSource (fixture ("gapless-a.source.wav"));
    const auto b = readSource (fixture ("gapless-b.source.wav"));
    AppHarness h;
    h.addTrack (fixture ("gapless-a" + extension));
    h.addTrack (fixture ("gapless-b" + extension));
    h.audio().renderBlocks (1);
    const auto start = h.audio().getFramesRecorded();
    playAndConfirm (h);
    renderAndPump (h, (a.getNumSamples() + 8192) / block);

    const auto aEnd = start + a.getNumSamples();
    const auto window = 2048;

    // The second half starts where its first samples match best, within 16 blocks of the end.
    auto best = -1.0;
    juce::int64 bStart = -1;

    for (auto f = aEnd; f < aEnd + 16 * block; ++f)
    {
        const auto s = snr (h, 0, f, b, 0, 0, window);

        if (s > best)
        {
            best = s;
            bStart = f;
        }
    }

    gap = bStart - aEnd;

    for (int ch = 0; ch < 2; ++ch)
    {
        if (exact)
        {
            EXPECT_GT (snr (h, ch, aEnd - window, a, ch, a.getNumSamples() - window, window), 200.0);
            EXPECT_GT (snr (h, ch, bStart, b, ch, 0, window), 200.0);
        }
        else
        {
            EXPECT_GT (snr (h, ch, aEnd - window, a, ch, a.getNumSamples() - window, window), 25.0);
            EXPECT_GT (snr (h, ch, bStart, b, ch, 0, window), 25.0);
        }
    }

    EXPECT_TRUE (isSilent (h, aEnd, bStart)) << "between the halves";
}
} // namespace

// The halves of an MP3 follow each other as closely as those of a WAV: the encoder's delay and
// padding are gone, and the engine joins them without a gap.
TEST (Gapless, HalvesOfOneSweepJoinWithoutAGapAsWavAndMp3)
{
    juce::int64 wavGap = -1, mp3Gap = -1;
    playHalvesInARow (".source.wav", true, wavGap);
    playHalvesInARow (".mp3", false, mp3Gap);

    std::printf ("engine gap between tracks: %lld frames (WAV), %lld frames (MP3)\n", (long long) wavGap, (long long) mp3Gap);
    RecordProperty ("engineGapFrames", static_cast<int> (wavGap));
    EXPECT_EQ (wavGap, 0);
    EXPECT_EQ (mp3Gap, 0);
}

// A sweep cut into four MP3s at frames that are no frame boundary plays back as one: the output
// is, sample for sample, what the decoder gives for each part in turn, and it stays within the
// codec's tolerance of the uncut sweep across every join.
TEST (Gapless, AMedleyOfFourMp3sPlaysBackAsOneRecording)
{
    AppHarness h;
    juce::AudioBuffer<float> decoded (2, 0), source (2, 0);

    for (int part = 1; part <= 4; ++part)
    {
        const auto file = fixture ("medley-" + juce::String (part) + ".mp3");
        const auto partDecoded = readAll (*openWith (h, file));
        const auto partSource = readSource (fixture ("medley-" + juce::String (part) + ".source.wav"));
        ASSERT_EQ (partDecoded.getNumSamples(), partSource.getNumSamples()) << "part " << part;

        for (auto* whole : { &decoded, &source })
        {
            const auto& add = whole == &decoded ? partDecoded : partSource;
            const auto at = whole->getNumSamples();
            whole->setSize (2, at + add.getNumSamples(), true);
            for (int ch = 0; ch < 2; ++ch)
                whole->copyFrom (ch, at, add, juce::jmin (ch, add.getNumChannels() - 1), 0, add.getNumSamples());
        }

        h.addTrack (file);
    }

    h.audio().renderBlocks (1);
    const auto start = h.audio().getFramesRecorded();
    playAndConfirm (h);
    renderAndPump (h, decoded.getNumSamples() / block + 4);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < decoded.getNumSamples(); ++i)
            ASSERT_EQ (h.audio().sample (ch, start + i), decoded.getSample (ch, i)) << "channel " << ch << ", frame " << i;

    // Around each join, the music itself: no gap, no click the codec did not make.
    for (const auto join : { 30001, 71012, 128789 })
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT (snr (h, ch, start + join - 1024, source, ch, join - 1024, 2048), 25.0) << "join at " << join;
}

//==============================================================================
// A read from any position returns what reading the file straight through gives there (to the
// last bit of a float: a sample off would differ by far more): on and off frame boundaries,
// forwards, backwards, and near the end.
TEST (Mp3Seeking, ReadsFromAnyPositionMatchTheStraightDecode)
{
    AppHarness h;

    for (const char* name : { "cbr", "vbr-noheader", "mpeg2" })
    {
        const auto reader = openWith (h, fixture (juce::String (name) + ".mp3"));
        ASSERT_NE (reader, nullptr) << name;
        const auto straight = readAll (*reader);
        const auto length = static_cast<int> (reader->lengthInSamples);
        const int spf = reader->sampleRate < 32000 ? 576 : 1152;
        const int positions[] = { 5 * spf, 5 * spf + 1, 17 * spf - 1, 3 * spf, 0, length / 2 + 77, length - 700, 1 };

        for (const auto position : positions)
        {
            juce::AudioBuffer<float> part (straight.getNumChannels(), 600);
            reader->read (&part, 0, 600, position, true, true);

            for (int ch = 0; ch < part.getNumChannels(); ++ch)
                for (int i = 0; i < juce::jmin (600, length - position); ++i)
                    if (std::abs (part.getSample (ch, i) - straight.getSample (ch, position + i)) > 1.0e-6f)
                    {
                        ADD_FAILURE() << name << " from " << position << ", channel " << ch << ", frame " << i
                                      << ": " << part.getSample (ch, i) << " instead of " << straight.getSample (ch, position + i);
                        ch = part.getNumChannels();
                        break;
                    }
        }
    }
}

// A song handed over as a block of memory is read without a buffer in front: it decodes to the
// same samples as the file, straight through and after seeks back and past the end.
TEST (DecodingFromMemory, GivesWhatTheFileGivesStraightAndAfterSeeks)
{
    AppHarness h;
    TestAudioFiles::Folder folder;
    const juce::File files[] = { fixture ("cbr.mp3"), fixture ("vbr-noheader.mp3"),
                                 TestAudioFiles::writeMarkedWav (folder.file ("m.wav"), 3, 30000) };

    for (const auto& file : files)
    {
        const auto fromFile = openWith (h, file);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        std::unique_ptr<juce::AudioFormatReader> fromMemory (h.show().getFormatManager().createReaderFor (
            std::make_unique<juce::MemoryInputStream> (bytes, false)));
        ASSERT_NE (fromFile, nullptr) << file.getFileName();
        ASSERT_NE (fromMemory, nullptr) << file.getFileName();
        ASSERT_EQ (fromMemory->lengthInSamples, fromFile->lengthInSamples) << file.getFileName();

        const auto length = static_cast<int> (fromFile->lengthInSamples);
        for (const auto position : { 0, length / 2 + 77, 1000, length - 300, length + 50 })
        {
            juce::AudioBuffer<float> a (static_cast<int> (fromFile->numChannels), 600), b (a.getNumChannels(), 600);
            fromFile->read (&a, 0, 600, position, true, true);
            fromMemory->read (&b, 0, 600, position, true, true);

            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                EXPECT_EQ (0, std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), 600 * sizeof (float)))
                    << file.getFileName() << " from " << position << ", channel " << ch;
        }
    }
}

// Return to start and resume after a pause land on the exact sample of the MP3.
TEST (Mp3Seeking, ReturnToStartAndResumeLandOnTheExactSample)
{
    AppHarness h;
    const auto file = fixture ("cbr.mp3");
    const auto straight = readAll (*openWith (h, file));
    const auto matches = [&] (juce::int64 from, juce::int64 to, int firstFrame)
    {
        for (auto f = from; f < to; ++f)
            if (h.audio().sample (0, f) != straight.getSample (0, firstFrame + static_cast<int> (f - from)))
                return false;

        return true;
    };

    h.addTrack (file);
    playAndConfirm (h);
    renderAndPump (h, 20);

    h.show().returnToStart();
    auto at = h.audio().getFramesRecorded();
    renderAndPump (h, 6);
    EXPECT_TRUE (matches (at, h.audio().getFramesRecorded(), 0));

    h.show().pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.show().getState() == Paused; }));
    const auto pausedAfter = 6 * block;
    at = h.audio().getFramesRecorded();
    playAndConfirm (h);
    renderAndPump (h, 6);

    // The block after the pause fades the song out; playing goes on from the frame after that block.
    EXPECT_TRUE (matches (at + block, h.audio().getFramesRecorded(), pausedAfter + block));
}

// Opening a ten-minute MP3 with a LAME header takes well under 2 ms; once its frame index has been
// built in the background, a seek far into it costs under 1 ms on the audio thread.
TEST (Mp3Seeking, LongFileOpensQuicklyAndSeeksFarCheaply)
{
    const auto file = fixture ("long.mp3");
    auto fastestOpenMs = 1e9;

    for (int i = 0; i < 5; ++i)
    {
        Mpg123AudioFormat fresh; // nothing known about the file yet
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioFormatReader> reader (fresh.createReaderFor (file.createInputStream().release(), true));
        fastestOpenMs = juce::jmin (fastestOpenMs, millisecondsSince (started));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 600 * 44100);
    }

    std::printf ("open, 10-minute MP3 with LAME header: %.3f ms\n", fastestOpenMs);
    EXPECT_LT (fastestOpenMs, timeLimitMs (2.0));

    Mpg123AudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> first (format.createReaderFor (file.createInputStream().release(), true));
    format.waitForScans();
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);

    juce::AudioBuffer<float> buffer (2, block);
    auto worstMs = 0.0;

    for (const auto seconds : { 540.0, 30.0, 599.0, 300.5 })
    {
        // Preemption by other work on the machine is not the seek's cost: timed as the time the
        // call held its thread up.
        const auto call = SetListAutosaveTiming::measure ([&] {
            reader->read (&buffer, 0, block, static_cast<juce::int64> (seconds * 44100.0), true, true);
        });
        worstMs = juce::jmax (worstMs, call.blockedMs);
    }

    std::printf ("worst far seek and read of one block: %.3f ms\n", worstMs);
    EXPECT_LT (worstMs, timeLimitMs (1.0));
}

//==============================================================================
// Crafted headers and random bytes get no reader, each within a time limit, and a set list made of
// them plays silence and stays stopped.
TEST (DecoderRefusal, CraftedAndRandomFilesGetNoReaderAndPlaySilence)
{
    TestAudioFiles::Folder folder;
    std::vector<juce::File> files {
        PcmFiles::writeCraftedWav (folder.file ("fmt-128-bit.wav"), 1, 2, 0xFFFFFFFFu, 0x80000000u, 4, 128, 4096),
        PcmFiles::writeCraftedWav (folder.file ("channels-4096.wav"), 1, 4096, 44100, 44100u * 2u * 4096u, 2 * 4096, 16, 1 << 16),
        PcmFiles::writeCraftedWav (folder.file ("rate-0.wav"), 1, 2, 0, 0, 4, 16, 4096),
        PcmFiles::writeCraftedWav (folder.file ("rate-1.wav"), 1, 2, 1, 4, 4, 16, 4096),
        PcmFiles::writeCraftedWav (folder.file ("no-samples.wav"), 1, 2, 44100, 176400, 4, 16, 0),
        PcmFiles::writeCraftedAiff (folder.file ("channels-5000.aiff"), 5000, 100, 16, 44100.0, 1 << 16),
        PcmFiles::writeCraftedAiff (folder.file ("rate-huge.aif"), 2, 100, 16, 1.0e30, 400),
        PcmFiles::writeRandom (folder.file ("after-id3.mp3"), 60000, 99,
                               juce::MemoryBlock ("ID3\x03\x00\x00\x00\x00\x10\x00", 10)),
        PcmFiles::writeRandom (folder.file ("empty.mp3"), 0, 1),
    };

    // A WAV named .mp3 and an MP3 named .wav.
    files.push_back (PcmFiles::write (folder.file ("pcm.mp3"), {}, 44100));
    fixture ("cbr.mp3").copyFileTo (folder.file ("mpeg.wav"));
    files.push_back (folder.file ("mpeg.wav"));

    for (int i = 0; i < 20; ++i)
        files.push_back (PcmFiles::writeRandom (folder.file ("random-" + juce::String (i) + ".mp3"), 1000 + i * 9973, i));

    for (int i = 0; i < 5; ++i)
    {
        files.push_back (PcmFiles::writeRandom (folder.file ("random-" + juce::String (i) + ".wav"), 5000 + i * 7919, 100 + i));
        files.push_back (PcmFiles::writeRandom (folder.file ("random-" + juce::String (i) + ".aiff"), 5000 + i * 7919, 200 + i));
    }

    AppHarness h;

    for (const auto& file : files)
    {
        const auto started = std::chrono::steady_clock::now();
        const auto reader = openWith (h, file);
        const auto ms = millisecondsSince (started);
        EXPECT_EQ (reader, nullptr) << file.getFileName() << " was accepted";
        EXPECT_LT (ms, timeLimitMs (100.0)) << file.getFileName();
    }

    for (const auto& file : files)
        h.addTrack (file);

    for (size_t i = 0; i < files.size(); ++i)
    {
        h.show().play();
        renderAndPump (h, 2);
        EXPECT_EQ (h.show().getState(), Stopped);
        h.show().nextTrack();
    }

    EXPECT_FALSE (h.show().hasLoadedSource());
    EXPECT_TRUE (isSilent (h, 0, h.audio().getFramesRecorded()));
}
