#include <gtest/gtest.h>

#include <cmath>

#include "harness/AppHarness.h"
#include "harness/JackServer.h"
#include "harness/TestAudioFiles.h"
#include "TestHelpers.h"
#include "ui/MainContentComponent.h"
#include "ui/OutputsPanel.h"
#include "ui/SongSettingsDialog.h"
#include "ui/StageView.h"

namespace
{
// Frame i of channel c of song s (1 or 2) holds (4s + c + 1)/64 + i/2^22: each output tells
// which song, channel and frame it carries, exactly in a float WAV.
constexpr int routedSongFrames = 44100;

float routedValue (int song, int channel, int frame)
{
    return (float) ((song * 4 + channel + 1) / 64.0 + frame / 4194304.0);
}

struct RoutedSource
{
    int song = 0, channel = -1, frame = -1; // song 0: silence
};

RoutedSource decodeRouted (float value, float gain = 1.0f)
{
    const auto v = (double) value / gain * 64.0;

    if (std::abs (v) < 0.5)
        return {};

    const auto k = (int) std::floor (v + 1.0e-9);
    return {(k - 1) / 4, (k - 1) % 4, (int) std::lround ((v - k) * 65536.0)};
}

juce::File writeFourChannelSong (const juce::File& file, int song)
{
    juce::AudioBuffer<float> buffer (4, routedSongFrames);

    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < routedSongFrames; ++i)
            buffer.setSample (c, i, routedValue (song, c, i));

    return TestAudioFiles::writeFloatWav (file, buffer, 44100.0);
}

const char* const bandOutputsFile = "<outputs>\n"
                                    "  <bus name=\"pa\" channels=\"1 2\" gain=\"0\"/>\n"
                                    "  <bus name=\"click\" channels=\"3\" gain=\"0\"/>\n"
                                    "  <bus name=\"guide\" channels=\"4\" gain=\"0\"/>\n"
                                    "</outputs>\n";

// Two songs joined, the second ending the set.
juce::File writeBandSet (const TestAudioFiles::Folder& folder, const juce::String& route)
{
    writeFourChannelSong (folder.file ("one.wav"), 1);
    writeFourChannelSong (folder.file ("two.wav"), 2);
    const auto list = folder.file ("band.m3u8");
    list.replaceWithText ("#EXTM3U\n#EXTINF:1,\n#LUMORA-SONG:route=" + route +
                          "\none.wav\n#EXTINF:1,\n#LUMORA-SONG:after=stop;route=" + route + "\ntwo.wav\n");
    return list;
}

// The player on a virtual device of `outputs` channels, with outputs.xml written as a band's
// machine has it, and a set of two 4-channel songs routed 1-2 to pa, 3 to click, 4 to guide.
struct BandRig
{
    // An empty route: no set is opened.
    explicit BandRig (int outputs, const juce::String& route = "1-2:pa,3:click,4:guide")
        : h (config (outputs), false)
    {
        h.homeFolder().getChildFile ("CONFIG_HOME/lumora-trova/outputs.xml").replaceWithText (bandOutputsFile);
        h.initialise();

        if (route.isNotEmpty())
            h.show().openList (writeBandSet (folder, route));
    }

    static VirtualAudioBackend::Config config (int outputs)
    {
        VirtualAudioBackend::Config c;
        c.numOutputs = outputs;
        c.recordSeconds = 4.0;
        return c;
    }

    // Both songs played through, joined, and a little silence after.
    void playTheSet()
    {
        ASSERT_TRUE (h.waitForSongs());
        h.show().setPlaylistLoop (true);
        playAndConfirm (h);
        render (2 * routedSongFrames / 256 + 40);
    }

    // A list of `text`, beside its files, played from its start for `blocks`.
    void playList (const juce::String& text, int blocks)
    {
        const auto list = folder.file ("played.m3u8");
        list.replaceWithText (text);
        h.show().openList (list);
        ASSERT_TRUE (h.waitForSongs());
        playAndConfirm (h);
        render (blocks);
    }

    void render (int blocks)
    {
        for (int block = 0; block < blocks; block += 8)
        {
            h.audio().renderBlocks (8);
            Harness::pump (5);
        }
    }

    int traced (const std::string& text) const
    {
        const auto lines = h.traceLines();
        return (int) std::count_if (lines.begin(), lines.end(),
                                    [&] (const std::string& l) { return l.find (text) != std::string::npos; });
    }

