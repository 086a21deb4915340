#include <algorithm>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/VirtualMidiDeviceLayer.h"
#include "model/KeyNotation.h"
#include "model/SettingsLine.h"

namespace
{
constexpr int midiSongs = 6;
constexpr int midiSongFrames = 662; // 15 ms
constexpr int songChanges = 1000;
constexpr juce::uint8 keyStatus = 0xBD, keyController = 0x66;

bool isKey (const std::vector<juce::uint8>& bytes)
{
    return bytes.size() == 3 && bytes[0] == keyStatus && bytes[1] == keyController;
}

// Song `t` (1 to 6): a program change naming it, a controller, and for the third a SysEx.
std::vector<SongSettings::MidiBytes> messagesOf (int t)
{
    std::vector<SongSettings::MidiBytes> m{{0xC0, (juce::uint8) t}, {0xB0, 0x07, (juce::uint8) (t * 10)}};

    if (t == 3)
        m.push_back ({0xF0, 0x7D, 0x01, 0x02, 0xF7});

    return m;
}

juce::String keyOf (int t)
{
    return juce::String (t) + "A";
}
} // namespace

// A thousand songs joined one after another on a device at the pace of real time: each start
// sends the song's messages once, in order, before the first key message of its key, the first
// within 10 ms of the song's first frame out of the device.
TEST (SongMidi, EveryStartSendsTheSongsMessagesOnceInOrderAsItIsHeard)
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.timeCallbacks = true;
    config.recordSeconds = 40.0;
    ShowHarness h (config);
    auto& show = h.show();

    VirtualMidiDeviceLayer ports;
    const auto id = ports.addOutput ("Key out");
    show.getKeySender().setOutput (ports.openOutput (id));

    TestAudioFiles::Folder folder;
    for (int t = 1; t <= midiSongs; ++t)
    {
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (t) + ".wav"), t, midiSongFrames),
                    keyOf (t));
        SongSettings settings;
        settings.midi = messagesOf (t);
        show.setSongSettings (t - 1, settings);
    }

    const auto from = h.audio().getFramesRecorded();
    playAndConfirm (h);
    // A fifth more than the songs take: an instrumented build may leave a gap between two.
    const auto until = from + (juce::int64) midiSongFrames * (songChanges * 6 / 5);
    ASSERT_TRUE (
        Harness::waitUntil ([&] { return h.audio().getFramesRecorded() >= until; }, (int) timeLimitMs (40000)));
    show.pause();
    Harness::pump (300);

    // The starts heard: a song's first marked frame, in output order.
    const auto starts = TestAudioFiles::startsIn (h.audio().getChannel (0, 0));

    ASSERT_GE (starts.size(), (size_t) songChanges);

    const auto sent = ports.output ("Key out")->sent();
    std::vector<SongSettings::MidiBytes> expected, got;
    for (const auto& s : starts)
        for (auto& m : messagesOf (s.track))
            expected.push_back (m);

    for (const auto& s : sent)
        if (!isKey (s.bytes))
            got.push_back (s.bytes);

    ASSERT_EQ (got.size(), expected.size());
    EXPECT_TRUE (got == expected) << "messages lost, doubled or out of order";

    // Each start's first message against its first frame out of the device; and every key
    // message carries the key of the song whose messages went last before it.
    std::vector<double> lateness;
    size_t start = 0;
    juce::uint8 keyNow = 0;
    const auto block = config.blockSize;

    for (const auto& s : sent)
    {
        if (isKey (s.bytes))
        {
            if (start > 0)
                EXPECT_EQ (s.bytes[2], keyNow) << "a key message before its song's messages";

            continue;
        }

        if (start < starts.size() && s.bytes == messagesOf (starts[start].track).front())
        {
            const auto heardMs = h.audio().getBlockStartMs (starts[start].frame / block) +
                                 (double) (starts[start].frame % block) * 1000.0 / config.sampleRate;
            lateness.push_back (std::abs (s.timeMs - heardMs));
            keyNow = *KeyNotation::keyControllerValue (keyOf (starts[start].track).toStdString());
            ++start;
        }
    }

    ASSERT_EQ (lateness.size(), starts.size());
    std::sort (lateness.begin(), lateness.end());
    const auto p95 = lateness[lateness.size() * 95 / 100];
    RecordProperty ("midi_lateness_p95_ms", juce::String (p95, 2).toStdString());
    RecordProperty ("midi_lateness_max_ms", juce::String (lateness.back(), 2).toStdString());
    std::cout << "song MIDI against first frame: 95th percentile " << p95 << " ms, worst " << lateness.back()
              << " ms\n";
    EXPECT_LE (p95, timeLimitMs (10.0));
    EXPECT_LE (lateness.back(), timeLimitMs (100.0));
}

// A pause during the wait before a song holds its messages with the wait: they go out once, when
// the song is heard after the resume, and not while the set is paused.
TEST (SongMidi, APauseDuringTheWaitSendsTheMessagesWhenTheSongIsHeard)
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.timeCallbacks = true;
    config.recordSeconds = 60.0; // the paused device goes on rendering silence
    ShowHarness h (config);
    auto& show = h.show();

    VirtualMidiDeviceLayer ports;
    show.getKeySender().setOutput (ports.openOutput (ports.addOutput ("Key out")));

    TestAudioFiles::Folder folder;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("1.wav"), 1, 4410), keyOf (1));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("2.wav"), 2, 44100), keyOf (2));
    juce::StringArray problems;
    show.setSongSettings (0, SettingsLine::parseSong ("after=wait 3", problems)); // room for a slow build
    show.setSongSettings (1, SettingsLine::parseSong ("midi=C0 05", problems));

    const auto songTwoMessages = [&] {
        const auto sent = ports.output ("Key out")->sent();
        return std::count_if (sent.begin(), sent.end(), [] (const auto& s) { return s.bytes == SongSettings::MidiBytes { 0xC0, 0x05 }; });
    };
    const auto heard = [&] (int track, int frame) {
        const auto left = h.audio().getChannel (0, 0);
        return std::any_of (left.begin(), left.end(), [&] (float v) {
            const auto mark = TestAudioFiles::decode (v);
            return mark.track == track && mark.frame >= frame;
        });
    };
    const auto songTwoHeard = [&] { return heard (2, 0); };

    playAndConfirm (h);
    // A moment into the wait: the first song (0.1 s) is over, the second not heard yet.
    ASSERT_TRUE (Harness::waitUntil ([&] { return heard (1, 4409); }, (int) timeLimitMs (5000)));
    Harness::pump (200);
    show.pause();
    ASSERT_TRUE (Harness::waitUntil ([&] { return show.getState() == Paused; }, (int) timeLimitMs (3000)));
    Harness::pump (1500);
    EXPECT_FALSE (songTwoHeard());
    EXPECT_EQ (songTwoMessages(), 0) << "sent while the set was paused";

    show.play();
    ASSERT_TRUE (Harness::waitUntil ([&] { return songTwoHeard(); }, (int) timeLimitMs (5000)));
    ASSERT_TRUE (Harness::waitUntil ([&] { return songTwoMessages() > 0; }, (int) timeLimitMs (1000)));
    Harness::pump (300);
    EXPECT_EQ (songTwoMessages(), 1);
}
