#include <cmath>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "app/CommandLine.h"
#include "show/LoudnessSurvey.h"

namespace
{
constexpr double levelRate = 44100.0;
constexpr int levelFrames = 3 * 44100;

// A stereo 997 Hz sine at `dbfs` (a sine in both channels measures its amplitude in LUFS), with
// a single-sample click at `clickDbfs` every quarter of a second when given.
juce::File writeSine (const juce::File& file, double dbfs, std::optional<double> clickDbfs = {})
{
    const auto amplitude = (float) std::pow (10.0, dbfs / 20.0);
    juce::AudioBuffer<float> buffer (2, levelFrames);

    for (int i = 0; i < levelFrames; ++i)
    {
        auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / levelRate);

        if (clickDbfs && i % 11025 == 5000)
            v = (float) std::pow (10.0, *clickDbfs / 20.0);

        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), levelRate, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, levelFrames);
    return file;
}

struct Loudness
{
    double lufs, truePeakDbtp;
};

// What the output carried from `from` to `to`, measured as the meter measures songs.
Loudness measureOutput (Harness& h, juce::int64 from, juce::int64 to)
{
    auto* state = ebur128_init (2, (unsigned long) levelRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    const auto left = h.audio().getChannel (0, from), right = h.audio().getChannel (1, from);
    std::vector<float> frames;

    for (auto f = 0; f < to - from && f < (int) left.size(); ++f)
        frames.insert (frames.end(), {left[(size_t) f], right[(size_t) f]});

    ebur128_add_frames_float (state, frames.data(), frames.size() / 2);
    Loudness result{};
    ebur128_loudness_global (state, &result.lufs);
    double peak = 0.0, other = 0.0;
    ebur128_true_peak (state, 0, &peak);
    ebur128_true_peak (state, 1, &other);
    result.truePeakDbtp = 20.0 * std::log10 (std::max (peak, other));
    ebur128_destroy (&state);
    return result;
}
} // namespace

// With levelling on, songs far apart in loudness are heard at the target plus their trim; a song
// whose true peak would pass -1 dBTP on the way is played as loud as it can be and says so.
TEST (SongLevel, LevelledSongsAreHeardAtTheTargetWithinTheirPeakLimit)
{
    struct Case
    {
        const char* what;
        double dbfs;
        std::optional<double> clickDbfs;
        double trimDb;
        double heardLufs; // NAN: as loud as the peak allows
        bool capped;
    };

    const Case cases[] = {
        {"quiet", -30.0, {}, 0.0, -16.0, false},
        {"middling, trimmed up", -20.0, {}, 2.0, -14.0, false},
        {"loud, peaks near full scale", -8.0, -0.3, 0.0, -16.0, false},
        {"quiet with a loud click", -30.0, -3.0, 0.0, NAN, true},
    };

    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& show = h.show();

    for (const auto& c : cases)
    {
        const auto index = show.tracks.size();
        h.addTrack (writeSine (folder.file (juce::String (index) + ".wav"), c.dbfs, c.clickDbfs));
        SongSettings settings;
        settings.trimDb = c.trimDb;
        show.setSongSettings (index, settings);
    }

    show.setLevelling (true, -16.0);
    ASSERT_TRUE (Harness::waitUntil (
        [&] {
            return std::all_of (show.tracks.begin(), show.tracks.end(),
                                [] (auto* row) { return row->loudness.has_value(); });
        },
        (int) timeLimitMs (20000)));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        show.perform (TransportCommand::stop);
        show.cue (i);
        const auto from = h.audio().getFramesRecorded();
        playAndConfirm (h);
        h.audio().renderBlocks (levelFrames / 256 - 2);
        const auto to = h.audio().getFramesRecorded();
        show.pause();

        const auto heard = measureOutput (h, from, to);
        EXPECT_EQ (show.isLevelCapped (*show.tracks[i]), c.capped);
        EXPECT_LE (heard.truePeakDbtp, Levelling::peakCeilingDbtp + 0.1);

        if (std::isnan (c.heardLufs))
            EXPECT_NEAR (heard.truePeakDbtp, Levelling::peakCeilingDbtp, 0.2);
        else
            EXPECT_NEAR (heard.lufs, c.heardLufs, 0.5);
    }

    // Levelling off: each song at its trim alone.
    show.setLevelling (false);
    show.perform (TransportCommand::stop);
    show.cue (0);
    const auto from = h.audio().getFramesRecorded();
    playAndConfirm (h);
    h.audio().renderBlocks (levelFrames / 256 - 2);
    EXPECT_NEAR (measureOutput (h, from, h.audio().getFramesRecorded()).lufs, -30.0, 0.5);
    show.pause();
}