    TestAudioFiles::Folder folder;
    AppHarness h;
};

// Reads the recording: each of `outputs` must carry the song channel `expected[o]` (-1: digital
// zero), all of them the same song frame at every device frame, the two songs whole and joined
// without a frame between. `gains` is each output's expected gain.
using Recorded = std::function<float (int output, juce::int64 frame)>;

void expectEachOutputCarriesItsChannel (const Recorded& recorded, juce::int64 frames, const std::vector<int>& expected,
                                        const std::vector<float>& gains, float tolerance = std::ldexp (1.0f, -24))
{
    RoutedSource last;
    int songsHeard = 0;
    juce::int64 firstSound = -1, lastSound = -1;

    for (juce::int64 f = 0; f < frames; ++f)
    {
        const auto reference = decodeRouted (recorded (0, f), gains[0]);

        for (size_t o = 0; o < expected.size(); ++o)
        {
            const auto value = recorded ((int) o, f);

            if (expected[o] < 0 || reference.song == 0)
            {
                ASSERT_EQ (value, 0.0f) << "output " << o + 1 << " at frame " << f;
                continue;
            }

            const auto want = routedValue (reference.song, expected[o], reference.frame) * gains[o];
            ASSERT_NEAR (value, want, tolerance) << "output " << o + 1 << " at frame " << f;
        }

        if (reference.song == 0)
            continue;

        ASSERT_EQ (reference.channel, expected[0]);
        lastSound = f;

        if (firstSound < 0)
            firstSound = f;

        const auto follows = (reference.song == last.song && reference.frame == last.frame + 1) ||
                             (reference.frame == 0 && (last.song == 0 || last.frame == routedSongFrames - 1));
        ASSERT_TRUE (follows) << "frame " << f << ": song " << reference.song << " frame " << reference.frame
                              << " after song " << last.song << " frame " << last.frame;
        songsHeard += reference.frame == 0 ? 1 : 0;
        last = reference;
    }

    EXPECT_EQ (songsHeard, 2);
    EXPECT_EQ (last.song, 2);
    EXPECT_EQ (last.frame, routedSongFrames - 1);
    // Both songs, every frame, no frame between them.
    EXPECT_EQ (lastSound - firstSound + 1, 2 * routedSongFrames);
}

void expectEachOutputCarriesItsChannel (BandRig& band, const std::vector<int>& expected,
                                        const std::vector<float>& gains)
{
    auto& audio = band.h.audio();
    expectEachOutputCarriesItsChannel ([&] (int o, juce::int64 f) { return audio.sample (o, f); },
                                       audio.getFramesRecorded(), expected, gains);
}
} // namespace

// A band's machine: tracks to the PA, click and guide to their own outputs of an 8-output
// device. Each output carries exactly its channel, sample-locked with the others through the
// join; outputs no bus uses stay digital zero.
TEST (OutputRouting, EachBusCarriesItsChannelsSampleLockedThroughTheJoin)
{
    BandRig band (8);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return band.h.app().getAudioOutput().getStatus().channels == 4; }))
        << band.h.app().getAudioOutput().getStatus().channels;
    band.playTheSet();
    expectEachOutputCarriesItsChannel (band, {0, 1, 2, 3, -1, -1, -1, -1}, std::vector<float> (8, 1.0f));
    EXPECT_EQ (band.traced ("have no output"), 0);
}

namespace
{
// Channels [first, first + count) of song `song`'s routed frames, as a file of its own.
void writeRoutedChannels (const juce::File& file, int song, int first, int count)
{
    juce::AudioBuffer<float> buffer (count, routedSongFrames);

    for (int c = 0; c < count; ++c)
        for (int i = 0; i < routedSongFrames; ++i)
            buffer.setSample (c, i, routedValue (song, first + c, i));

    TestAudioFiles::writeFloatWav (file, buffer, 44100.0);
}

// Two songs joined, the second ending the set: each is a file of `fileChannels` (the routed
// channels from 1) with a mono stem for each of `stemBuses` (channels 3, 4...) in a folder
// beside the list, named by the list's lines as a band's set names them.
juce::File writeStemSet (const TestAudioFiles::Folder& folder, int fileChannels,
                         const std::vector<juce::String>& stemBuses)
{
    folder.file ("stems").createDirectory();
    juce::String list ("#EXTM3U\n");

    for (int song = 1; song <= 2; ++song)
    {
        const juce::String name (song == 1 ? "one" : "two");
        list << "#EXTINF:1,\n" << (song == 2 ? "#LUMORA-SONG:after=stop\n" : "");

        for (size_t s = 0; s < stemBuses.size(); ++s)
        {
            const auto stem = "stems/" + name + "-" + stemBuses[s] + ".wav";
            writeRoutedChannels (folder.file (stem), song, 2 + (int) s, 1);
            list << "#LUMORA-STEM:" << stemBuses[s] << ":" << stem << "\n";
        }

        writeRoutedChannels (folder.file (name + "-mix.wav"), song, 0, fileChannels);
        list << name << "-mix.wav\n";
    }

    const auto file = folder.file ("stems.m3u8");
    file.replaceWithText (list);
    return file;
}
} // namespace

