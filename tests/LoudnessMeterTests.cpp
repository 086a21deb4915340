#include <gtest/gtest.h>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/LoudnessMeter.h"
#include "harness/PcmFiles.h"
#include "harness/TestAudioFiles.h"
#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"

namespace
{
struct Formats : juce::AudioFormatManager
{
    Formats()
    {
        registerFormat (new SndfileAudioFormat(), true);
        registerFormat (new Mpg123AudioFormat(), false);
    }
};

// A 997 Hz sine (no common factor with the sample rates, so every phase is sampled) at `dbfs` on
// the first `sounding` channels, silence on the others, as a 32-bit float WAV: full scale is exact.
juce::File writeSine (const juce::File& file, double dbfs, int channels, double rate, double seconds, int sounding = -1)
{
    const auto frames = static_cast<int> (rate * seconds);
    const auto amplitude = static_cast<float> (std::pow (10.0, dbfs / 20.0));
    juce::AudioBuffer<float> buffer (channels, frames);
    buffer.clear();

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < (sounding < 0 ? channels : sounding); ++c)
            buffer.setSample (
                c, i,
                amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate)));

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned int> (channels), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

void setModified (const juce::File& file, juce::int64 seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0);
}
} // namespace

// Known signals give the figures BS.1770 defines for them: a sine at full scale in one channel
// measures -3.01 LUFS, at -20 dBFS -23.01 LUFS; the same sine in both channels sums to twice the
// power, 3.01 LU more (0.0 and -20.0 LUFS, as ffmpeg's meter also reads them). A mono song counts
// as played on both speakers (dual mono): it measures as the stereo one with both channels alike.
// The true peak of a sine is its amplitude whatever the sample rate; at 44.1 kHz its samples never
// quite reach the crest, so the sample peak alone would read lower.
TEST (LoudnessMeter, KnownSinesMeasureTheirDefinedLoudnessAndTruePeak)
{
    TestAudioFiles::Folder folder;
    Formats formats;

    struct Row
    {
        const char* what;
        double dbfs;
        int channels, sounding;
        double rate;
        double lufs, dbtp;
    };

    const Row rows[] = {
        { "full scale, left channel only, 48 kHz", 0.0, 2, 1, 48000.0, -3.01, 0.0 },
        { "-20 dBFS, left channel only, 44.1 kHz", -20.0, 2, 1, 44100.0, -23.01, -20.0 },
        { "full scale, both channels, 44.1 kHz", 0.0, 2, 2, 44100.0, 0.0, 0.0 },
        { "-20 dBFS, both channels, 48 kHz", -20.0, 2, 2, 48000.0, -20.0, -20.0 },
        { "-20 dBFS, mono, 44.1 kHz", -20.0, 1, 1, 44100.0, -20.0, -20.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto file = writeSine (folder.file ("sine.wav"), row.dbfs, row.channels, row.rate, 10.0, row.sounding);
        const auto measured = LoudnessMeter::measureNow (formats, file);
        ASSERT_TRUE (measured.has_value());
        EXPECT_NEAR (measured->integratedLufs, row.lufs, 0.1);
        EXPECT_NEAR (measured->truePeakDbtp, row.dbtp, 0.1);
    }
}

// Nothing is measured from what cannot be played or has no loudness.
TEST (LoudnessMeter, FilesWithoutASongGiveNoMeasurement)
{
    TestAudioFiles::Folder folder;
    Formats formats;
    LoudnessMeter meter (folder.file ("cache"));
    const juce::File files[] = {
        folder.file ("missing.wav"),
        PcmFiles::writeRandom (folder.file ("garbage.wav"), 10000, 3),
        [&]
        {
            folder.file ("zero.mp3").create();
            return folder.file ("zero.mp3");
        }(),
        writeSine (folder.file ("silence.wav"), -400.0, 2, 48000.0, 2.0),
        folder.dir,
    };

    for (const auto& file : files)
        EXPECT_FALSE (meter.measure (formats, file).has_value()) << file.getFileName();

    EXPECT_FALSE (meter.getCacheFile().exists());
}

// A measurement is kept on disk by path, size and modification time: a second meter (the next
// start) finds it without decoding, and a song changed since, in size or in time, is measured
// again.
TEST (LoudnessMeter, MeasurementsAreKeptOnDiskUntilTheSongChanges)
{
    TestAudioFiles::Folder folder;
    Formats formats;
    const auto song = writeSine (folder.file ("song\twith tab.wav"), -20.0, 2, 48000.0, 3.0);
    setModified (song, 1700000000);

    {
        LoudnessMeter meter (folder.file ("cache"));
        EXPECT_FALSE (meter.cached (song).has_value());
        const auto measured = meter.measure (formats, song);
        ASSERT_TRUE (measured.has_value());
        EXPECT_NEAR (measured->integratedLufs, -20.0, 0.1);
    }

    LoudnessMeter next (folder.file ("cache"));
    auto kept = next.cached (song);
    ASSERT_TRUE (kept.has_value());
    EXPECT_NEAR (kept->integratedLufs, -20.0, 0.1);

    // Louder now, same size: kept while the time is the same (what the key says), measured again
    // once the time differs.
    writeSine (song, -10.0, 2, 48000.0, 3.0);
    setModified (song, 1700000000);
    EXPECT_TRUE (next.cached (song).has_value());
    setModified (song, 1700000001);
    EXPECT_FALSE (next.cached (song).has_value());
    const auto again = next.measure (formats, song);
    ASSERT_TRUE (again.has_value());
    EXPECT_NEAR (again->integratedLufs, -10.0, 0.1);

    // Longer, same time: measured again.
    writeSine (song, -20.0, 2, 48000.0, 4.0);
    setModified (song, 1700000001);
    EXPECT_FALSE (next.cached (song).has_value());

    // A cache file cut short or holding junk lines is read as far as it makes sense.
    next.getCacheFile().appendText ("junk\n12\t34\n");
    LoudnessMeter third (folder.file ("cache"));
    writeSine (song, -10.0, 2, 48000.0, 3.0);
    setModified (song, 1700000001);
    kept = third.cached (song);
    ASSERT_TRUE (kept.has_value());
    EXPECT_NEAR (kept->integratedLufs, -10.0, 0.1);
}

TEST (LoudnessMeter, TheCacheFolderFollowsTheBaseDirectoryRules)
{
    ::setenv ("HOME", "/home/player", 1);
    ::setenv ("XDG_CACHE_HOME", "/xdg/cache", 1);
    EXPECT_EQ (LoudnessMeter::defaultCacheFolder(), juce::File ("/xdg/cache/lumora-trova"));
    ::setenv ("XDG_CACHE_HOME", "relative", 1);
    EXPECT_EQ (LoudnessMeter::defaultCacheFolder(), juce::File ("/home/player/.cache/lumora-trova"));
    ::unsetenv ("XDG_CACHE_HOME");
    EXPECT_EQ (LoudnessMeter::defaultCacheFolder(), juce::File ("/home/player/.cache/lumora-trova"));
}
