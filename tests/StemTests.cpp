#include <gtest/gtest.h>

#include <cmath>

#include "TestHelpers.h"
#include "harness/ThrowingStream.h"
#include "engine/StemCheck.h"
#include "engine/StemReader.h"
#include "model/SetListAutosave.h"
#include "model/SetListFile.h"
#include "model/SongChannels.h"
#include "readers/SndfileAudioFormat.h"
#include "ui/SongSettingsDialog.h"

namespace
{
// A song and its stems opened as the engine opens them, read straight from the combined reader.
struct StemRig
{
    StemRig() { formats.registerFormat (new SndfileAudioFormat(), true); }

    // `throwing`: a stem whose storage throws once `throwsAfter` of its bytes have been read.
    std::unique_ptr<StemReader> open (const juce::File& song, const std::vector<juce::File>& stems,
                                      const juce::File& throwing = {}, juce::int64 throwsAfter = 0)
    {
        std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;

        for (const auto& stem : stems)
            readers.emplace_back (
                stem != throwing ? formats.createReaderFor (stem)
                                 : formats.createReaderFor (std::make_unique<ThrowingStream> (
                                       std::unique_ptr<juce::InputStream> (stem.createInputStream()), throwsAfter)));

        return std::make_unique<StemReader> (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (song)),
                                             std::move (readers));
    }

    // The whole song read in chunks of uneven sizes, as the read-ahead reads it.
    static juce::AudioBuffer<float> readAll (StemReader& reader)
    {
        juce::AudioBuffer<float> all ((int) reader.numChannels, (int) reader.lengthInSamples);
        const int sizes[] = {1, 4096, 7, 8192, 333};

        for (juce::int64 at = 0, i = 0; at < reader.lengthInSamples; ++i)
        {
            const auto n = (int) juce::jmin ((juce::int64) sizes[i % 5], reader.lengthInSamples - at);
            std::vector<float*> into;

            for (int c = 0; c < (int) reader.numChannels; ++c)
                into.push_back (all.getWritePointer (c, (int) at));

            reader.read (into.data(), (int) into.size(), at, n);
            at += n;
        }

        return all;
    }

    // Frames [from, from + count) read on their own, as after a seek.
    static juce::AudioBuffer<float> readAt (StemReader& reader, juce::int64 from, int count)
    {
        juce::AudioBuffer<float> part ((int) reader.numChannels, count);
        reader.read (part.getArrayOfWritePointers(), part.getNumChannels(), from, count);
        return part;
    }

    juce::AudioFormatManager formats;
    TestAudioFiles::Folder folder;
};

// Channel `channel` of `all` is the marked frames [0, frames) of `track` (negated for an odd
// channel of a stereo file), then silence.
::testing::AssertionResult carries (const juce::AudioBuffer<float>& all, int channel, int track, int frames, float sign)
{
    for (int i = 0; i < all.getNumSamples(); ++i)
    {
        const auto expected = i < frames ? sign * TestAudioFiles::markedValue (track, i) : 0.0f;

        if (all.getSample (channel, i) != expected)
            return ::testing::AssertionFailure() << "channel " << channel << " frame " << i << " is "
                                                 << all.getSample (channel, i) << ", not " << expected;
    }

    return ::testing::AssertionSuccess();
}
} // namespace

// A stereo song with two mono stems is one block of four channels, each stem's frame i beside
// the song's frame i from the first frame to the last, whatever the reads' sizes and wherever
// a read starts; each channel gets its bus by the song's settings.
TEST (Stems, TwoMonoStemsAreSampleLockedToTheirSongFromFirstFrameToLast)
{
    StemRig rig;
    constexpr int length = 3 * 44100 + 17;
    const auto song = TestAudioFiles::writeMarkedWav (rig.folder.file ("song.wav"), 1, length);
    const auto click = TestAudioFiles::writeMarkedWav (rig.folder.file ("click.wav"), 2, length, 44100.0, 1);
    const auto guide = TestAudioFiles::writeMarkedWav (rig.folder.file ("guide.wav"), 3, length, 44100.0, 1);
    const auto reader = rig.open (song, {click, guide});

    ASSERT_EQ (reader->numChannels, 4u);
    EXPECT_EQ (reader->lengthInSamples, length);
    const auto all = StemRig::readAll (*reader);
    EXPECT_TRUE (carries (all, 0, 1, length, 1.0f));
    EXPECT_TRUE (carries (all, 1, 1, length, -1.0f));
    EXPECT_TRUE (carries (all, 2, 2, length, 1.0f));
    EXPECT_TRUE (carries (all, 3, 3, length, 1.0f));

    for (const juce::int64 from : {(juce::int64) 0, (juce::int64) 12345, (juce::int64) length - 100})
    {
        const auto part = StemRig::readAt (*reader, from, 100);

        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ (part.getSample (c, i), all.getSample (c, (int) from + i))
                    << "channel " << c << " from " << from;
    }

    SongSettings settings;
    settings.stems = {{"click", click}, {"guide", guide}};
    const std::vector<juce::String> buses{"pa", "pa", "click", "guide"};
    EXPECT_EQ (SongChannels::busesOf (settings, reader->getFileChannels(), reader->getStemChannels()), buses);
}