// The same band's songs as a stereo file with a click stem and a guide stem, and a mono song
// with a click stem: each output carries exactly its channel, the song's file on the PA pair
// (a mono one on both), each stem on its bus's output alone, sample-locked with the song
// through the join into the next song's stems; outputs no bus uses stay digital zero.
TEST (OutputRouting, StemsAreHeardOnTheirBusesOutputsSampleLockedThroughTheJoin)
{
    struct Case
    {
        int fileChannels;
        std::vector<juce::String> stems;
        std::vector<int> expected;
    };

    const Case cases[] = {{2, {"click", "guide"}, {0, 1, 2, 3, -1, -1, -1, -1}},
                          {1, {"click"}, {0, 0, 2, -1, -1, -1, -1, -1}}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileChannels) + "-channel song with " + juce::String ((int) c.stems.size()) +
                      " stems");
        BandRig band (8, {});
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return band.h.app().getAudioOutput().getStatus().channels == 4; }));
        band.h.show().openList (writeStemSet (band.folder, c.fileChannels, c.stems));
        band.playTheSet();
        expectEachOutputCarriesItsChannel (band, c.expected, std::vector<float> (8, 1.0f));
        EXPECT_EQ (band.traced ("have no output"), 0);
        EXPECT_EQ (band.traced ("Stem left out"), 0);
    }
}

