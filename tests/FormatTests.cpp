#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "TestHelpers.h"
#include "engine/SongProbe.h"
#include "harness/PcmFiles.h"
#include "harness/TaggedFiles.h"
#include "model/SetListFile.h"
#include "readers/FfmpegReader.h"
#include "show/SetListDocument.h"
#include "show/SongLoader.h"

namespace
{
constexpr int block = 256;

juce::File fixture (const juce::String& name)
{
    return juce::File (LUMORA_FORMAT_FIXTURES).getChildFile (name);
}

juce::AudioBuffer<float> readSource (const juce::File& wav)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

std::unique_ptr<juce::AudioFormatReader> openWith (Harness& h, const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (h.show().getFormatManager().createReaderFor (file));
}

// Writes the iTunSMPB tag an encoder of the other platform writes into a copy of an M4A that has
// no edit list: ffmpeg's AAC encoder primes with 1024 frames and pads the last packet out.
juce::File withSmpb (const juce::File& noEditList, const juce::File& copy, juce::int64 frames)
{
    noEditList.copyFileTo (copy);
    constexpr juce::int64 priming = 1024, packet = 1024;
    const auto padding = (frames + priming + packet - 1) / packet * packet - priming - frames;
    TagLib::MP4::File file (copy.getFullPathName().toRawUTF8());
    const auto text = juce::String::formatted (" 00000000 %08X %08X %016llX 00000000 00000000", (unsigned) priming,
                                               (unsigned) padding, (unsigned long long) frames);
    file.tag()->setItem ("----:com.apple.iTunes:iTunSMPB", TagLib::MP4::Item (TagLib::StringList (text.toRawUTF8())));
    file.save();
    return copy;
}

// Signal-to-error ratio in dB of `count` frames of `got` from `gotFrom` against `expected` from
// `expectedFrom`, channel `ch`.
double snr (const juce::AudioBuffer<float>& got, int gotFrom, const juce::AudioBuffer<float>& expected,
            int expectedFrom, int ch, int count)
{
    double signal = 0.0, error = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double e = expected.getSample (ch, expectedFrom + i), g = got.getSample (ch, gotFrom + i);
        signal += e * e;
        error += (g - e) * (g - e);
    }

    return 10.0 * std::log10 (signal / juce::jmax (error, 1e-20));
}

// The shift of `got` against `expected` around frame `at` (within ±range) where channel `ch` (the
// noise channel unless told) matches best: 0 when the decoded song lies exactly on its source.
int bestShift (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& expected, int at, int range = 300,
               int ch = 1)
{
    constexpr int window = 4096;
    auto best = -1.0e300;
    int shift = 0;

    for (int s = -range; s <= range; ++s)
    {
        if (at + s < 0 || at + s + window > got.getNumSamples() || at + window > expected.getNumSamples())
            continue;

        double sum = 0.0;

        for (int i = 0; i < window; ++i)
            sum += (double) got.getSample (ch, at + s + i) * expected.getSample (ch, at + i);

        if (sum > best)
        {
            best = sum;
            shift = s;
        }
    }

    return shift;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader, bool& whole)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    whole = reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

//==============================================================================
struct FormatCase
{
    const char* name;
    const char* file;   // in the fixtures, "signal" or "half-a" before it
    const char* format; // the reader's format name
    bool lossless;
    bool opus; // at 48 kHz, against the 48 kHz source
    bool smpb; // the M4A without an edit list, tagged with iTunSMPB here
    FfmpegReader::LengthFrom lengthFrom = FfmpegReader::LengthFrom::stream;
};

std::ostream& operator<< (std::ostream& os, const FormatCase& c)
{
    return os << c.name;
}

const FormatCase formatCases[] = {
    {"flac", ".flac", "FLAC file", true, false, false},
    {"vorbis", ".ogg", "Ogg Vorbis/Opus file", false, false, false, FfmpegReader::LengthFrom::lastGranule},
    {"opus", ".opus", "Ogg Vorbis/Opus file", false, true, false, FfmpegReader::LengthFrom::lastGranule},
    {"aac_edit_list", ".m4a", "M4A file", false, false, false, FfmpegReader::LengthFrom::editList},
    {"aac_edit_list_in_frames", ".scale.m4a", "M4A file", false, false, false, FfmpegReader::LengthFrom::editList},
    {"aac_itunsmpb", ".noedit.m4a", "M4A file", false, false, true, FfmpegReader::LengthFrom::iTunSMPB},
    {"alac", ".alac.m4a", "M4A file", true, false, false, FfmpegReader::LengthFrom::editList},
};

