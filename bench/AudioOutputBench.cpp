// Figures of the audio output: from a device's return to its output open again, over replugs of
// the virtual device at real-time pace while a song plays. The device either tells the device
// manager that its list changed (as a type that watches the system does) or says nothing, so
// that only the once-a-second retry finds it.

#include "BenchTable.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"

namespace
{
// The time of the last change to open, on the message thread.
struct OpenedAt : AudioOutput::Listener
{
    explicit OpenedAt (AudioOutput& o) : output (o) { output.addListener (this); }
    ~OpenedAt() override { output.removeListener (this); }

    void audioOutputChanged() override
    {
        if (output.getStatus().state == AudioOutput::State::open)
            timeMs = juce::Time::getMillisecondCounterHiRes();
    }

    AudioOutput& output;
    double timeMs = 0.0;
};

void replugs (bool announced, const char* what)
{
    constexpr int count = 10;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    TestAudioFiles::Folder folder;
    AppHarness h (config);
    auto& app = h.app();
    auto& output = app.getAudioOutput();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("long.wav"), 1, 44100 * 120));
    app.play();
    AppHarness::pump (300);
    OpenedAt opened (output);
    juce::Random random (11);
    std::vector<double> times;

    for (int i = 0; i < count; ++i)
    {
        h.audio().unplug (announced);
        AppHarness::waitUntil ([&] { return output.getStatus().state == AudioOutput::State::gone; }, 3000);
        // Back at a different point of the retry's second each time.
        AppHarness::pump (100 + random.nextInt (900));

        opened.timeMs = 0.0;
        const auto back = juce::Time::getMillisecondCounterHiRes();
        h.audio().plugIn (announced);

        if (AppHarness::waitUntil ([&] { return opened.timeMs > 0.0; }, 3000))
            times.push_back (opened.timeMs - back);

        AppHarness::pump (200);
    }

    if (times.empty())
    {
        row (what, "never reopened", "< 1100 ms");
        return;
    }

    row (what,
         juce::String (percentile (times, 0.5), 1) + " ms median, " + juce::String (percentile (times, 1.0), 1)
             + " ms max (" + juce::String ((int) times.size()) + " of " + juce::String (count) + ")",
         "< 1100 ms");
}
} // namespace

void runAudioOutputBench()
{
    replugs (false, "audio output back to open, virtual device unannounced, 10 replugs");
    replugs (true, "audio output back to open, virtual device announced, 10 replugs");
}