// A stem on pa beside the song's own file is mixed with it, each file on its own: a mono one on
// both channels of the pair, a stereo one on the pair, the two summed frame by frame.
TEST (OutputRouting, AStemOnThePaIsMixedWithTheSongAMonoOneOnBothChannels)
{
    const int fileAndStemChannels[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    // Channel c of the song at frame i, and of the stem: the stem's slope tells a frame of skew.
    const auto songValue = [] (int c, int i) { return (float) ((1 + c) / 16.0 + i / 4194304.0); };
    const auto stemValue = [] (int c, int i) { return (float) ((3 + c) / 16.0 + i / 1048576.0); };

    for (const auto& channels : fileAndStemChannels)
    {
        SCOPED_TRACE (juce::String (channels[0]) + "-channel song with a " + juce::String (channels[1]) +
                      "-channel stem on pa");
        BandRig band (8, {});
        juce::AudioBuffer<float> song (channels[0], routedSongFrames), stem (channels[1], routedSongFrames);

        for (int i = 0; i < routedSongFrames; ++i)
        {
            for (int c = 0; c < channels[0]; ++c)
                song.setSample (c, i, songValue (c, i));

            for (int c = 0; c < channels[1]; ++c)
                stem.setSample (c, i, stemValue (c, i));
        }

        TestAudioFiles::writeFloatWav (band.folder.file ("song.wav"), song, 44100.0);
        TestAudioFiles::writeFloatWav (band.folder.file ("keys.wav"), stem, 44100.0);
        ASSERT_NO_FATAL_FAILURE (
            band.playList ("#EXTM3U\n#EXTINF:1,\n#LUMORA-SONG:after=stop\n#LUMORA-STEM:pa:keys.wav\nsong.wav\n",
                           routedSongFrames / 256 + 40));

        auto& audio = band.h.audio();
        juce::int64 onset = 0;

        while (onset < audio.getFramesRecorded() && audio.sample (0, onset) == 0.0f)
            ++onset;

        ASSERT_LT (onset + routedSongFrames, audio.getFramesRecorded());

        for (juce::int64 f = 0; f < audio.getFramesRecorded(); ++f)
            for (int o = 0; o < 8; ++o)
            {
                const auto i = (int) (f - onset);
                const auto want = o >= 2 || i < 0 || i >= routedSongFrames
                                      ? 0.0f
                                      : songValue (juce::jmin (o, channels[0] - 1), i) +
                                            stemValue (juce::jmin (o, channels[1] - 1), i);
                ASSERT_NEAR (audio.sample (o, f), want, std::ldexp (1.0f, -22))
                    << "output " << o + 1 << " at frame " << f;
            }
    }
}

// The volume bar is the audience's: at -6 dB it moves the PA pair alone. A bus's own level moves
// that bus alone, changed while the player runs, and is kept in outputs.xml.
TEST (OutputRouting, TheVolumeBarMovesOnlyThePaAndABusGainOnlyItsBus)
{
    BandRig band (8);
    auto buses = band.h.app().getOutputRouting().getBuses();
    ASSERT_EQ (buses.buses.size(), 3u);
    buses.buses[1].gainDb = -3.0;
    band.h.app().getOutputRouting().change (buses);
    const auto volume = juce::Decibels::decibelsToGain (-6.0f);
    band.h.show().setGain (volume);
    // The gains ramp to their values over a block before the set starts.
    band.h.audio().renderBlocks (2);
    band.h.audio().clearRecording();

    band.playTheSet();
    const auto click = juce::Decibels::decibelsToGain (-3.0f);
    expectEachOutputCarriesItsChannel (band, {0, 1, 2, 3, -1, -1, -1, -1}, {volume, volume, click, 1.0f, 1, 1, 1, 1});

    EXPECT_EQ (band.h.homeFolder().getChildFile ("CONFIG_HOME/lumora-trova/outputs.xml").loadFileAsString(),
               juce::String (bandOutputsFile)
                   .replace ("\"click\" channels=\"3\" gain=\"0\"", "\"click\" channels=\"3\" gain=\"-3\""));
}

// The device goes and comes back in the middle of the first song: it is opened again with the
// channels of the buses, and every output goes on from the frame it stood at.
TEST (OutputRouting, ADeviceThatComesBackIsOpenedWithTheBusesChannelsAndEveryOutputGoesOn)
{
    BandRig band (8);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return band.h.app().getAudioOutput().getStatus().channels == 4; }));
    ASSERT_TRUE (band.h.waitForSongs());
    band.h.show().setPlaylistLoop (true);
    playAndConfirm (band.h);
    band.render (64);

    band.h.audio().unplug (true);
    ASSERT_TRUE (AppHarness::waitUntil (
        [&] { return band.h.app().getAudioOutput().getStatus().state == AudioOutput::State::gone; }));
    band.h.audio().plugIn (true);
    ASSERT_TRUE (AppHarness::waitUntil (
        [&]
        {
            const auto& status = band.h.app().getAudioOutput().getStatus();
            return status.state == AudioOutput::State::open && status.channels == 4;
        },
        timeLimitMs (5000)));

    band.render (2 * routedSongFrames / 256 - 64 + 40);
    expectEachOutputCarriesItsChannel (band, {0, 1, 2, 3, -1, -1, -1, -1}, std::vector<float> (8, 1.0f));
}

// A laptop's two outputs: the tracks alone reach 1-2 (nothing of the click or the guide), and
// the window and the stage view say which buses have no output.
TEST (OutputRouting, ABusTheDeviceHasNoChannelsForIsNotHeardAndSaidSo)
{
    BandRig band (2);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return band.traced ("click and guide have no output"); }));
    EXPECT_EQ (AudioOutput::describeUnheard (band.h.app().getAudioOutput().getUnheardBuses()),
               "click and guide have no output");
    StageView stage (band.h.show(), band.h.app().getAudioOutput());
    stage.refresh();
    EXPECT_EQ (stage.getText (StageView::device), "click and guide have no output");
    band.playTheSet();
    expectEachOutputCarriesItsChannel (band, {0, 1}, {1.0f, 1.0f});
    EXPECT_EQ (band.traced ("click and guide have no output"), 1);
}

// A route naming a channel the song lacks or a bus there is not: those pairs are ignored and
// said; the rest of the route holds.
TEST (OutputRouting, RoutePairsThatGoNowhereAreIgnoredAndSaid)
{
    BandRig band (8, "1-2:pa,3:bass,4:guide,6:click");
    band.playTheSet();
    EXPECT_TRUE (band.traced ("Route 6:click of one.wav is ignored: the song has no channel 6"));
    EXPECT_TRUE (band.traced ("Route to bass of one.wav is ignored: there is no output bus bass"));
    expectEachOutputCarriesItsChannel (band, {0, 1, -1, 3, -1, -1, -1, -1}, std::vector<float> (8, 1.0f));
}