// The file of case `c` cut from `stem`, with its source.
struct Encoded
{
    juce::File file, source;
};

Encoded encoded (const FormatCase& c, const juce::String& stem, TestAudioFiles::Folder& folder)
{
    const auto source = fixture (stem + (c.opus ? ".48k.source.wav" : ".source.wav"));
    auto file = fixture (stem + c.file);

    if (c.smpb)
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (source.createInputStream().release(), true));
        file = withSmpb (file, folder.file (stem + ".smpb.m4a"), reader->lengthInSamples);
    }

    return {file, source};
}

class FormatDecoding : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

// Four minutes of a sweep and noise decode to exactly the source's frames, lying on it from the
// first frame to the last (lossless ones bit for bit), and a read from any frame gives what the
// straight decode gives there.
TEST_P (FormatDecoding, DecodesToExactlyTheSourcesFramesAndSeeksToTheFrame)
{
    const auto& c = GetParam();
    TestAudioFiles::Folder folder;
    const auto [file, sourceFile] = encoded (c, "signal", folder);
    const auto source = readSource (sourceFile);
    AppHarness h;

    const auto reader = openWith (h, file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), c.format);
    EXPECT_EQ (reader->sampleRate, c.opus ? 48000.0 : 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, source.getNumSamples());

    if (auto* m4a = dynamic_cast<FfmpegReader*> (reader.get()))
        EXPECT_EQ ((int) m4a->getLengthSource(), (int) c.lengthFrom);

    bool whole = false;
    const auto decoded = readAll (*reader, whole);
    EXPECT_TRUE (whole) << "the read came up short";
    const auto n = source.getNumSamples();

    if (c.lossless)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (decoded.getSample (ch, i) != source.getSample (ch, i))
                {
                    ADD_FAILURE() << "channel " << ch << " frame " << i << ": " << decoded.getSample (ch, i)
                                  << " instead of " << source.getSample (ch, i);
                    ch = 2;
                    break;
                }
    }
    else
    {
        // No shift at the start, the middle or the end: neither a gap nor a stretch.
        for (const auto at : {0, n / 2 + 1234, n - 4096})
        {
            EXPECT_EQ (bestShift (decoded, source, at), 0) << "at frame " << at;
            std::printf ("%s at %d: sweep %.1f dB\n", c.name, at, snr (decoded, at, source, at, 0, 4096));
            EXPECT_GT (snr (decoded, at, source, at, 0, 4096), 15.0) << "sweep at frame " << at;
        }
    }

    // Seeks: on and off packet boundaries, backwards, near both ends. Lossy decoders may differ
    // after a seek where they make noise up (AAC's noise substitution draws it afresh), never in
    // where the frames lie: the sweep would show a frame's shift at 17 dB.
    const int positions[] = {n / 3, n / 3 + 1, 1024 * 57 - 1, 5000, 50000, 0, n - 700, n - 30011, n / 2 + 4097, 1};

    for (const auto position : positions)
    {
        juce::AudioBuffer<float> part (2, 600);
        reader->read (&part, 0, 600, position, true, true);
        const auto count = juce::jmin (600, n - position);

        if (c.lossless)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (part.getSample (ch, i), decoded.getSample (ch, position + i))
                        << "read from frame " << position;
        }
        else
        {
            EXPECT_GT (snr (part, 0, decoded, position, 0, count), 40.0) << "read from frame " << position;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, FormatDecoding, ::testing::ValuesIn (formatCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// FFmpeg's timestamps of Ogg packets are now and then off by part of a packet inside a page, and
// on a stream's last page always: reads from frames all over a song, its last seconds most, in
// any order, give what the straight decode gives there (Vorbis bit for bit: its decoder needs
// only the packet before), and none comes up short. A song of one page of audio is as long as
// its source, to the frame.
TEST (FormatSeeks, OggReadsFromAnyFrameGiveWhatTheStraightDecodeGives)
{
    AppHarness h;
    EXPECT_EQ (openWith (h, fixture ("tone.ogg"))->lengthInSamples, 44100);
    EXPECT_EQ (openWith (h, fixture ("tone.opus"))->lengthInSamples, 48000);

    for (const char* name : {"signal.ogg", "signal.opus", "tone.ogg"})
    {
        SCOPED_TRACE (name);
        const auto reader = openWith (h, fixture (name));
        ASSERT_NE (reader, nullptr);
        const auto length = reader->lengthInSamples;
        bool whole = false;
        const auto decoded = readAll (*reader, whole);
        ASSERT_TRUE (whole);
        const auto n = decoded.getNumSamples();
        const auto vorbis = juce::String (name).endsWith (".ogg");

        juce::Random random (11);
        std::vector<int> positions;
        for (int i = 0; i < 60; ++i)
            positions.push_back (random.nextInt (n - 600));
        for (int i = 0; i < 40; ++i)
            positions.push_back (n - 1 - random.nextInt (juce::jmin (n - 1, 12 * 48000)));
        for (int i = 0; i < 10; ++i)
            positions.push_back (random.nextInt (juce::jmin (n, 2 * 48000)));

        for (const auto position : positions)
        {
            constexpr int count = 600;
            juce::AudioBuffer<float> part (2, count);
            EXPECT_TRUE (reader->read (&part, 0, count, position, true, true) || position + count > n)
                << "read from frame " << position << " came up short";
            const auto inSong = juce::jmin (count, n - position);

            if (vorbis)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < inSong; ++i)
                        ASSERT_EQ (part.getSample (ch, i), decoded.getSample (ch, position + i))
                            << "read from frame " << position << ", frame " << i;
            }
            else
            {
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_GT (snr (part, 0, decoded, position, ch, inSong), 40.0) << "read from frame " << position;
            }
        }

        EXPECT_EQ (reader->lengthInSamples, length);
    }
}

