#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/AudioThreadProbe.h"
#include "harness/CountingAllocator.h"

#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #define LUMORA_REALTIME_SANITIZER 1
 #endif
#endif

namespace
{
void runTheTransportThroughEveryPath (AppHarness& h)
{
    auto& app = h.app();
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
    EXPECT_EQ (h.app().currentIndex, 0);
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
    h.app().nextTrack();
    h.app().nextTrack(); // the WAV
    renderAndPump (h, 40);

    EXPECT_GT (h.audio().getFramesRecorded(), 0);
    EXPECT_EQ (CountingAllocator::audioThreadAllocations.load(), 0u);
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
    auto& app = h.app();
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
}

#if LUMORA_REALTIME_SANITIZER
namespace
{
// Reads silence but allocates for every block it reads: what the sanitizer must stop when it
// happens anywhere below the audio callback.
class AllocatingReader : public juce::AudioFormatReader
{
public:
    explicit AllocatingReader (juce::InputStream* in) : juce::AudioFormatReader (in, "Allocating")
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        lengthInSamples = 44100;
        numChannels = 2;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64, int numSamples) override
    {
        std::vector<float> scratch (static_cast<size_t> (numSamples));

        for (int ch = 0; ch < numDest; ++ch)
            if (dest[ch] != nullptr)
                std::copy (scratch.begin(), scratch.end(), reinterpret_cast<float*> (dest[ch]) + startOffset);

        return true;
    }
};

class AllocatingFormat : public juce::AudioFormat
{
public:
    AllocatingFormat() : juce::AudioFormat ("Allocating", ".allocating") {}

    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override { return new AllocatingReader (in); }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace

// The sanitizer run is not vacuous: the callback is marked, and an allocation made while it runs
// stops the program.
TEST (AudioThread, RealtimeSanitizerStopsAnAllocationBelowTheCallback)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH (
        {
            TestAudioFiles::Folder folder;
            AppHarness h;
            h.app().getFormatManager().registerFormat (new AllocatingFormat(), false);
            const auto file = folder.file ("song.allocating");
            file.replaceWithText ("anything");
            h.addTrack (file);
            playAndConfirm (h);
            renderAndPump (h, 4);
        },
        "RealtimeSanitizer: unsafe-library-call");
}
#endif