// Stems come in every format a song does, read as the player reads songs: lossless ones (FLAC,
// ALAC in M4A) give their source's samples exactly, frame for frame beside the song's; Ogg
// Vorbis gives what it gives read alone.
TEST (Stems, StemsInEveryFormatAreReadAsSongsAre)
{
    AppHarness h;
    const auto fixture = [] (const char* name) { return juce::File (LUMORA_FORMAT_FIXTURES).getChildFile (name); };
    auto& formats = h.show().getFormatManager();
    const auto source = fixture ("half-a.source.wav");
    const char* stemNames[] = { "half-a.flac", "half-a.alac.m4a", "half-a.ogg" };
    std::vector<std::unique_ptr<juce::AudioFormatReader>> stems;

    for (const auto* name : stemNames)
    {
        stems.emplace_back (formats.createReaderFor (fixture (name)));
        ASSERT_NE (stems.back(), nullptr) << name;
    }

    StemReader reader (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (source)), std::move (stems));
    const auto songChannels = reader.getFileChannels();
    ASSERT_EQ ((int) reader.numChannels, songChannels * 4);
    const auto all = StemRig::readAll (reader);

    std::unique_ptr<juce::AudioFormatReader> ogg (formats.createReaderFor (fixture ("half-a.ogg")));
    juce::AudioBuffer<float> alone ((int) ogg->numChannels, (int) reader.lengthInSamples);
    alone.clear();
    ogg->read (&alone, 0, (int) juce::jmin (ogg->lengthInSamples, reader.lengthInSamples), 0, true, true);

    for (int c = 0; c < songChannels; ++c)
        for (int i = 0; i < all.getNumSamples(); ++i)
        {
            ASSERT_EQ (all.getSample (songChannels + c, i), all.getSample (c, i)) << "FLAC, channel " << c << " frame " << i;
            ASSERT_EQ (all.getSample (2 * songChannels + c, i), all.getSample (c, i)) << "ALAC, channel " << c << " frame " << i;
            ASSERT_EQ (all.getSample (3 * songChannels + c, i), alone.getSample (c, i)) << "Ogg, channel " << c << " frame " << i;
        }
}

// A shorter stem ends in silence, a longer one is cut at the song's end, a stereo stem brings
// both its channels, a stem that cannot be opened has none, and one whose storage fails while it
// is read is silent from there: the song plays whole, and the stems after it keep their places
// beside the song's frames.
TEST (Stems, ShorterLongerStereoAndMissingStemsKeepTheSongsLengthAndLock)
{
    StemRig rig;
    constexpr int length = 44100;
    const auto song = TestAudioFiles::writeMarkedWav (rig.folder.file ("song.wav"), 1, length);
    const auto shorter = TestAudioFiles::writeMarkedWav (rig.folder.file ("short.wav"), 2, length / 3, 44100.0, 1);
    const auto longer = TestAudioFiles::writeMarkedWav (rig.folder.file ("long.wav"), 3, 2 * length, 44100.0, 1);
    const auto stereo = TestAudioFiles::writeMarkedWav (rig.folder.file ("stereo.wav"), 4, length);
    const auto garbage = rig.folder.file ("garbage.wav");
    garbage.replaceWithText ("not audio at all");
    const auto failing = TestAudioFiles::writeMarkedWav (rig.folder.file ("failing.wav"), 5, length, 44100.0, 1);
    const auto reader = rig.open (song, {shorter, rig.folder.file ("not there.wav"), longer, garbage, stereo, failing},
                                  failing, 150000);

    EXPECT_EQ (reader->getStemChannels(), (std::vector<int>{1, 0, 1, 0, 2, 1}));
    ASSERT_EQ (reader->numChannels, 7u);
    EXPECT_EQ (reader->lengthInSamples, length);
    const auto all = StemRig::readAll (*reader);
    int failedAt = 0;

    while (failedAt < length && all.getSample (6, failedAt) == TestAudioFiles::markedValue (5, failedAt))
        ++failedAt;

    EXPECT_GT (failedAt, 1000) << "the failing stem played from its first frame";
    EXPECT_LT (failedAt, length) << "the failing stem played past the bytes that threw";
    EXPECT_TRUE (carries (all, 6, 5, failedAt, 1.0f)) << "silent from the read that failed";
    EXPECT_TRUE (carries (all, 0, 1, length, 1.0f));
    EXPECT_TRUE (carries (all, 2, 2, length / 3, 1.0f));
    EXPECT_TRUE (carries (all, 3, 3, length, 1.0f));
    EXPECT_TRUE (carries (all, 4, 4, length, 1.0f));
    EXPECT_TRUE (carries (all, 5, 4, length, -1.0f));
}

