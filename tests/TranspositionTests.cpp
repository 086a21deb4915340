#include <gtest/gtest.h>

#include <cmath>

#include "TestHelpers.h"
#include "engine/StemReader.h"
#include "harness/ToneFrequency.h"

// Transposed songs in the show: each plays from its render, joined and sought to the frame as any
// song; play waits for a render still being made; a failed render plays nothing until the
// musician chooses to hear the song untransposed; the renders stay in the cache between shows.
namespace transposition_tests
{
constexpr double rate = 44100.0;
constexpr int markedFrames = 4410;

juce::File writeTone (const juce::File& file, int frames, double hz = 440.0)
{
    juce::AudioBuffer<float> buffer (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto v = 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * hz * i / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
    }

    return TestAudioFiles::writeFloatWav (file, buffer, rate);
}

juce::File writeMonoTone (const juce::File& file, int frames, double hz)
{
    juce::AudioBuffer<float> buffer (1, frames);

    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * hz * i / rate));

    return TestAudioFiles::writeFloatWav (file, buffer, rate);
}

std::vector<float> leftOf (const juce::File& file)
{
    const auto buffer = TestAudioFiles::readWav (file);
    return {buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples()};
}

SongSettings shifted (int semitones)
{
    SongSettings settings;
    settings.transposeSemitones = semitones;
    return settings;
}

bool waitForStage (Show& show, int index, Transpositions::Stage stage)
{
    return Harness::waitUntil ([&] { return show.transpositionOf (*show.tracks[index]).stage == stage; },
                               (int) timeLimitMs (20000.0));
}

// A frame of the output that no marked track and no silence holds: the render's.
bool isMarked (float sample)
{
    return TestAudioFiles::decode (sample).track != 0;
}

struct Transposition : ::testing::Test
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    Show& app = h.show();
};

// A plain song, a song two semitones up, a plain song: the render follows the first song's last
// frame in the same block and the third follows the render's last, not a sample apart; every
// frame between is the render's; while it plays, the time is the render's and a seek goes to its
// frame.
TEST_F (Transposition, ATransposedSongJoinsSeeksAndTellsItsTimeAsAnyOther)
{
    constexpr int toneFrames = 30011;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, markedFrames), "8A");
    h.addTrack (writeTone (folder.file ("b.wav"), toneFrames), "8A");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 3, markedFrames), "8A");
    app.setSongSettings (1, shifted (2));
    app.setPlaylistLoop (true);
    ASSERT_TRUE (waitForStage (app, 1, Transpositions::Stage::ready));
    const auto render = leftOf (app.transpositionOf (*app.tracks[1]).render);
    ASSERT_EQ ((int) render.size(), toneFrames);

    playAndConfirm (h);
    renderAndPump (h, 40);
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.playingIndex == 1; }));
    EXPECT_EQ (app.getSongFrames(), toneFrames);
    const auto recorded = h.audio().getFramesRecorded();
    EXPECT_GE (app.getHeardFrame(), recorded - markedFrames - 256);
    EXPECT_LE (app.getHeardFrame(), recorded - markedFrames);

    ASSERT_TRUE (app.seek (20000));
    EXPECT_EQ (app.getHeardFrame(), 20000);
    const auto seekAt = h.audio().getFramesRecorded();
    // The rest of the render (10011 frames) and the start of C: the loop goes on to A after it.
    renderAndPump (h, 50);
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.playingIndex == 2; }));
    renderAndPump (h, 20);

    const auto left = h.audio().getChannel (0);
    // The joins: A's last frame, then the render from its first frame on.
    juce::int64 aEnd = -1;
    while (isMarked (left[(size_t) aEnd + 1]))
        ++aEnd;
    ASSERT_EQ (aEnd + 1, markedFrames);

    for (juce::int64 f = markedFrames; f < seekAt - 256; ++f)
        ASSERT_EQ (left[(size_t) f], render[(size_t) (f - markedFrames)]) << "frame " << f;

    // After the seek (silence until the read-ahead holds the frame), the render from 20000 to
    // its end, then C at once.
    auto f = seekAt;
    while (left[(size_t) f] != render[20000] || left[(size_t) f + 1] != render[20001])
        ASSERT_LT (++f, seekAt + 4 * 256) << "the song did not go on from the frame sought";

    for (int i = 20000; i < toneFrames; ++i, ++f)
        ASSERT_EQ (left[(size_t) f], render[(size_t) i]) << "render frame " << i;

    EXPECT_TRUE (playsTrack (h, f, f + markedFrames, 3, 0));
}

