#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "TestHelpers.h"

namespace
{
// A set list of marked tracks with an output "Synth" chosen under "LINK SONG".
struct KeyLink : ::testing::Test
{
    void SetUp() override
    {
        h.midi().addOutput ("Synth");
        h.midi().addOutput ("Pedal");
        h.initialise();
        AppHarness::pump (20); // the panel's start-up notifications
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 4), "8A");
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 3000), "12B");
        h.app().selectMidiOutput (0);
        synth = h.midi().output ("Synth");
    }

    // Pumps the message loop for a while, letting the key sender's thread run.
    static void waitMs (int ms) { AppHarness::pump (ms); }

    size_t sentSince (size_t from) const { return synth->count() - from; }

    TestAudioFiles::Folder folder;
    AppHarness h { {}, false };
    Show& app = h.show();
    std::shared_ptr<VirtualMidiDeviceLayer::OutputRecord> synth;
};
} // namespace

TEST_F (KeyLink, KeyGoesOutAtOnceThenEvery500msWhilePlaying)
{
    EXPECT_TRUE (synth->backgroundThreadStarted());
    EXPECT_EQ (h.countTrace ("Synth"), 1);
    EXPECT_EQ (synth->count(), 0u);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    playAndConfirm (h);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return synth->count() >= 3; }, static_cast<int> (timeLimitMs (1500.0))));
    app.pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));

    // Counted from the first key rather than in a fixed window, so a loaded machine that wakes
    // the test late does not change the count: every gap is one period.
    const auto sent = synth->sent();
    ASSERT_GE (sent.size(), 3u);
    // "At once" against a sender that would wait one period (500 ms) first; the margin covers
    // loading the song and the transport's notification on a busy machine.
    EXPECT_LT (sent[0].timeMs - started, timeLimitMs (400.0));

    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (sent[i].bytes, keyA_Minor);
        if (i > 0)
        {
            EXPECT_NEAR (sent[i].timeMs - sent[i - 1].timeMs, 500.0, timeLimitMs (30.0));
        }
    }

    // One trace line per key sent: "Midi Key " and the key value as one raw byte.
    EXPECT_EQ (h.countTrace (std::string ("Midi Key ") + '\x16'), static_cast<int> (sent.size()));
}

TEST_F (KeyLink, PauseStopsTheSenderAndResumeSendsAtOnce)
{
    playAndConfirm (h);
    waitMs (100);
    app.pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));
    const auto atPause = synth->count();
    waitMs (700);
    EXPECT_EQ (sentSince (atPause), 0u);

    const auto resumed = juce::Time::getMillisecondCounterHiRes();
    playAndConfirm (h);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return sentSince (atPause) == 1; }, 500));
    EXPECT_LT (synth->sent().back().timeMs - resumed, timeLimitMs (400.0));
}

TEST_F (KeyLink, LinkOffSilencesTheSenderAndLinkOnResumesAtOnce)
{
    playAndConfirm (h);
    waitMs (50);
    app.setLink (false);
    const auto atOff = synth->count();
    waitMs (1100);
    EXPECT_EQ (sentSince (atOff), 0u);
    EXPECT_TRUE (app.getKeySender().isThreadRunning());

    const auto switchedOn = juce::Time::getMillisecondCounterHiRes();
    app.setLink (true);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return sentSince (atOff) == 1; }, 300));
    EXPECT_LT (synth->sent().back().timeMs - switchedOn, timeLimitMs (50.0));
}

TEST_F (KeyLink, LinkOffWhenPlaybackStartsSendsNothingAndTheThreadIdles)
{
    app.setLink (false);
    playAndConfirm (h);
    EXPECT_TRUE (app.getKeySender().isThreadRunning());

    timespec before {}, after {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &after);
    const auto cpuMs = (after.tv_sec - before.tv_sec) * 1000.0 + (after.tv_nsec - before.tv_nsec) / 1e6;

    EXPECT_EQ (synth->count(), 0u);
    EXPECT_LT (cpuMs, timeLimitMs (50.0)); // a spinning loop would burn the whole second
}

TEST_F (KeyLink, EndOfTrackWithTheLoopOffKeepsSending)
{
    app.setPlaylistLoop (false);
    app.nextTrack(); // the short track, key "12B"
    playAndConfirm (h);
    renderAndPump (h, 20);
    ASSERT_EQ (app.getState(), Stopped);

    const auto atEnd = synth->count();
    waitMs (1100);
    EXPECT_GE (sentSince (atEnd), 2u);
    EXPECT_EQ (synth->sent().back().bytes, (std::vector<juce::uint8> { 0xBD, 0x66, 0x05 }));
}

