// Figures of the audio output: from a device's return to its output open again, while a song
// plays, over replugs of the virtual device at real-time pace (the device either tells the device
// manager that its list changed, as a type that watches the system does, or says nothing, so that
// only the once-a-second retry finds it) and over restarts of a JACK dummy server of the bench's
// own (its return: the moment a client can connect to it again).

#include <csignal>
#include <functional>

#include "BenchTable.h"
#include "harness/AppHarness.h"
#include "harness/JackServer.h"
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

void report (const char* what, const std::vector<double>& times, int count)
{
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

// Plays a song, then takes the output away `count` times: each time it is gone, it comes back
// and the time from `comeBack` (which returns the moment of the return, negative when it could
// not return) to the output open again is taken.
void measureReturns (const char* what, AppHarness& h, int count, const std::function<void()>& goAway,
                     const std::function<double()>& comeBack)
{
    TestAudioFiles::Folder folder;
    auto& output = h.app().getAudioOutput();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("long.wav"), 1, 44100 * 20));
    h.show().play();
    AppHarness::pump (300);
    OpenedAt opened (output);
    std::vector<double> times;

    for (int i = 0; i < count; ++i)
    {
        goAway();
        AppHarness::waitUntil ([&] { return output.getStatus().state == AudioOutput::State::gone; }, 3000);
        opened.timeMs = 0.0;
        const auto back = comeBack();

        // An output opened while the return was still being confirmed counts as at once.
        if (back >= 0.0 && AppHarness::waitUntil ([&] { return opened.timeMs > 0.0; }, 5000))
            times.push_back (juce::jmax (0.0, opened.timeMs - back));

        AppHarness::pump (300);
    }

    report (what, times, count);
}

void replugs (bool announced, const char* what)
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    AppHarness h (config);
    juce::Random random (11);

    measureReturns (
        what, h, 10, [&] { h.audio().unplug (announced); },
        [&]
        {
            // Back at a different point of the retry's second each time.
            AppHarness::pump (100 + random.nextInt (900));
            const auto back = juce::Time::getMillisecondCounterHiRes();
            h.audio().plugIn (announced);
            return back;
        });
}

void jackRestarts (const char* what)
{
    JackServer server;

    if (! JackServer::isInstalled() || ! server.start())
    {
        row (what, "no jackd here", "");
        return;
    }

    const auto h = JackServer::startPlayer();

    measureReturns (
        what, *h, 5, [&] { server.stop (SIGTERM); },
        [&] { return server.start() ? juce::Time::getMillisecondCounterHiRes() : -1.0; });
}
} // namespace

void runAudioOutputBench()
{
    replugs (false, "audio output back to open, virtual device unannounced, 10 replugs");
    replugs (true, "audio output back to open, virtual device announced, 10 replugs");
    jackRestarts ("audio output back to open, JACK dummy server restarted, 5 restarts");
}
