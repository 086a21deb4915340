// Figures of transposition, rendered ahead by Rubber Band's R3 engine in offline mode:
//  - render speed of a 4-minute stereo song on one core (the renderer's thread pinned to it);
//  - memory the process takes on while rendering it;
//  - the audio callback's time with such a render running on another core, beside without.

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "engine/TransposeRender.h"
#include "harness/ShowHarness.h"
#include "harness/TestAudioFiles.h"

#include "BenchTable.h"

namespace
{
// Sets both the length of the noise file and the numerator of the speed figures, so the two cannot
// drift apart.
constexpr double songSeconds = 240.0;

// Affects only the calling thread and lasts until that thread is pinned again. The core number
// wraps round the core count: on a one-core machine core 1 becomes core 0.
void pinToCore (int core)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core % (int) std::thread::hardware_concurrency(), &set);
    pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// The process's resident memory now, in bytes.
juce::int64 residentBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    // For a line "VmRSS:   123456 kB", substr (6) drops the label, stoll skips the blanks and
    // stops at the unit, and 123456 * 1024 gives 126418944 bytes. Without such a line the result
    // is 0.
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return (juce::int64) std::stoll (line.substr (6)) * 1024;

    return 0;
}

// Renders on a thread of its own, so that the pinning and the CPU clock concern the render and not
// the caller. The caller blocks in join(), which makes the worker's writes through references and
// `cpuSeconds` complete before they are read.
bool renderOnCore (const juce::File& song, const juce::File& target, int core, double* cpuSeconds = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    bool ok = false;
    std::thread worker (
        [&]
        {
            pinToCore (core);
            // The clock counts the calling thread only, so both readings have to be taken inside
            // the worker.
            const auto before = threadCpuSeconds();
            TransposeRender render ({song, target, 2, false, {}});
            ok = render.run (formats);

            if (cpuSeconds != nullptr)
                *cpuSeconds = threadCpuSeconds() - before;
        });
    worker.join();
    return ok;
}

void speedAndMemory (const juce::File& song, const TestAudioFiles::Folder& folder)
{
    const auto baseline = residentBytes();
    std::atomic<bool> rendering{true};
    // Starts at the baseline, so the difference printed below cannot be negative.
    std::atomic<juce::int64> peak{baseline};
    std::thread sampler (
        [&]
        {
            while (rendering.load())
            {
                // Only this thread stores the peak, so a separate load and store lose no update. A
                // rise that comes and goes between two samples 20 ms apart is not seen.
                peak.store (juce::jmax (peak.load(), residentBytes()));
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

    double cpu = 0.0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto ok = renderOnCore (song, folder.file ("render.wav"), 0, &cpu);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Must come before the join: the sampler loops until it sees false.
    rendering.store (false);
    sampler.join();

    if (!ok)
    {
        row ("transposing a 4-minute stereo song", "render failed", "");
        return;
    }

    // Song length over time taken: 240 s rendered in 12 s prints 20.0.
    row ("transposing a 4-minute stereo 44.1 kHz song by +2 (R3 offline, one core), wall time",
         juce::String (songSeconds / seconds, 1) + " x real time", ">= 5 x");
    row ("the same, the renderer thread's CPU time", juce::String (songSeconds / cpu, 1) + " x real time", "");
    row ("memory taken on while rendering it (resident, peak beyond before)",
         juce::String ((double) (peak.load() - baseline) / 1e6, 1) + " MB", "< 300 MB");
}

// Median and worst callback CPU time over `seconds` of the song, rendered by hand on core 1.
std::pair<double, double> callbackTimes (const juce::File& song, double seconds)
{
    const VirtualAudioBackend::Config config{44100.0, 256, VirtualAudioBackend::Pace::manual, 1, seconds + 2.0, true};
    ShowHarness h (config);
    h.addTrack (song);
    h.show().play();
    // Blocks rendered before the show is playing would count idle callbacks among the durations.
    Harness::waitUntil ([&] { return h.show().getState() == Playing; });

    // The calling thread stays on core 1 after this function returns, and threads it starts later
    // inherit that until they pin themselves, as the render's worker does.
    pinToCore (1);
    // 60 s at 44100 Hz in blocks of 256 come to 10335 whole blocks.
    h.audio().renderBlocks ((int) (seconds * config.sampleRate / config.blockSize));
    const auto durations = h.audio().getCallbackCpuDurations();
    // About 5.8 ms for 256 frames at 44100 Hz; a callback of 58 us is then 1 %.
    const auto periodNs = config.blockSize / config.sampleRate * 1e9;
    return {100.0 * (double) percentile (durations, 0.5) / periodNs,
            100.0 * (double) percentile (durations, 0.999) / periodNs};
}

void callbackWithARender (const juce::File& song, const TestAudioFiles::Folder& folder)
{
    constexpr double seconds = 60.0;
    const auto quiet = callbackTimes (song, seconds);
    std::atomic<bool> done{false};
    std::thread render (
        [&]
        {
            renderOnCore (song, folder.file ("meanwhile.wav"), 0);
            done.store (true);
        });
    const auto busy = callbackTimes (song, seconds);
    // The thread holds references to locals of this function, so it has to end before they do.
    render.join();

    row ("audio callback median / block period, without and with a render on another core",
         juce::String (quiet.first, 3) + " % / " + juce::String (busy.first, 3) + " %", "no change beyond 1 %");
    row ("audio callback 99.9th percentile / block period, without and with",
         juce::String (quiet.second, 3) + " % / " + juce::String (busy.second, 3) + " %", "");
    if (!done.load())
        row ("the render meanwhile", "did not finish", "");
}
} // namespace

void runTransposeBench()
{
    TestAudioFiles::Folder folder;
    const auto song = writeNoiseWav (folder.file ("song.wav"), songSeconds);
    // Runs first, while this thread is still unpinned; the callback measurement leaves it on core
    // 1.
    speedAndMemory (song, folder);
    callbackWithARender (song, folder);
}