// A stem at another rate is resampled to the song's, in time with it: a sine recorded at the
// stem's rate is the same sine at the song's, from the first frame on, and a read from any frame
// (a seek) gives what reading through gave.
TEST (Stems, AStemAtAnotherRateIsResampledInTimeWithItsSong)
{
    StemRig rig;
    constexpr double songRate = 44100.0, frequency = 441.0;
    constexpr int length = 2 * (int) songRate;
    const auto song = TestAudioFiles::writeMarkedWav (rig.folder.file ("song.wav"), 1, length, songRate);

    for (const double stemRate : {48000.0, 96000.0, 22050.0})
    {
        SCOPED_TRACE (stemRate);
        juce::AudioBuffer<float> sine (1, (int) (stemRate * 3));

        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (0, i,
                            0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / stemRate));

        const auto stem = TestAudioFiles::writeFloatWav (rig.folder.file ("sine.wav"), sine, stemRate);
        const auto reader = rig.open (song, {stem});
        ASSERT_EQ (reader->numChannels, 3u);
        const auto all = StemRig::readAll (*reader);
        EXPECT_TRUE (carries (all, 0, 1, length, 1.0f));
        double worst = 0.0;

        // The first frames follow a sine that starts from silence, as the file's own does.
        for (int i = 64; i < length; ++i)
            worst =
                juce::jmax (worst, std::abs (all.getSample (2, i) - 0.5 * std::sin (juce::MathConstants<double>::twoPi *
                                                                                    frequency * i / songRate)));

        EXPECT_LT (worst, 1.0e-3);

        for (const juce::int64 from : {(juce::int64) 40000, (juce::int64) 1234, (juce::int64) 70001})
        {
            const auto part = StemRig::readAt (*reader, from, 512);

            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (part.getSample (2, i), all.getSample (2, (int) from + i), 1.0e-5) << "from " << from;
        }
    }
}

//==============================================================================
// A song's stems are kept in its list as `#LUMORA-STEM:<bus>:<path>` lines, after its
// `#LUMORA-SONG:` line and before its path; their paths are found and written as the song's
// own (relative under the list's folder, absolute elsewhere). A stem that is not there is kept
// for the row to tell; a bad line is left out and said.
TEST (StemLines, AListReadsAndWritesBackItsSongsStems)
{
    TestAudioFiles::Folder folder, elsewhere;
    const auto song = TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 1, 100);
    folder.file ("stems").createDirectory();
    const auto click = TestAudioFiles::writeMarkedWav (folder.file ("stems/click.wav"), 2, 100, 44100.0, 1);
    const auto far = TestAudioFiles::writeMarkedWav (elsewhere.file ("guide.wav"), 3, 100, 44100.0, 1);
    const auto list = folder.file ("set.m3u8");
    const auto farPath = far.getFullPathName();
    list.replaceWithText ("#EXTM3U\n#EXTINF:0,A - B\n#LUMORA-STEM:click:stems/click.wav\n#LUMORA-SONG:after=stop\n"
                          "#LUMORA-STEM: guide :" +
                          farPath +
                          "\n#LUMORA-STEM:bass:gone.wav\n#LUMORA-STEM::x.wav\n"
                          "#LUMORA-STEM:nothing\n#LUMORA-STEM:keys:https://example.org/a.wav\nsong.wav\n"
                          "#EXTINF:0,\nsong.wav\n");

    const auto opened = SetListFile::open (list);
    ASSERT_TRUE (opened.ok()) << opened.error;
    ASSERT_EQ (opened.entries.size(), 2u);
    const std::vector<SongSettings::Stem> stems{{"click", click}, {"guide", far}, {"bass", folder.file ("gone.wav")}};
    EXPECT_EQ (opened.entries[0].settings.stems, stems);
    EXPECT_EQ (opened.entries[0].settings.after, SongSettings::After::stop)
        << "the song's line keeps the stems before it";
    EXPECT_TRUE (opened.entries[1].settings.stems.empty());
    ASSERT_EQ (opened.warnings.size(), 3) << opened.warnings.joinIntoString (" | ");
    EXPECT_TRUE (opened.warnings[0].startsWith ("Line 7: "));
    EXPECT_TRUE (opened.warnings[2].contains ("https://example.org/a.wav"));

    const auto again = folder.file ("again.m3u8");
    ASSERT_TRUE (SetListFile::save (again, opened.entries).wasOk());
    EXPECT_EQ (
        again.loadFileAsString(),
        "#EXTM3U\n#EXTINF:0,A - B\n#LUMORA-SONG:after=stop\n#LUMORA-STEM:click:stems/click.wav\n#LUMORA-STEM:guide:" +
            farPath + "\n#LUMORA-STEM:bass:gone.wav\nsong.wav\n#EXTINF:0,\nsong.wav\n");
    EXPECT_EQ (SetListFile::open (again).entries[0].settings.stems, stems);
}

