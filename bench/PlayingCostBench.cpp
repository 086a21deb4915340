// What the player costs the machine while it plays and while nothing changes: the process's CPU
// time over 10 s (every thread: the message thread, the audio device's, the read-ahead, the
// timers), with the threads that take the most and how often each woke. The real application
// object runs against the virtual device at the pace of a sound card.

#include <time.h>
#include <unistd.h>

#include <map>

#include "BenchTable.h"
#include "MessageLoop.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"
#include "ui/MainContentComponent.h"

namespace
{
struct ThreadUse
{
    juce::String name;
    double cpuMs = 0.0;
    juce::int64 wakeUps = 0;
};

double processCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// Every thread of this process now: its name, its time on a processor (schedstat, in ns) and its
// voluntary context switches (each a wake-up after a wait).
std::map<juce::String, ThreadUse> threadsNow()
{
    std::map<juce::String, ThreadUse> threads;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        ThreadUse use;
        use.name = task.getFileName().getIntValue() == (int) ::getpid() ? juce::String ("message thread")
                                                                          : task.getChildFile ("comm").loadFileAsString().trim();
        use.cpuMs = (double) juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), false)[0].getLargeIntValue() / 1.0e6;

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                use.wakeUps = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        threads[task.getFileName()] = use;
    }

    return threads;
}

struct Cost
{
    double processMs = 0.0;
    std::vector<ThreadUse> threads; // what each took meanwhile, the most first
};

// Runs the message loop for `ms` and says what the process and each of its threads took.
Cost costOver (int ms)
{
    const auto before = threadsNow();
    const auto start = processCpuMs();
    runMessageLoopFor (ms);
    Cost cost;
    cost.processMs = processCpuMs() - start;

    for (const auto& [tid, after] : threadsNow())
    {
        const auto found = before.find (tid);
        const auto was = found != before.end() ? found->second : ThreadUse { after.name };
        cost.threads.push_back ({ after.name, after.cpuMs - was.cpuMs, after.wakeUps - was.wakeUps });
    }

    std::sort (cost.threads.begin(), cost.threads.end(), [] (const auto& a, const auto& b) { return a.cpuMs > b.cpuMs; });
    return cost;
}

juce::String describe (const Cost& cost)
{
    juce::StringArray parts;

    for (size_t i = 0; i < cost.threads.size() && i < 4; ++i)
        parts.add ("'" + cost.threads[i].name + "' " + juce::String (cost.threads[i].cpuMs, 1) + " ms, "
                   + juce::String (cost.threads[i].wakeUps) + " wake-ups");

    juce::int64 wakeUps = 0;

    for (const auto& thread : cost.threads)
        wakeUps += thread.wakeUps;

    return juce::String (cost.processMs, 1) + " ms (" + parts.joinIntoString ("; ") + "; " + juce::String (wakeUps)
           + " wake-ups in all)";
}
} // namespace

void runPlayingCostBench()
{
    constexpr int measuredMs = 10000;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.recordSeconds = 1.0;
    AppHarness h (config);
    const auto song = juce::File (LUMORA_MP3_FIXTURES).getChildFile ("long.mp3");
    h.show().addPaths (juce::StringArray (song.getFullPathName()));
    h.waitForSongs();
    AppHarness::pump (2000);

    row ("idle for 10 s, a set loaded, the main window open: the process's CPU (the threads that took most)",
         describe (costOver (measuredMs)), "0 ms but the device's own thread");

    auto& content = *h.app().getMainWindow()->mainContent;
    content.toggleStageView();
    h.show().play();
    AppHarness::waitUntil ([&] { return h.show().getState() == Playing; });
    AppHarness::pump (2000);

    row ("playing an MP3 for 10 s with the main window and the stage view open: the process's CPU",
         describe (costOver (measuredMs)), "<= 150 ms");
}
