#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/AudioThreadProbe.h"
#include "harness/CountingAllocator.h"
#include "model/SettingsLine.h"

#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #define LUMORA_REALTIME_SANITIZER 1
 #endif
#endif

namespace
{
void runTheTransportThroughEveryPath (AppHarness& h)
{
    auto& app = h.show();
    playAndConfirm (h);
    renderAndPump (h, 4);
    app.pause();
    renderAndPump (h, 4);
    app.play();
    renderAndPump (h, 4);
    app.nextTrack(); // switch while playing
    renderAndPump (h, 4);
    app.setGain (0.3f);
    app.returnToStart();
    renderAndPump (h, 40); // plays to the end: the loop advances to the first track
    app.previousTrack();
    renderAndPump (h, 4);
}
} // namespace

TEST (AudioThread, NoAllocationInTheCallbackAcrossPlayPauseSwitchAndLoopAdvance)
{
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.sampleRate = 48000.0; // resampled from 44.1 kHz files
    AppHarness h (config);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 4000));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 4000));

    CountingAllocator::audioThreadAllocations = 0;
    runTheTransportThroughEveryPath (h);

    EXPECT_GT (h.audio().getFramesRecorded(), 0);
    EXPECT_EQ (h.show().currentIndex, 0);
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 0u);
}

TEST (AudioThread, NoAllocationInTheCallbackWhileDecodingMp3AndWavThroughEveryPath)
{
    VirtualAudioBackend::Config config;
    config.sampleRate = 48000.0;
    AppHarness h (config);
    const juce::File fixtures (LUMORA_MP3_FIXTURES);
    h.addTrack (fixtures.getChildFile ("gapless-a.mp3"));
    h.addTrack (fixtures.getChildFile ("vbr-noheader.mp3"));
    h.addTrack (fixtures.getChildFile ("gapless-b.source.wav"));

    CountingAllocator::audioThreadAllocations = 0;
    runTheTransportThroughEveryPath (h);
    h.show().nextTrack();
    h.show().nextTrack(); // the WAV
    renderAndPump (h, 40);

    EXPECT_GT (h.audio().getFramesRecorded(), 0);
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 0u);
}

// Songs of four rates on a 48 kHz device, joined one into the next (three of them through
// converters, one frame for frame), seeks and returns to the start in a converted song: no
// allocation and no free, of operator new or of the C heap below it (the converters' library).
// The first block after the device starts is rendered before counting: the framework's device
// manager sizes a buffer of its own in it.
TEST (AudioThread, NoAllocationOrFreeWhileResamplingThroughJoinsOfEveryRateAndSeeks)
{
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.sampleRate = 48000.0;
    config.blockSize = 64;
    AppHarness h (config);
    const double rates[] = { 44100.0, 96000.0, 48000.0, 22050.0 };

    for (int i = 0; i < 4; ++i)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (i) + ".wav"), i + 1, (int) (rates[i] / 4), rates[i]));

    h.audio().renderBlocks (1);
    CountingAllocator::audioThreadAllocations = 0;
    CountingAllocator::audioThreadHeapCalls = 0;
    auto& app = h.show();
    const auto renderSeconds = [&] (double seconds) {
        for (int i = 0; i < (int) (seconds * 48000.0 / 64 / 16); ++i)
        {
            h.audio().renderBlocks (16);
            AppHarness::pump (8);
        }
    };

    playAndConfirm (h);
    renderSeconds (1.1); // every join, and round to the first song
    ASSERT_TRUE (app.seek (5000));
    renderSeconds (0.1);
    app.returnToStart();
    renderSeconds (0.1);
    ASSERT_TRUE (app.seek (9000));
    renderSeconds (0.3);

    EXPECT_GE (h.countTrace (("Next file path: " + folder.file ("3.wav").getFullPathName()).toStdString()), 1);
    EXPECT_GT (h.audio().getFramesRecorded(), 48000);
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 0u);
    EXPECT_EQ (CountingAllocator::audioThreadHeapCalls.load(), 0u);
}

TEST (AudioThread, NoAllocationOnARealTimeDeviceThread)
{
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    AppHarness h (config);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 8000));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 8000));

    CountingAllocator::audioThreadAllocations = 0;
    auto& app = h.show();
    playAndConfirm (h);
    AppHarness::pump (50);
    app.pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));
    playAndConfirm (h);
    app.nextTrack();

    // To the end of the second track (181 ms) and round to the first, however busy the machine.
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.currentIndex == 0; }));
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 0u);
}