TEST_F (KeyLink, ANewOutputDuringPlaybackTakesOverAndTheOldOneCloses)
{
    playAndConfirm (h);
    waitMs (100);
    h.app().selectMidiOutput (1);
    const auto atSwitch = synth->count();
    auto pedal = h.midi().output ("Pedal");
    waitMs (1100);

    EXPECT_EQ (synth->timesClosed(), 1);
    EXPECT_EQ (sentSince (atSwitch), 0u);
    EXPECT_GE (pedal->count(), 2u);
    EXPECT_EQ (h.countTrace ("Pedal"), 1);
}

TEST (KeySender, NoOutputOrOneThatFailsToOpenSendsNothingAndWritesNoTrace)
{
    TestAudioFiles::Folder folder;
    AppHarness h ({}, false);
    h.midi().addOutput ("Broken", false);
    h.initialise();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 1, 44100), "8A");

    // An output that cannot be opened leaves the sender with no output.
    h.app().selectMidiOutput (0);
    EXPECT_FALSE (h.show().getKeySender().hasOutput());
    EXPECT_EQ (h.countTrace ("Broken"), 1);

    playAndConfirm (h);
    AppHarness::pump (600);
    EXPECT_TRUE (h.show().getKeySender().isThreadRunning());
    EXPECT_EQ (h.countTrace (std::string ("Midi Key ") + '\x16'), 0);
    EXPECT_EQ (h.midi().output ("Broken")->count(), 0u);
}

// Songs whose keys are written as wheel codes, short names and texts that name no key, played one
// after the other: each song's own key goes out on the wire, "no key" (0) for a text naming none.
TEST_F (KeyLink, EverySongSendsItsOwnKeyOnTheWire)
{
    const std::pair<const char*, juce::uint8> songs[] = { { "Db", 2 }, { "energy 7", 0 }, { "Am", 22 },
                                                          { "A Minor", 0 }, { "Bbm", 23 }, { "4A", 18 } };
    for (const auto& [key, value] : songs)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (key) + ".wav"), 3, 44100 * 4), key);

    app.nextTrack(); // from "8A" and "12B" to the first of these
    app.nextTrack();
    playAndConfirm (h);

    for (const auto& [key, value] : songs)
    {
        SCOPED_TRACE (key);
        ASSERT_EQ (app.tracks[app.currentIndex]->getKey(), key);

        // The second key after the song started left surely after its key was set.
        const auto from = synth->count();
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return synth->count() >= from + 2; },
                                            static_cast<int> (timeLimitMs (2000.0))));
        EXPECT_EQ (synth->sent()[from + 1].bytes, (std::vector<juce::uint8> { 0xBD, 0x66, value }));
        app.nextTrack();
        // The next song's key goes out as its first frame is heard: the device plays it.
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Playing; }));
        renderAndPump (h, 3);
    }
}

TEST (KeySender, KeyTextsMapToValuesAndTextsNamingNoKeySendNoKey)
{
    LU_MidiKey sender;
    EXPECT_EQ (sender.getKeyValue(), 0);
    EXPECT_EQ (sender.getThreadName(), "midi thread");

    // Each text after a song with a key, so that keeping the key before would show.
    const std::pair<const char*, int> steps[] = { { "8A", 22 },  { "Db", 2 },      { "10A", 24 }, { "energy 7", 0 },
                                                  { "12B", 5 },  { "", 0 },        { "Am", 22 },  { "A Minor", 0 },
                                                  { "Bbm", 23 }, { "am", 0 },      { "E", 5 },    { "C#", 0 } };

    for (const auto& [text, expected] : steps)
    {
        sender.setKey (juce::String (text));
        EXPECT_EQ (sender.getKeyValue(), expected) << text;
    }
}

TEST (KeySender, HandOverWhileSendingNeverUsesAClosedOutput)
{
    VirtualMidiDeviceLayer ports;
    for (int i = 0; i < 8; ++i)
        ports.addOutput ("Out " + juce::String (i));

    LU_MidiKey sender;
    sender.setKey (std::string ("8A"));
    std::atomic<bool> running { true };
    std::atomic<int> sends { 0 };

    std::thread sending ([&] {
        while (running)
        {
            sender.sendKey();
            ++sends;
        }
    });

    // Hand over at least 2,000 times, and on until the sender has sent 2,000 times meanwhile.
    const auto devices = ports.getOutputDevices();
    for (int i = 0; i < 2000 || (sends.load() < 2000 && i < 1000000); ++i)
        sender.setOutput (ports.openOutput (devices[i % devices.size()].identifier));

    running = false;
    sending.join();
    sender.setOutput (nullptr);

    size_t received = 0;
    for (const auto& d : devices)
    {
        const auto record = ports.output (d.name);
        EXPECT_EQ (record->timesOpened(), record->timesClosed());
        received += record->count();
    }

    EXPECT_GE (sends.load(), 2000);
    EXPECT_LE (received, (size_t) sends.load());
}