//==============================================================================
namespace
{
class FormatGapless : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

// The signal cut in two at an odd frame, each half encoded alone, plays back in a row as the
// uncut signal: the second half starts on the frame after the first half's last, with no gap
// and no overlap (lossless ones bit for bit across the join).
TEST_P (FormatGapless, TwoHalvesPlayedInARowJoinWithoutAGap)
{
    const auto& c = GetParam();
    TestAudioFiles::Folder folder;
    const auto a = encoded (c, "half-a", folder);
    const auto b = encoded (c, "half-b", folder);
    const auto sourceA = readSource (a.source);
    const auto sourceB = readSource (b.source);

    VirtualAudioBackend::Config config;
    config.sampleRate = c.opus ? 48000.0 : 44100.0;
    AppHarness h (config);

    // Each half is exactly as long as its source: nothing added to fill the join, nothing lost.
    EXPECT_EQ (openWith (h, a.file)->lengthInSamples, sourceA.getNumSamples());
    EXPECT_EQ (openWith (h, b.file)->lengthInSamples, sourceB.getNumSamples());

    h.addTrack (a.file);
    h.addTrack (b.file);
    h.audio().renderBlocks (1);
    const auto start = h.audio().getFramesRecorded();
    playAndConfirm (h);
    renderAndPump (h, (sourceA.getNumSamples() + 16384) / block);

    const auto aFrames = sourceA.getNumSamples();
    constexpr int window = 4096;
    juce::AudioBuffer<float> heard (2, aFrames + window);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < heard.getNumSamples(); ++i)
            heard.setSample (ch, i, h.audio().sample (ch, start + i));

    // The second half's noise lies exactly where the first half ends.
    juce::AudioBuffer<float> joined (2, aFrames + window);
    for (int ch = 0; ch < 2; ++ch)
    {
        joined.copyFrom (ch, 0, sourceA, ch, 0, aFrames);
        joined.copyFrom (ch, aFrames, sourceB, ch, 0, window);
    }

    const auto gap = bestShift (heard, joined, aFrames, 1024);
    std::printf ("%s: the second half starts %d frames after the first half's end\n", c.name, gap);
    EXPECT_EQ (gap, 0);
    EXPECT_EQ (bestShift (heard, joined, aFrames - window, 1024), 0) << "the first half's end";

    const auto minSnr = c.lossless ? 200.0 : 15.0;
    EXPECT_GT (snr (heard, aFrames - window, joined, aFrames - window, 0, window), minSnr) << "before the join";
    EXPECT_GT (snr (heard, aFrames, joined, aFrames, 0, window), minSnr) << "after the join";
    EXPECT_GT (snr (heard, aFrames - window / 2, joined, aFrames - window / 2, 0, window), minSnr) << "across the join";
}