// Play on a song whose render has only begun waits for it, the row saying how far it is, and
// starts the song from the render once the render is far enough ahead.
TEST_F (Transposition, PlayWaitsForTheRenderAndStartsItOnceMade)
{
    h.addTrack (writeTone (folder.file ("long.wav"), (int) rate * 40), "Am");
    app.setSongSettings (0, shifted (-3));
    app.play();

    // Play asked for at once: the render has not even five seconds of the song yet.
    ASSERT_EQ (app.transpositionOf (*app.tracks[0]).stage, Transpositions::Stage::rendering);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.getAwaitedRender(), app.tracks[0]->id);
    EXPECT_TRUE (Transpositions::words (app.transpositionOf (*app.tracks[0])).startsWith ("transposing "));
    EXPECT_FALSE (app.hasLoadedSource()) << "never the song in the wrong key";

    ASSERT_TRUE (waitForStage (app, 0, Transpositions::Stage::ready));
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Playing; }));
    renderAndPump (h, 4);
    const auto render = leftOf (app.transpositionOf (*app.tracks[0]).render);
    const auto left = h.audio().getChannel (0);
    ASSERT_GT (left.size(), 512u);
    EXPECT_EQ (left[300], render[300]);
    EXPECT_EQ (app.getAwaitedRender(), 0);
}

// A render far enough ahead plays while it is still being made: what is heard is the render's
// frames, exactly, and the song goes on from memory once the render is done.
TEST_F (Transposition, ARenderStillBeingMadePlaysWhileItStaysAhead)
{
    constexpr int songFrames = (int) rate * 60;
    h.addTrack (writeTone (folder.file ("long.wav"), songFrames), "Am");
    app.setSongSettings (0, shifted (4));
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.transpositionOf (*app.tracks[0]).playable; },
                                     (int) timeLimitMs (20000.0)));
    EXPECT_EQ (Transpositions::words (app.transpositionOf (*app.tracks[0])), "");
    playAndConfirm (h);
    renderAndPump (h, 200);
    EXPECT_EQ (app.transpositionOf (*app.tracks[0]).stage, Transpositions::Stage::rendering)
        << "a minute of stereo renders for longer than this on any machine";
    EXPECT_EQ (app.getSongFrames(), songFrames);

    ASSERT_TRUE (waitForStage (app, 0, Transpositions::Stage::ready));
    renderAndPump (h, 20);
    const auto render = leftOf (app.transpositionOf (*app.tracks[0]).render);
    const auto left = h.audio().getChannel (0);
    ASSERT_EQ ((int) render.size(), songFrames);

    for (size_t f = 0; f < left.size(); ++f)
        ASSERT_EQ (left[f], render[f]) << "frame " << f;

    EXPECT_EQ (app.getEngine().getUnderrunCount(), 0);
}

// A render that cannot be made (here the cache cannot be written): the row says so, play plays
// nothing and says why, and the song plays untransposed once the musician chose that.
TEST_F (Transposition, AFailedRenderPlaysOnlyOnceTheMusicianChoosesUntransposed)
{
    RenderCache::defaultFolder().getParentDirectory().createDirectory();
    RenderCache::defaultFolder().replaceWithText ("not a folder");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100), "8A");
    app.setSongSettings (0, shifted (1));
    ASSERT_TRUE (waitForStage (app, 0, Transpositions::Stage::failed));
    EXPECT_EQ (Transpositions::words (app.transpositionOf (*app.tracks[0])), "can't transpose");

    app.play();
    Harness::pump (20);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_FALSE (app.hasLoadedSource());
    EXPECT_FALSE (app.tracks[0]->unreadable) << "the song itself is fine";

    app.playUntransposed (0);
    playAndConfirm (h);
    renderAndPump (h, 8);
    EXPECT_TRUE (playsTrack (h, 0, 1024, 1, 0));
    EXPECT_EQ (Transpositions::words (app.transpositionOf (*app.tracks[0])), "untransposed");
}