namespace
{
OutputsPanel* findOutputsPanel()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (auto* panel = dynamic_cast<OutputsPanel*> (window->getContentComponent()))
                return panel;

    return nullptr;
}
} // namespace

// "Outputs…" in the list's menu: the buses as outputs.xml has them; a bad row is said and
// nothing changes; OK applies the buses at once and keeps them in the file.
TEST (OutputRouting, TheOutputsDialogNamesBusesAndSetsTheirChannelsLevelAndMute)
{
    BandRig band (8);
    auto& panel = band.h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    panel.performMenuItem (PlaylistPanel::outputs);
    OutputsPanel* outputs = nullptr;
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return (outputs = findOutputsPanel()) != nullptr; }));
    ASSERT_EQ (outputs->rows.size(), 3u);
    EXPECT_EQ (outputs->rows[1]->name.getText(), "click");
    EXPECT_EQ (outputs->rows[0]->remove.isEnabled(), false);

    outputs->addBus();
    ASSERT_EQ (outputs->rows.size(), 4u);
    outputs->rows[3]->name.setText ("ears");
    outputs->rows[3]->channels.setText ("4");
    outputs->applyAndClose();
    EXPECT_TRUE (outputs->problem.getText().contains ("channel 4 is bus guide's")) << outputs->problem.getText();
    EXPECT_EQ (band.h.app().getOutputRouting().getBuses().buses.size(), 3u);

    outputs->rows[3]->channels.setText ("5 6");
    outputs->rows[2]->mute.setToggleState (true, juce::dontSendNotification);
    outputs->rows[1]->gain.setValue (-6.0);
    outputs->applyAndClose();
    ASSERT_TRUE (AppHarness::waitUntil ([] { return findOutputsPanel() == nullptr; }));

    const auto& buses = band.h.app().getOutputRouting().getBuses();
    ASSERT_EQ (buses.buses.size(), 4u);
    EXPECT_EQ (buses.buses[3], (OutputBuses::Bus{"ears", {5, 6}, 0.0, false}));
    EXPECT_EQ (band.h.homeFolder().getChildFile ("CONFIG_HOME/lumora-trova/outputs.xml").loadFileAsString(),
               "<outputs>\n"
               "  <bus name=\"pa\" channels=\"1 2\" gain=\"0\"/>\n"
               "  <bus name=\"click\" channels=\"3\" gain=\"-6\"/>\n"
               "  <bus name=\"guide\" channels=\"4\" gain=\"0\" mute=\"1\"/>\n"
               "  <bus name=\"ears\" channels=\"5 6\" gain=\"0\"/>\n"
               "</outputs>\n");
    // The device opens the channels the new bus needs.
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return band.h.app().getAudioOutput().getStatus().channels == 6; }));

    band.h.audio().renderBlocks (2);
    band.h.audio().clearRecording();
    band.playTheSet();
    expectEachOutputCarriesItsChannel (band, {0, 1, 2, -1, -1, -1, -1, -1},
                                       {1.0f, 1.0f, juce::Decibels::decibelsToGain (-6.0f), 1, 1, 1, 1, 1});
}

// Song settings show the song's route and take a new one; a route that is not one holds OK back.
TEST (OutputRouting, SongSettingsShowAndSetTheRoute)
{
    BandRig band (8);
    ASSERT_TRUE (band.h.waitForSongs());
    auto& panel = band.h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    panel.performMenuItem (PlaylistPanel::songSettings, 0);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return panel.songSettingsWindow != nullptr; }));
    auto* dialog = dynamic_cast<SongSettingsDialog*> (panel.songSettingsWindow->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->route.text.getText(), "1-2:pa,3:click,4:guide");

    dialog->route.text.setText ("1-2:pa,3:", true);
    AppHarness::pump (100);
    EXPECT_FALSE (dialog->ok.isEnabled());
    EXPECT_TRUE (dialog->route.words.getText().contains ("is not a channel and a bus"))
        << dialog->route.words.getText();

    dialog->route.text.setText ("1-2:pa,4:click", true);
    AppHarness::pump (100);
    EXPECT_EQ (dialog->route.words.getText(), "channel 1 to pa, 2 to pa, 4 to click");
    ASSERT_TRUE (dialog->ok.isEnabled());
    dialog->applyAndClose();
    EXPECT_EQ (band.h.show().tracks[0]->settings.route,
               (std::vector<SongSettings::RoutePair>{{1, "pa"}, {2, "pa"}, {4, "click"}}));
}