INSTANTIATE_TEST_SUITE_P (Formats, FormatGapless, ::testing::ValuesIn (formatCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
TagLib::String utf8 (const juce::String& s)
{
    return TagLib::String (s.toRawUTF8(), TagLib::String::UTF8);
}

struct TagCase
{
    const char* fixtureName; // a tone in the fixtures, or "mp3" or "wav" made here
    const char* keyField;    // the key tag's field: INITIALKEY, KEY, TKEY or the MP4 atom
    juce::String comment, keyTag, expectedKey;
};

void setXiph (TagLib::Ogg::XiphComment& xiph, const TagCase& c)
{
    xiph.setTitle ("Title");
    xiph.setArtist ("Artist");
    xiph.setComment (utf8 (c.comment));

    if (c.keyTag.isNotEmpty())
        xiph.addField (c.keyField, utf8 (c.keyTag));
}

juce::File writeTagged (const TagCase& c, const juce::File& file)
{
    const juce::String name (c.fixtureName);

    const auto keyFrame = [&c]
    {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame ("TKEY", TagLib::String::UTF8);
        frame->setText (utf8 (c.keyTag));
        return frame;
    };

    if (name == "mp3")
    {
        TaggedFiles::write (file, TaggedFiles::Kind::mp3, {"Title", "Artist", c.comment});
        TagLib::MPEG::File mp3 (file.getFullPathName().toRawUTF8());
        mp3.ID3v2Tag (true)->addFrame (keyFrame());
        mp3.save();
        return file;
    }

    if (name == "wav")
    {
        TaggedFiles::write (file, TaggedFiles::Kind::wavId3, {"Title", "Artist", c.comment});
        TagLib::RIFF::WAV::File wav (file.getFullPathName().toRawUTF8());
        wav.ID3v2Tag()->addFrame (keyFrame());
        wav.save();
        return file;
    }

    fixture (name).copyFileTo (file);
    const auto path = file.getFullPathName().toRawUTF8();

    if (name.endsWith (".flac"))
    {
        TagLib::FLAC::File flac (path);
        setXiph (*flac.xiphComment (true), c);
        flac.save();
    }
    else if (name.endsWith (".ogg"))
    {
        TagLib::Ogg::Vorbis::File ogg (path);
        setXiph (*ogg.tag(), c);
        ogg.save();
    }
    else if (name.endsWith (".opus"))
    {
        TagLib::Ogg::Opus::File opus (path);
        setXiph (*opus.tag(), c);
        opus.save();
    }
    else
    {
        TagLib::MP4::File mp4 (path);
        auto* tag = mp4.tag();
        tag->setTitle ("Title");
        tag->setArtist ("Artist");
        tag->setComment (utf8 (c.comment));

        if (c.keyTag.isNotEmpty())
            tag->setItem (c.keyField, TagLib::MP4::Item (TagLib::StringList (utf8 (c.keyTag))));

        mp4.save();
    }

    return file;
}
} // namespace

// Title, artist and comment come from every format's own tags; the key is the comment's text
// before " - " when that names a key, else the file's key tag when that names one.
TEST (FormatTags, TitleArtistAndKeyComeFromEveryFormatsTags)
{
    constexpr auto mp4Key = "----:com.apple.iTunes:initialkey";
    const TagCase cases[] = {
        {"tone.flac", "INITIALKEY", "8A - energy 6", "3B", "8A"}, // the comment's key wins
        {"tone.flac", "INITIALKEY", "energy 6", "Ebm", "Ebm"},
        {"tone.flac", "KEY", "", "11B", "11B"},
        {"tone.ogg", "INITIALKEY", "warm-up", "5A", "5A"},
        {"tone.ogg", "KEY", "", "Db", "Db"},
        {"tone.opus", "INITIALKEY", "", "12A", "12A"},
        {"tone.opus", "KEY", "Am - slow", "", "Am"},
        {"tone.m4a", mp4Key, "", "2B", "2B"},
        {"tone.m4a", mp4Key, "10A - 128 bpm", "", "10A"},
        {"tone.alac.m4a", mp4Key, "no key here", "F#m", "no key here"}, // not a notation read
        {"mp3", "TKEY", "", "9A", "9A"},
        {"mp3", "TKEY", "Bb - intro", "4A", "Bb"},
        {"wav", "TKEY", "", "6B", "6B"},
    };

    TestAudioFiles::Folder folder;
    AppHarness h;
    juce::Array<juce::File> files;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const juce::String name (cases[i].fixtureName);
        const auto extension = name.containsChar ('.') ? name.fromFirstOccurrenceOf (".", true, false) : "." + name;
        files.add (writeTagged (cases[i], folder.file ("song-" + juce::String ((int) i) + extension)));
    }

    h.show().addFiles (files);
    ASSERT_TRUE (h.waitForSongs());
    ASSERT_EQ (h.show().tracks.size(), (int) std::size (cases));

    for (int i = 0; i < h.show().tracks.size(); ++i)
    {
        const auto& c = cases[i];
        const auto* row = h.show().tracks[i];
        SCOPED_TRACE (juce::String (c.fixtureName) + " " + c.keyField + " '" + c.comment + "'");
        EXPECT_EQ (row->title, "Title");
        EXPECT_EQ (row->artist, "Artist");
        EXPECT_EQ (row->getKey(), c.expectedKey);
        EXPECT_FALSE (row->unreadable);
        EXPECT_GE (row->lengthSeconds, 0) << "TagLib read no audio properties";
        // The trace line stays the comment's.
        EXPECT_EQ (h.countTrace (("Title by Artist Key: " + c.comment).toStdString()),
                   (int) std::count_if (std::begin (cases), std::end (cases),
                                        [&] (const TagCase& o) { return o.comment == c.comment; }));
    }
}