// The next show finds the render in the cache and makes none; a changed file is rendered again;
// renders no open set uses go once the cache is past its bound, the oldest first.
TEST_F (Transposition, RendersStayInTheCacheBetweenShowsWithinItsBound)
{
    const auto song = writeTone (folder.file ("song.wav"), 22050);
    const auto other = writeTone (folder.file ("other.wav"), 22050, 330.0);
    const auto settings = shifted (2);
    const RenderCache cache (folder.file ("cache"), 300 * 1000);

    const auto runShow = [&] (const juce::File& file)
    {
        Transpositions show (app.getFormatManager(), {}, cache);
        show.want (file.getFullPathName(), settings);
        EXPECT_TRUE (Harness::waitUntil ([&] { return show.isIdle(); }, (int) timeLimitMs (20000.0)));
        EXPECT_EQ (show.statusOf (file.getFullPathName(), settings).stage, Transpositions::Stage::ready);
        return show.getRendersMade();
    };

    EXPECT_EQ (runShow (song), 1);
    EXPECT_EQ (runShow (song), 0) << "the second show plays the render it finds";

    writeTone (song, 22050, 220.0);
    song.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (2));
    EXPECT_EQ (runShow (song), 1) << "a changed file is rendered again";

    // Each render is 22050 stereo float frames (176 kB): two do not fit in 300 kB.
    EXPECT_EQ (runShow (other), 1);
    EXPECT_LE (cache.bytesHeld(), cache.getMaxBytes());
    EXPECT_TRUE (cache.targetFor (other, 2, false, {})->existsAsFile());
    EXPECT_FALSE (cache.targetFor (song, 2, false, {})->existsAsFile());
}
// The key on the wire is the key heard: a song tagged 8A (A minor) two semitones up sends B
// minor's value, 24, where the untransposed song before it sent 22.
// A song three semitones up with a guide stem shorter than it and a click stem: the guide is
// heard from its own render, of its own length and on its shifted pitch, frame for frame beside
// the song's render; the click stem is its own file, unshifted; the song is heard from its render.
TEST_F (Transposition, AStemIsShiftedWithItsSongAndAClickStemIsNot)
{
    constexpr int songFrames = 2 * 44100 + 101, guideFrames = 60007;
    const auto guide = writeMonoTone (folder.file ("guide.wav"), guideFrames, 330.0);
    const auto click = TestAudioFiles::writeMarkedWav (folder.file ("click.wav"), 2, songFrames, rate, 1);
    h.addTrack (writeTone (folder.file ("song.wav"), songFrames), "Am");
    auto settings = shifted (3);
    settings.stems = {{"guide", guide}, {"click", click}};
    app.setSongSettings (0, settings);
    ASSERT_TRUE (waitForStage (app, 0, Transpositions::Stage::ready));

    const auto& row = *app.tracks[0];
    const auto files = app.getTranspositions().filesToPlay (row.getFilePath(), row.settings);
    ASSERT_TRUE (files.has_value());
    ASSERT_EQ (files->stems.size(), 2u);
    EXPECT_EQ (files->song, app.transpositionOf (row).render);
    EXPECT_NE (files->stems[0], guide);
    EXPECT_EQ (files->stems[1], click) << "a click is never shifted";

    const auto guideRender = TestAudioFiles::readWav (files->stems[0]);
    ASSERT_EQ (guideRender.getNumSamples(), guideFrames);
    const auto cents = 1200.0 * std::log2 (toneFrequency (guideRender, 0, rate) / (330.0 * std::pow (2.0, 3 / 12.0)));
    EXPECT_NEAR (cents, 0.0, 1.0);

    // Opened as the engine opens them: the song's render, then each stem beside it.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<std::unique_ptr<juce::AudioFormatReader>> stems;
    stems.emplace_back (formats.createReaderFor (files->stems[0]));
    stems.emplace_back (formats.createReaderFor (files->stems[1]));
    StemReader reader (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (files->song)),
                       std::move (stems));
    ASSERT_EQ (reader.lengthInSamples, songFrames);
    juce::AudioBuffer<float> all (4, songFrames);
    ASSERT_TRUE (reader.read (&all, 0, songFrames, 0, true, true));
    const auto songRender = TestAudioFiles::readWav (files->song);
    const auto clickFile = TestAudioFiles::readWav (click);

    for (int f = 0; f < songFrames; ++f)
    {
        ASSERT_EQ (all.getSample (0, f), songRender.getSample (0, f)) << "frame " << f;
        ASSERT_EQ (all.getSample (2, f), f < guideFrames ? guideRender.getSample (0, f) : 0.0f) << "frame " << f;
        ASSERT_EQ (all.getSample (3, f), clickFile.getSample (0, f)) << "frame " << f;
    }

    playAndConfirm (h);
    renderAndPump (h, 8);
    const auto left = h.audio().getChannel (0);
    ASSERT_GT (left.size(), 1024u);

    for (size_t f = 0; f < 1024; ++f)
        ASSERT_EQ (left[f], songRender.getSample (0, (int) f)) << "frame " << f;
}