// An 8-output JACK server: each of the player's ports carries exactly its channel of the song,
// a 4-channel file or a stereo file and its stems, sample-locked with the others through the
// join; the ports no bus uses stay digital zero.
TEST (OutputRouting, OnAJackServerOfEightOutputsEachPortCarriesItsChannel)
{
    if (!JackServer::isInstalled())
        GTEST_SKIP() << "no jackd or jack_lsp on PATH: install the Debian package jackd2";

    JackServer server;

    if (!server.start (8))
        GTEST_SKIP() << "jackd -d dummy did not start on this machine (server " << server.name << ")";

    TestAudioFiles::Folder folder;
    const auto player = JackServer::startPlayer (bandOutputsFile);
    auto& h = *player;
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.app().getAudioOutput().getStatus().channels == 4; }, 5000))
        << h.app().getAudioOutput().getStatus().channels;

    juce::ChildProcess ports;
    ASSERT_TRUE (ports.start ("jack_lsp"));
    const auto listed = ports.readAllProcessOutput();
    EXPECT_TRUE (listed.contains ("system:playback_8"));
    EXPECT_TRUE (listed.contains ("Lumora Trova:out_8")) << listed;

    // The 4-channel songs routed, then the same songs as a stereo file with two mono stems.
    const juce::File lists[] = {writeBandSet (folder, "1-2:pa,3:click,4:guide"),
                                writeStemSet (folder, 2, {"click", "guide"})};

    for (const auto& list : lists)
    {
        SCOPED_TRACE (list.getFileName());
        h.show().openList (list);
        ASSERT_TRUE (h.waitForSongs());
        h.show().setPlaylistLoop (true);
        const auto recording = folder.file (list.getFileNameWithoutExtension() + "-ports.wav");
        std::vector<std::string> playerPorts;

        for (int port = 1; port <= 8; ++port)
            playerPorts.push_back ("Lumora Trova:out_" + std::to_string (port));

        const auto recorder = JackServer::record (recording, 5, playerPorts);

        if (recorder == nullptr)
            GTEST_SKIP() << "no jack_rec on PATH";

        ASSERT_TRUE (AppHarness::waitUntil ([&] { return recording.existsAsFile(); }, 5000));
        AppHarness::pump (300);
        playAndConfirm (h);
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.show().getState() == Stopped; }, timeLimitMs (8000)));
        ASSERT_EQ (recorder->wait (timeLimitMs (10000)), 0);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (recording));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->numChannels, 8u);
        juce::AudioBuffer<float> recorded (8, (int) reader->lengthInSamples);
        reader->read (&recorded, 0, (int) reader->lengthInSamples, 0, true, true);
        // The recorder keeps 32-bit integers: a step of 2^-31, far below the tolerance.
        expectEachOutputCarriesItsChannel ([&] (int o, juce::int64 f) { return recorded.getSample (o, (int) f); },
                                           reader->lengthInSamples, {0, 1, 2, 3, -1, -1, -1, -1},
                                           std::vector<float> (8, 1.0f));
    }

    // Never said of a device that has the channels, not even while it opens them.
    EXPECT_EQ (h.countTrace ("Set list: click and guide have no output"), 0);
}

namespace
{
// The power of `samples` at `hz` (Goertzel), through a Blackman-Harris window: a tone leaks
// nothing measurable a few hundred hertz away.
double powerAt (const std::vector<float>& samples, double hz, double rate)
{
    const auto pi = juce::MathConstants<double>::pi;
    const auto k = 2.0 * std::cos (2.0 * pi * hz / rate);
    const auto n = (double) samples.size();
    double s1 = 0.0, s2 = 0.0;

    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto w = 0.35875 - 0.48829 * std::cos (2.0 * pi * (double) i / n) +
                       0.14128 * std::cos (4.0 * pi * (double) i / n) - 0.01168 * std::cos (6.0 * pi * (double) i / n);
        const auto s0 = w * samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (double) (samples.size() * samples.size());
}
} // namespace