//==============================================================================
// A list's stems reach the song's row: one missing or of another length is said on it. Song
// settings… shows the stems with their buses, removes and adds them; on OK the row says what
// the new stems are like, the autosave keeps them, and the song plays exactly on its outputs.
TEST (StemRows, TheRowSaysWhatItsStemsAreLikeAndSongSettingsEditsThem)
{
    TestAudioFiles::Folder folder;
    constexpr int length = 44100;
    TestAudioFiles::writeMarkedWav (folder.file ("song.wav"), 1, length);
    TestAudioFiles::writeMarkedWav (folder.file ("click.wav"), 2, length / 2, 44100.0, 1);
    const auto guide = TestAudioFiles::writeMarkedWav (folder.file ("guide.wav"), 3, length, 44100.0, 1);
    const auto list = folder.file ("set.m3u8");
    list.replaceWithText ("#EXTM3U\n#EXTINF:0,\n#LUMORA-STEM:click:click.wav\n#LUMORA-STEM:bass:gone.wav\nsong.wav\n");

    AppHarness h;
    auto& show = h.show();
    show.openList (list);
    ASSERT_TRUE (h.waitForSongs());
    ASSERT_EQ (show.tracks.size(), 1);
    const auto noteOnRow = [&h]
    {
        rollOf (h).layoutTracks();
        paintWindowNow (h);
        return rowView (h, 0)->note;
    };
    EXPECT_EQ (noteOnRow(), juce::String ("stem gone.wav missing | ") + StemCheck::lengthWords);

    SongSettingsDialog dialog (show, show.tracks[0]->id);
    auto& stems = *dialog.stems;
    ASSERT_EQ (stems.getNumStems(), 2);
    EXPECT_EQ (stems.lines[0]->bus.getText(), "click");
    EXPECT_EQ (stems.lines[1]->name.getText(), "gone.wav (missing)");

    stems.removeStem (1);
    stems.removeStem (0);
    stems.addStem (guide);
    stems.setBus (0, "guide");
    dialog.applyAndClose();
    h.pump (50);

    const std::vector<SongSettings::Stem> chosen{{"guide", guide}};
    EXPECT_EQ (show.tracks[0]->settings.stems, chosen);
    EXPECT_EQ (noteOnRow(), juce::String());
    EXPECT_TRUE (show.getDocument().flushAutosave (5000));
    const auto kept = SetListAutosave::defaultStateFolder().getChildFile ("last-set.m3u8").loadFileAsString();
    EXPECT_TRUE (kept.contains ("#LUMORA-STEM:guide:" + guide.getFullPathName() + "\n" +
                                folder.file ("song.wav").getFullPathName() + "\n"))
        << kept;

    playAndConfirm (h);
    while (h.audio().getFramesRecorded() < length)
        h.audio().renderBlocks (1);

    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ (h.audio().sample (0, i), TestAudioFiles::markedValue (1, i)) << "frame " << i;
        ASSERT_EQ (h.audio().sample (1, i), -TestAudioFiles::markedValue (1, i)) << "frame " << i;
    }
}