// Play on a short song whose stem is a minute long waits past the song's own render, the row
// counting the stem's render in, and starts once the stem's render is far enough ahead too.
TEST_F (Transposition, PlayWaitsForTheStemsRendersToo)
{
    const auto stem = writeMonoTone (folder.file ("bass.wav"), (int) rate * 60, 110.0);
    h.addTrack (writeTone (folder.file ("short.wav"), (int) rate), "Am");
    auto settings = shifted (-2);
    settings.stems = {{"bass", stem}};
    app.setSongSettings (0, settings);
    app.play();

    const auto path = app.tracks[0]->getFilePath();
    ASSERT_TRUE (Harness::waitUntil (
        [&] { return app.getTranspositions().statusOf (path, shifted (-2)).stage == Transpositions::Stage::ready; },
        (int) timeLimitMs (20000.0)));
    const auto status = app.transpositionOf (*app.tracks[0]);
    ASSERT_EQ (status.stage, Transpositions::Stage::rendering) << "a minute renders for longer than a second";
    ASSERT_FALSE (status.playable);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_FALSE (app.hasLoadedSource()) << "never the stem in the wrong key";
    EXPECT_EQ (app.getAwaitedRender(), app.tracks[0]->id);
    const auto words = Transpositions::words (status);
    ASSERT_TRUE (words.startsWith ("transposing "));
    EXPECT_GE (words.fromFirstOccurrenceOf (" ", false, false).getIntValue(), 50) << "the song's own render is done";

    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Playing; }, (int) timeLimitMs (40000.0)));
    const auto files = app.getTranspositions().filesToPlay (path, app.tracks[0]->settings);
    ASSERT_TRUE (files.has_value());
    EXPECT_NE (files->stems.front(), stem);
}

// A stem that cannot be rendered (it is not there) fails the song's transposition as a whole:
// nothing plays until the musician chooses it untransposed, then the song and its stems as they are.
TEST_F (Transposition, AStemThatCannotBeRenderedFailsItsSong)
{
    const auto missing = folder.file ("missing.wav");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100), "8A");
    auto settings = shifted (1);
    settings.stems = {{"guide", missing}};
    app.setSongSettings (0, settings);
    ASSERT_TRUE (waitForStage (app, 0, Transpositions::Stage::failed));
    EXPECT_EQ (Transpositions::words (app.transpositionOf (*app.tracks[0])), "can't transpose");
    EXPECT_FALSE (app.getTranspositions().filesToPlay (app.tracks[0]->getFilePath(), app.tracks[0]->settings));

    app.playUntransposed (0);
    const auto files = app.getTranspositions().filesToPlay (app.tracks[0]->getFilePath(), app.tracks[0]->settings);
    ASSERT_TRUE (files.has_value());
    EXPECT_EQ (files->song, folder.file ("a.wav"));
    EXPECT_EQ (files->stems, std::vector<juce::File>{missing});
    playAndConfirm (h);
    renderAndPump (h, 8);
    EXPECT_TRUE (playsTrack (h, 0, 1024, 1, 0));
}

struct TransposedKey : ::testing::Test
{
    void SetUp() override
    {
        h.midi().addOutput ("Synth");
        h.initialise();
        AppHarness::pump (20);
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, markedFrames), "8A");
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100), "8A");
        h.app().selectMidiOutput (0);
        synth = h.midi().output ("Synth");
    }

    TestAudioFiles::Folder folder;
    AppHarness h{{}, false};
    Show& app = h.show();
    std::shared_ptr<VirtualMidiDeviceLayer::OutputRecord> synth;
};

TEST_F (TransposedKey, TheKeySentIsTheKeyHeard)
{
    playAndConfirm (h);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return synth->count() >= 1; }));
    EXPECT_EQ (synth->sent().front().bytes, keyA_Minor);
    app.pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));

    app.setSongSettings (1, shifted (2));
    ASSERT_TRUE (waitForStage (app, 1, Transpositions::Stage::ready));
    app.setCurrentIndex (1);
    app.changeState (Stopped);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Stopped; }));
    const auto before = synth->count();
    playAndConfirm (h);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return synth->count() > before; }));
    EXPECT_EQ (synth->sent()[before].bytes, (std::vector<juce::uint8>{0xBD, 0x66, 24}));
}
} // namespace transposition_tests