//==============================================================================
// The chooser offers every format; a dropped folder brings in each song of every format in name
// order, and a set list naming them loads them readable; each plays.
TEST (FormatSources, ChooserFoldersAndSetListsTakeEveryFormat)
{
    EXPECT_STREQ (SetListDocument::songPatterns, "*.wav;*.mp3;*.aiff;*.aif;*.flac;*.ogg;*.oga;*.opus;*.m4a");

    TestAudioFiles::Folder folder;
    const auto songs = folder.file ("songs");
    songs.createDirectory();
    const char* names[] = {"a.flac", "b.ogg", "c.oga", "d.opus", "e.m4a", "f.alac.m4a", "g.FLAC"};
    const char* tones[] = {"tone.flac", "tone.ogg", "tone.ogg", "tone.opus", "tone.m4a", "tone.alac.m4a", "tone.flac"};

    for (size_t i = 0; i < std::size (names); ++i)
    {
        fixture (tones[i]).copyFileTo (songs.getChildFile (names[i]));
        EXPECT_TRUE (SongLoader::isSong (songs.getChildFile (names[i]))) << names[i];
    }

    songs.getChildFile ("notes.txt").replaceWithText ("not a song");

    AppHarness h;
    h.show().setPlaylistLoop (false);
    h.show().addPaths ({songs.getFullPathName()});
    ASSERT_TRUE (h.waitForSongs());
    ASSERT_EQ (h.show().tracks.size(), (int) std::size (names));

    juce::String list = "#EXTM3U\n";

    for (int i = 0; i < h.show().tracks.size(); ++i)
    {
        EXPECT_EQ (h.show().tracks[i]->fileName, names[i]);
        list << "songs/" << names[i] << "\n";
    }

    // Each row plays: its length is read and it is not marked.
    for (int i = 0; i < h.show().tracks.size(); ++i)
    {
        h.show().trackClicked (h.show().tracks[i]);
        EXPECT_TRUE (h.show().loadCurrentTrack()) << names[i];
        ASSERT_TRUE (waitForOpen (h)) << names[i];
        EXPECT_NEAR (h.show().getEngine().getLengthSeconds(), 1.0, 0.001) << names[i];
        EXPECT_FALSE (h.show().tracks[i]->unreadable) << names[i];
    }

    const auto listFile = folder.file ("set.m3u8");
    listFile.replaceWithText (list);
    deleteAllRows (h);
    h.show().openList (listFile);
    ASSERT_TRUE (h.waitForSongs());
    ASSERT_EQ (h.show().tracks.size(), (int) std::size (names));

    for (int i = 0; i < h.show().tracks.size(); ++i)
    {
        EXPECT_EQ (h.show().tracks[i]->getFilePath(), songs.getChildFile (names[i]).getFullPathName());
        EXPECT_FALSE (h.show().tracks[i]->unreadable) << names[i];
    }
}

//==============================================================================
namespace
{
juce::File withBytesReplaced (const juce::File& from, const juce::File& to, const char* find, const char* replace)
{
    juce::MemoryBlock data;
    from.loadFileAsData (data);
    auto* bytes = static_cast<char*> (data.getData());
    const auto length = std::strlen (find);

    for (size_t i = 0; i + length <= data.getSize(); ++i)
        if (std::memcmp (bytes + i, find, length) == 0)
            std::memcpy (bytes + i, replace, length);

    to.replaceWithData (data.getData(), data.getSize());
    return to;
}

juce::File copied (const juce::File& from, const juce::File& to)
{
    from.copyFileTo (to);
    return to;
}

juce::File firstBytes (const juce::File& from, const juce::File& to, size_t count)
{
    juce::MemoryBlock data;
    from.loadFileAsData (data);
    to.replaceWithData (data.getData(), juce::jmin (count, data.getSize()));
    return to;
}
} // namespace

