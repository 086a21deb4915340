// A whole 20-minute set of MP3 and WAV songs played at 64-frame blocks on the virtual device at
// real-time pace (its thread at SCHED_FIFO, as an audio server's is) while the machine is loaded
// the way a laptop at a show can be: two compiler-like processes (each churns a 256 MB heap of
// small allocations and hashes it, as a compiler's front end does) and a writer that writes and
// fsyncs a 64 MB file in a loop on the disk the songs are on. Runs only when named
// (`scripts/bench.sh loaded`): it takes the set's 20 minutes.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"

#include "BenchTable.h"

namespace
{
// A child process of this program doing one kind of load until it is killed.
struct LoadProcess
{
    LoadProcess (const char* kind, const juce::String& argument = {})
    {
        juce::StringArray args { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), kind };
        if (argument.isNotEmpty())
            args.add (argument);
        process.start (args, 0);
    }

    ~LoadProcess() { process.kill(); }

    juce::ChildProcess process;
};

double percentOfPeriod (juce::int64 ns, const VirtualAudioBackend::Config& config)
{
    return 100.0 * static_cast<double> (ns) / (config.blockSize / config.sampleRate * 1e9);
}
} // namespace

// The load dies with the bench, however the bench ends.
static void endWithParent()
{
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
}

[[noreturn]] void busyLikeACompiler()
{
    endWithParent();
    std::mt19937 random (static_cast<unsigned> (::getpid()));
    std::map<std::string, std::string> symbols;
    std::size_t hash = 0;

    for (;;)
    {
        for (int i = 0; i < 200000; ++i)
            symbols[std::to_string (random())] = std::string (static_cast<size_t> (random() % 200), 'x');

        for (auto& [name, body] : symbols)
            hash = hash * 31 + std::hash<std::string> {}(name) + body.size();

        if (symbols.size() > 1000000)
            symbols.clear();

        if (hash == 42)
            std::puts ("");
    }
}

void writeAndSyncForever (const char* path)
{
    endWithParent();
    std::vector<char> chunk (1 << 20, 'w');

    for (;;)
    {
        const auto fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return;

        for (int i = 0; i < 64; ++i)
            if (::write (fd, chunk.data(), chunk.size()) < 0)
                break;

        ::fsync (fd);
        ::close (fd);
    }
}

void runLoadedSetBench()
{
    TestAudioFiles::Folder folder;
    const auto mp3 = juce::File (LUMORA_MP3_FIXTURES).getChildFile ("long.mp3"); // 10 minutes
    const auto wavA = writeNoiseWav (folder.file ("a.wav"), 300.0);
    const auto wavB = writeNoiseWav (folder.file ("b.wav"), 300.0);
    // LUMORA_LOADED_SET_SECONDS plays less of the set, for a quick look.
    const auto setSeconds = juce::SystemStats::getEnvironmentVariable ("LUMORA_LOADED_SET_SECONDS", "1200").getDoubleValue();

    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.realtimePriority = true;
    config.sampleRate = 44100.0;
    config.blockSize = 64;
    config.recordSeconds = setSeconds + 10.0;
    config.timeCallbacks = true;
    AppHarness h (config);
    h.addTrack (wavA);
    h.addTrack (mp3);
    h.addTrack (wavB);
    h.waitForSongs();

    LoadProcess busyOne ("--busy");
    LoadProcess busyTwo ("--busy");
    LoadProcess writer ("--fsync-writer", folder.file ("fsync.bin").getFullPathName());

    h.show().play();
    const auto frames = static_cast<juce::int64> (setSeconds * config.sampleRate);
    AppHarness::waitUntil ([&] { return h.audio().getFramesRecorded() >= frames; }, static_cast<int> (setSeconds * 1000.0) + 60000);
    h.show().pause();

    const auto cpu = h.audio().getCallbackCpuDurations();
    const auto wall = h.audio().getCallbackDurations();
    const auto load = " (20-min set: 5-min WAV, 10-min MP3, 5-min WAV; 64 frames at 44.1 kHz; two compiler-like processes and a 64 MB fsync writer)";
    row ((juce::String ("underruns") + load).toRawUTF8(), juce::String (h.show().getEngine().getUnderrunCount()), "0");
    row ("songs heard in that set", juce::String (h.show().playingIndex + 1) + " of 3", "3 of 3");
    row ("worst audio callback under that load / block period (thread CPU time)",
         juce::String (percentOfPeriod (*std::max_element (cpu.begin(), cpu.end()), config), 2) + " %", "< 25 %");
    row ("worst audio callback under that load / block period (wall time)",
         juce::String (percentOfPeriod (*std::max_element (wall.begin(), wall.end()), config), 2) + " %", "< 100 %");
    row ("audio callback under that load, 99.99th percentile / block period (wall time)",
         juce::String (percentOfPeriod (percentile (wall, 0.9999), config), 2) + " %", "");

    const auto worst = std::max_element (cpu.begin(), cpu.end()) - cpu.begin();
    const auto over = std::count_if (wall.begin(), wall.end(), [&] (auto ns) { return percentOfPeriod (ns, config) > 100.0; });
    row ("the worst callback (thread CPU time) came after", juce::String (h.audio().getBlockStartMs (worst) - h.audio().getBlockStartMs (0), 0) + " ms of "
         + juce::String (cpu.size()) + " callbacks", "");
    row ("callbacks longer than the block period (wall time)", juce::String (over), "0");
}