// A song that could not be measured (its stick unplugged, then plugged in again; a file still
// being copied) is measured once its file is back or has changed, and not again while it stays as
// it was.
TEST (SongLevel, ASongThatCouldNotBeMeasuredIsMeasuredAgainOnceItsFileIsBackOrChanged)
{
    TestAudioFiles::Folder folder;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<std::pair<juce::String, bool>> delivered;
    LoudnessSurvey survey (formats, [&] (const juce::String& path, auto measurement) {
        delivered.emplace_back (path, measurement.has_value());
    }, folder.file ("cache"));

    const auto away = folder.file ("away.wav");
    const auto copying = folder.file ("copying.wav");
    ASSERT_TRUE (copying.replaceWithText ("RIFF, the rest still on its way"));
    survey.measure (away.getFullPathName());
    survey.measure (copying.getFullPathName());
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return delivered.size() == 2; }, (int) timeLimitMs (10000)));
    EXPECT_FALSE (delivered[0].second);
    EXPECT_FALSE (delivered[1].second);

    // Unchanged, they are not measured again.
    AppHarness::pump (LoudnessSurvey::recheckMs * 2 + 500);
    EXPECT_EQ (delivered.size(), 2u);

    writeSine (away, -20.0);
    copying.deleteFile();
    writeSine (copying, -26.0);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return delivered.size() == 4; },
                                        (int) timeLimitMs (LoudnessSurvey::recheckMs * 3 + 5000)));
    EXPECT_TRUE (delivered[2].second && delivered[3].second);
    EXPECT_TRUE (survey.isIdle());
}

// A list that becomes the set brings its levelling however it comes: given on the command line
// (as "Open with" starts the player) or dropped onto an empty set, as when opened from the menu;
// one dropped onto a set that has songs leaves the set's own. Its quiet song is heard at the
// list's target, and the autosave keeps the set's line.
TEST (SongLevel, AListThatBecomesTheSetBringsItsLevellingHoweverItComes)
{
    enum class Way
    {
        commandLine,
        droppedOnEmptySet,
        droppedOnSetWithSongs
    };

    struct Case
    {
        const char* what;
        Way way;
        Levelling expected;
    };

    const Case cases[] = {
        {"given on the command line", Way::commandLine, {true, -16.0}},
        {"dropped onto an empty set", Way::droppedOnEmptySet, {true, -16.0}},
        {"dropped onto a set with songs levelled at -22", Way::droppedOnSetWithSongs, {true, -22.0}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestAudioFiles::Folder folder;
        const auto quiet = writeSine (folder.file ("quiet.wav"), -30.0);
        const auto list = folder.file ("set.m3u8");
        list.replaceWithText ("#EXTM3U\n#LUMORA-SET:level=-16\nquiet.wav\n");

        AppHarness h ({}, false);
        auto& show = h.show();
        const std::string arguments[] = {"LumoraTrova", list.getFullPathName().toStdString()};
        const char* argv[] = {arguments[0].c_str(), arguments[1].c_str()};
        CommandLine::keep (c.way == Way::commandLine ? 2 : 1, argv);
        h.initialise();
        CommandLine::keep (0, argv);

        if (c.way == Way::droppedOnSetWithSongs)
        {
            h.addTrack (writeSine (folder.file ("first.wav"), -20.0));
            show.setLevelling (true, -22.0);
        }

        if (c.way != Way::commandLine)
            h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel.filesDropped (juce::StringArray (list.getFullPathName()), 10, 10000);

        ASSERT_TRUE (Harness::waitUntil ([&] { return show.tracks.size() == (c.way == Way::droppedOnSetWithSongs ? 2 : 1); }));
        const auto quietRow = show.tracks.size() - 1;
        EXPECT_EQ (show.getLevelling(), c.expected);

        ASSERT_TRUE (show.getDocument().flushAutosave (5000));
        const auto setLine = "#LUMORA-SET:level=" + juce::String ((int) c.expected.targetLufs) + "\n";
        EXPECT_TRUE (h.stateFolder().getChildFile ("lumora-trova/last-set.m3u8").loadFileAsString().contains (setLine));
        ASSERT_TRUE (Harness::waitUntil ([&] { return show.tracks[quietRow]->loudness.has_value(); }, (int) timeLimitMs (20000)));

        show.cue (quietRow);
        const auto from = h.audio().getFramesRecorded();
        playAndConfirm (h);
        h.audio().renderBlocks (levelFrames / 256 - 2);
        const auto to = h.audio().getFramesRecorded();
        show.pause();
        EXPECT_NEAR (measureOutput (h, from, to).lufs, c.expected.targetLufs, 0.5);
    }
}