// A file that is not what its name says is a dimmed "can't read" row, the reason in the trace,
// and the set goes on past it to the next song.
TEST (FormatFaults, FilesThatAreNotWhatTheySayAreCantReadRowsAndTheSetGoesOn)
{
    TestAudioFiles::Folder folder;
    const auto mp3 = folder.file ("real.mp3");
    TaggedFiles::writeUntagged (mp3, TaggedFiles::Kind::mp3);
    juce::MemoryBlock noise (20000);
    juce::Random random (7);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    folder.file ("noise.opus").replaceWithData (noise.getData(), noise.getSize());

    struct Fault
    {
        juce::File file;
        const char* reason;
    };

    const Fault faults[] = {
        {copied (mp3, folder.file ("an mp3.flac")), "it holds MP3 audio, not FLAC"},
        {copied (mp3, folder.file ("an mp3.m4a")), "it holds MP3 audio, not M4A"},
        {copied (fixture ("tone.flac"), folder.file ("a flac.ogg")), "it holds FLAC audio, not Ogg"},
        {copied (fixture ("tone.ogg"), folder.file ("an ogg.m4a")), "it holds Ogg audio, not M4A"},
        {fixture ("video-only.m4a"), "it holds video only, no audio"},
        {withBytesReplaced (fixture ("tone.m4a"), folder.file ("protected.m4a"), "mp4a", "drms"),
         "its audio is protected by DRM"},
        {firstBytes (fixture ("tone.flac"), folder.file ("header only.flac"), 60), "libsndfile"},
        {firstBytes (fixture ("tone.m4a"), folder.file ("cut.m4a"), 4000), "cut short or damaged"},
        {folder.file ("noise.opus"), "it is no Ogg file"},
    };

    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.file.getFileName());
        AppHarness h;
        h.addTrack (fixture ("tone.flac"));
        h.addTrack (fault.file);
        h.addTrack (fixture ("tone.m4a"));
        h.audio().renderBlocks (1);
        playAndConfirm (h);
        renderAndPump (h, (44100 + 44100 / 2) / block);

        EXPECT_TRUE (h.show().tracks[1]->unreadable);
        EXPECT_FALSE (h.show().tracks[1]->empty);
        EXPECT_EQ (h.show().playingIndex, 2) << "the set went on past it";
        EXPECT_FALSE (h.show().tracks[2]->unreadable);

        const auto why = "Not a playable song: " + fault.file.getFullPathName() + " (";
        int found = 0;
        for (const auto& line : h.traceLines())
            if (juce::String (line).startsWith (why))
            {
                ++found;
                EXPECT_TRUE (juce::String (line).contains (fault.reason)) << line;
            }
        EXPECT_GE (found, 1);
    }
}

// A FLAC cut short in its audio plays to where its data ends and goes on with the next song.
TEST (FormatFaults, ACutShortFlacPlaysToItsEndAndTheSetGoesOn)
{
    TestAudioFiles::Folder folder;
    const auto cut = firstBytes (fixture ("half-a.flac"), folder.file ("cut.flac"), 100000);
    AppHarness h;
    h.addTrack (cut);
    h.addTrack (fixture ("tone.flac"));
    h.audio().renderBlocks (1);
    playAndConfirm (h);
    renderAndPump (h, (44100 + 44100 / 4) / block); // its data ends at 0.84 s, the next song lasts 1 s

    EXPECT_TRUE (h.show().tracks[0]->cutShort);
    EXPECT_FALSE (h.show().tracks[1]->cutShort);
    EXPECT_FALSE (h.show().tracks[1]->unreadable);
    EXPECT_EQ (h.show().playingIndex, 1);
}