// A 48 kHz song on a 44.1 kHz device: its four channels, each a tone of its own, are converted
// together; each output carries its own channel's tone alone (the others over 100 dB down), all
// four start at the same device frame, and the outputs no bus uses stay digital zero.
TEST (OutputRouting, AResampledSongsChannelsReachTheirOutputsTogether)
{
    BandRig band (8, {});
    const double tones[] = {440.0, 660.0, 990.0, 1485.0};
    juce::AudioBuffer<float> song (4, 48000);

    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < song.getNumSamples(); ++i)
            song.setSample (c, i,
                            0.25f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * tones[c] * i / 48000.0));

    TestAudioFiles::writeFloatWav (band.folder.file ("tones.wav"), song, 48000.0);
    ASSERT_NO_FATAL_FAILURE (band.playList (
        "#EXTM3U\n#EXTINF:1,\n#LUMORA-SONG:route=1-2:pa,3:click,4:guide\ntones.wav\n", 44100 / 256 + 40));

    auto& audio = band.h.audio();
    std::vector<juce::int64> onsets;

    for (int o = 0; o < 8; ++o)
    {
        const auto samples = audio.getChannel (o);
        const auto first = std::find_if (samples.begin(), samples.end(), [] (float x) { return x != 0.0f; });

        if (o >= 4)
        {
            EXPECT_EQ (first, samples.end()) << "output " << o + 1;
            continue;
        }

        ASSERT_NE (first, samples.end()) << "output " << o + 1;
        onsets.push_back (first - samples.begin());
        const std::vector<float> middle (samples.begin() + onsets.back() + 4410,
                                         samples.begin() + onsets.back() + 39690);

        for (int t = 0; t < 4; ++t)
            if (t != o)
                EXPECT_LT (10.0 *
                               std::log10 (powerAt (middle, tones[t], 44100.0) / powerAt (middle, tones[o], 44100.0) +
                                           1.0e-30),
                           -100.0)
                    << "output " << o + 1 << " holds the tone of channel " << t + 1;
    }

    EXPECT_EQ (std::count (onsets.begin(), onsets.end(), onsets.front()), 4) << "the outputs start apart";
}

// Channel c of these songs is 2^c times channel 1, so each output is exactly 2^c times output 1
// in every frame it plays, whatever the transport does to them all together: pause (and its
// fade), play, seek, the join, the end.
TEST (OutputRouting, PauseSeekAndTheStopFadeActOnEveryOutputAtTheSameFrame)
{
    BandRig band (8, {});

    for (int song = 1; song <= 2; ++song)
    {
        juce::AudioBuffer<float> buffer (4, routedSongFrames);

        for (int i = 0; i < routedSongFrames; ++i)
            for (int c = 0; c < 4; ++c)
                buffer.setSample (c, i, (float) (1 << c) * (float) ((song + i / 65536.0) / 64.0));

        TestAudioFiles::writeFloatWav (band.folder.file (juce::String (song) + ".wav"), buffer, 44100.0);
    }

    band.folder.file ("scaled.m3u8")
        .replaceWithText ("#EXTM3U\n#EXTINF:1,\n#LUMORA-SONG:route=1-2:pa,3:click,4:guide\n1.wav\n"
                          "#EXTINF:1,\n#LUMORA-SONG:after=stop;route=1-2:pa,3:click,4:guide\n2.wav\n");
    band.h.show().openList (band.folder.file ("scaled.m3u8"));
    ASSERT_TRUE (band.h.waitForSongs());
    band.h.show().setPlaylistLoop (true);
    playAndConfirm (band.h);
    band.render (40);
    band.h.show().pause();
    band.render (16);
    playAndConfirm (band.h);
    band.render (40);
    ASSERT_TRUE (band.h.show().seek (routedSongFrames - 5000));
    band.render (2 * routedSongFrames / 256);

    auto& audio = band.h.audio();
    juce::int64 heard = 0;

    for (juce::int64 f = 0; f < audio.getFramesRecorded(); ++f)
    {
        const auto first = audio.sample (0, f);
        heard += first != 0.0f ? 1 : 0;

        for (int o = 1; o < 8; ++o)
            ASSERT_EQ (audio.sample (o, f), o < 4 ? first * (float) (1 << o) : 0.0f)
                << "output " << o + 1 << " at frame " << f;
    }

    // The song's first 80 blocks, its last 5000 frames and the whole second song.
    EXPECT_GT (heard, 80 * 256 + 5000 + routedSongFrames - 1024);
}