TEST (AudioThread, TheCounterSeesAnAllocationInsideTheCallback)
{
    // The probe works: an allocation made with the flag set is counted.
    CountingAllocator::audioThreadAllocations = 0;
    AudioThreadProbe::insideAudioCallback = true;
    auto* p = new int (3);
    AudioThreadProbe::insideAudioCallback = false;
    delete p;
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 1u);

#if ! LUMORA_SANITIZED_HEAP
    // And the C heap's: a block made and freed inside, apart from operator new's.
    CountingAllocator::audioThreadHeapCalls = 0;
    AudioThreadProbe::insideAudioCallback = true;
    auto* volatile block = std::malloc (64);
    std::free (block);
    AudioThreadProbe::insideAudioCallback = false;
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 1u);
    EXPECT_EQ (CountingAllocator::audioThreadHeapCalls.load(), 2u);
#endif
}

#if LUMORA_REALTIME_SANITIZER
namespace
{
// Marked as the audio callback is: what the sanitizer checks in one it checks in the other.
void lockLikeABlockingCallback (std::mutex& lock) LUMORA_NONBLOCKING
{
    const std::lock_guard<std::mutex> guard (lock);
}
} // namespace

// The sanitizer run is not vacuous: a lock taken inside a function marked as the audio callback
// is marked stops the program (the callback itself no longer calls anything the suppressions
// would have to allow: its notices are flags the message thread polls). The child runs without
// the suppressions.
TEST (AudioThread, RealtimeSanitizerStopsALockBelowTheCallbackThatIsNotAllowed)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto saved = juce::SystemStats::getEnvironmentVariable ("RTSAN_OPTIONS", {});
    ::setenv ("RTSAN_OPTIONS", "halt_on_error=1", 1);

    EXPECT_DEATH (
        {
            std::mutex lock;
            lockLikeABlockingCallback (lock);
        },
        "RealtimeSanitizer: unsafe-library-call");

    ::setenv ("RTSAN_OPTIONS", saved.toRawUTF8(), 1);
}
#endif

// A band's set: 4-channel songs at two rates routed to three buses of an 8-output device, joined,
// sought, and the buses changed while they play: no allocation and no free on the audio thread.
TEST (AudioThread, NoAllocationOrFreeWhileRoutingToBusesThroughJoinsAndOutputChanges)
{
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.sampleRate = 48000.0;
    config.blockSize = 64;
    config.numOutputs = 8;
    config.recordSeconds = 10.0;
    AppHarness h (config, false);
    h.homeFolder()
        .getChildFile ("CONFIG_HOME/lumora-trova/outputs.xml")
        .replaceWithText ("<outputs>\n  <bus name=\"pa\" channels=\"1 2\" gain=\"0\"/>\n"
                          "  <bus name=\"click\" channels=\"3\" gain=\"0\"/>\n"
                          "  <bus name=\"guide\" channels=\"4\" gain=\"0\"/>\n</outputs>\n");
    h.initialise();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.app().getAudioOutput().getStatus().channels == 4; }));
    auto& app = h.show();
    const double rates[] = {44100.0, 48000.0};

    for (int i = 0; i < 2; ++i)
    {
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (i) + ".wav"), i + 1,
                                                    (int) (rates[i] / 4), rates[i], 4));
        juce::StringArray problems;
        app.setSongSettings (i, SettingsLine::parseSong ("route=1-2:pa,3:click,4:guide", problems));
    }

    h.audio().renderBlocks (1);
    CountingAllocator::audioThreadAllocations = 0;
    CountingAllocator::audioThreadHeapCalls = 0;
    const auto renderSeconds = [&] (double seconds)
    {
        for (int i = 0; i < (int) (seconds * 48000.0 / 64 / 16); ++i)
        {
            h.audio().renderBlocks (16);
            AppHarness::pump (8);
        }
    };

    playAndConfirm (h);
    renderSeconds (0.6); // the join, and round to the first song
    auto buses = h.app().getOutputRouting().getBuses();
    buses.buses[1].gainDb = -6.0;
    buses.buses[2].muted = true;
    h.app().getOutputRouting().change (buses);
    renderSeconds (0.2);
    ASSERT_TRUE (app.seek (5000));
    renderSeconds (0.2);

    EXPECT_GT (h.audio().getFramesRecorded(), 40000);
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 0u);
    EXPECT_EQ (CountingAllocator::audioThreadHeapCalls.load(), 0u);
}