// An Ogg file cut short in a page ends at the last whole page: it is that long, reads whole to
// there and lies on its source up to its last frame.
TEST (FormatFaults, ACutShortOggEndsAtItsLastWholePage)
{
    TestAudioFiles::Folder folder;
    AppHarness h;

    for (const char* name : {"half-a.ogg", "half-a.opus"})
    {
        SCOPED_TRACE (name);
        const auto opus = juce::String (name).endsWith (".opus");
        const auto source = readSource (fixture (opus ? "half-a.48k.source.wav" : "half-a.source.wav"));
        const auto cut = firstBytes (fixture (name), folder.file (juce::String ("cut ") + name),
                                     (size_t) fixture (name).getSize() * 2 / 3 + 1);
        const auto reader = openWith (h, cut);
        ASSERT_NE (reader, nullptr);
        const auto n = (int) reader->lengthInSamples;
        EXPECT_GT (n, source.getNumSamples() / 4);
        EXPECT_LT (n, source.getNumSamples());

        bool whole = false;
        const auto decoded = readAll (*reader, whole);
        EXPECT_TRUE (whole);
        EXPECT_EQ (bestShift (decoded, source, n - 4096), 0);
        EXPECT_GT (snr (decoded, n - 4096, source, n - 4096, 0, 4096), 15.0);
    }
}

// A song's length is what plays: once a song cut short has played to the end of its data, its
// row, the set's time, the saved #EXTINF and the shown song (which MPRIS reports) say how long it
// lasts, not what its header claims, also when it is opened again.
TEST (FormatFaults, ACutShortSongsLengthIsWhatPlayed)
{
    TestAudioFiles::Folder folder;
    const auto cut = firstBytes (fixture ("half-a.flac"), folder.file ("cut.flac"), 100000);
    AppHarness h;
    auto& show = h.show();
    show.addPaths (juce::StringArray (cut.getFullPathName(), fixture ("tone.flac").getFullPathName()));
    ASSERT_TRUE (h.waitForSongs());
    ASSERT_EQ (show.tracks.size(), 2);
    EXPECT_EQ (show.tracks[0]->lengthSeconds, 3) << "as its header claims";
    const auto setBefore = show.getSetLeft().seconds;

    h.audio().renderBlocks (1);
    playAndConfirm (h);
    renderAndPump (h, (44100 + 44100 / 4) / block);
    ASSERT_TRUE (show.tracks[0]->cutShort);
    EXPECT_EQ (show.tracks[0]->lengthSeconds, 1);
    EXPECT_NEAR (show.tracks[0]->playedSeconds, 0.84, 0.05);

    show.perform (TransportCommand::stop);
    show.cue (0);
    EXPECT_NEAR (show.getSetLeft().seconds, setBefore - 2.0, 0.01);
    ASSERT_TRUE (show.getDocument().flushAutosave (5000));
    EXPECT_TRUE (h.stateFolder().getChildFile ("lumora-trova/last-set.m3u8").loadFileAsString().contains ("#EXTINF:1,"));

    playAndConfirm (h);
    const auto shown = show.getShownSong();
    ASSERT_TRUE (shown.loaded);
    EXPECT_NEAR (shown.lengthSeconds(), show.tracks[0]->playedSeconds, 0.001);
}

//==============================================================================
namespace
{
// Encodes `wav` with ffmpeg's encoder `codec` (and its sample format) into `out`.
juce::File encodeWithFfmpeg (const juce::File& wav, const juce::File& out, const juce::StringArray& codecOptions)
{
    juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.getFullPathName()};
    command.addArray (codecOptions);
    command.add (out.getFullPathName());
    juce::ChildProcess ffmpeg;

    if (ffmpeg.start (command))
        ffmpeg.waitForProcessToFinish (60000);

    return out;
}
} // namespace

// FLAC and ALAC of every common layout give back every sample exactly, at the file's own rate
// and channel count.
TEST (FormatLossless, EveryLayoutDecodesBitForBit)
{
    struct Layout
    {
        const char* name;
        int bits, channels, sampleRate;
    };

    const Layout layouts[] = {
        {"24-bit stereo 96 kHz", 24, 2, 96000},
        {"16-bit mono 48 kHz", 16, 1, 48000},
        {"24-bit mono 44.1 kHz", 24, 1, 44100},
        {"16-bit stereo 22.05 kHz", 16, 2, 22050},
    };
    constexpr int frames = 40009;
    TestAudioFiles::Folder folder;
    AppHarness h;

    for (const auto& layout : layouts)
    {
        const auto wav = PcmFiles::write (
            folder.file (juce::String (layout.name) + ".wav"),
            {PcmFiles::Container::wav, layout.bits, false, layout.channels, layout.sampleRate}, frames);
        const auto wide = layout.bits == 24;
        const juce::File files[] = {
            encodeWithFfmpeg (wav, folder.file (juce::String (layout.name) + ".flac"),
                              {"-c:a", "flac", "-sample_fmt", wide ? "s32" : "s16"}),
            encodeWithFfmpeg (wav, folder.file (juce::String (layout.name) + ".m4a"),
                              {"-c:a", "alac", "-sample_fmt", wide ? "s32p" : "s16p"}),
        };

        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            const auto reader = openWith (h, file);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->sampleRate, layout.sampleRate);
            EXPECT_EQ (reader->numChannels, (unsigned int) layout.channels);
            ASSERT_EQ (reader->lengthInSamples, frames);

            bool whole = false;
            const auto decoded = readAll (*reader, whole);
            EXPECT_TRUE (whole);

            for (int ch = 0; ch < layout.channels; ++ch)
                for (int i = 0; i < frames; ++i)
                    if (decoded.getSample (ch, i) != PcmFiles::expectedSample (ch, i))
                    {
                        ADD_FAILURE() << "channel " << ch << " frame " << i << ": " << decoded.getSample (ch, i)
                                      << " instead of " << PcmFiles::expectedSample (ch, i);
                        ch = layout.channels;
                        break;
                    }
        }
    }
}

// An Ogg Vorbis or Opus file of its headers and no audio (a recording stopped before it started)
// is an empty song, not a file that cannot be read; one of its first page only cannot be read.
TEST (FormatFaults, OggFilesOfTheirHeadersOnlyAreEmpty)
{
    TestAudioFiles::Folder folder;
    const auto silence = PcmFiles::write (folder.file ("nothing.wav"), {}, 0);
    const auto vorbis = encodeWithFfmpeg (silence, folder.file ("nothing.ogg"), {"-c:a", "libvorbis"});
    const auto opus = encodeWithFfmpeg (silence, folder.file ("nothing.opus"), {"-c:a", "libopus"});
    AppHarness h;
    auto& formats = h.show().getFormatManager();

    EXPECT_STREQ (SongProbe::describe (SongProbe::check (formats, vorbis)),
                  SongProbe::describe (SongProbe::Result::empty));
    EXPECT_STREQ (SongProbe::describe (SongProbe::check (formats, opus)),
                  SongProbe::describe (SongProbe::Result::empty));
    EXPECT_STREQ (SongProbe::describe (
                      SongProbe::check (formats, firstBytes (fixture ("tone.ogg"), folder.file ("page.ogg"), 58))),
                  SongProbe::describe (SongProbe::Result::unreadable));
}

// Vorbis and Opus of other rates and channel counts than the fixtures' decode to exactly their
// source's frames (Opus at 48 kHz whatever rate it was made from), each channel where it was.
TEST (FormatLossy, EveryLayoutDecodesToItsSourcesLengthChannelByChannel)
{
    struct Layout
    {
        const char* name;
        const char* codec;
        int channels, sampleRate;
    };

    const Layout layouts[] = {
        {"Vorbis mono 22.05 kHz", "libvorbis", 1, 22050},    {"Vorbis 5.1 48 kHz", "libvorbis", 6, 48000},
        {"Opus mono 48 kHz", "libopus", 1, 48000},           {"Opus 5.1 48 kHz", "libopus", 6, 48000},
        {"Opus stereo made at 16 kHz", "libopus", 2, 16000},
    };
    constexpr int frames = 120011;
    TestAudioFiles::Folder folder;
    AppHarness h;

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        const auto opus = juce::String (layout.codec) == "libopus";
        const auto wav =
            PcmFiles::write (folder.file (juce::String (layout.name) + ".wav"),
                             {PcmFiles::Container::wav, 16, false, layout.channels, layout.sampleRate}, frames);
        const auto file = encodeWithFfmpeg (wav, folder.file (juce::String (layout.name) + (opus ? ".opus" : ".ogg")),
                                            {"-c:a", layout.codec});
        const auto reader = openWith (h, file);
        ASSERT_NE (reader, nullptr);
        const auto rate = opus ? 48000 : layout.sampleRate;
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->numChannels, (unsigned int) layout.channels);
        EXPECT_EQ (reader->lengthInSamples, (juce::int64) frames * rate / layout.sampleRate);

        bool whole = false;
        const auto decoded = readAll (*reader, whole);
        EXPECT_TRUE (whole);

        if (rate != layout.sampleRate)
            continue; // made at another rate: its length says it all

        juce::AudioBuffer<float> source (layout.channels, frames);
        for (int ch = 0; ch < layout.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                source.setSample (ch, i, PcmFiles::expectedSample (ch, i));

        for (int ch = 0; ch < layout.channels; ++ch)
            for (const auto at : {frames / 2, frames - 4096})
                EXPECT_EQ (bestShift (decoded, source, at, 300, ch), 0) << "channel " << ch << " at frame " << at;
    }
}
