// Figures of the band view: how long a state message takes from the message thread to a client
// on the loopback (one client, and each of 20), the processor time of the server's threads
// (the server's one thread) with 20 clients while a song plays, and the memory the
// running server with its 20 clients adds.

#include <mutex>

#include "BenchTable.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"
#include "harness/WebSocketClient.h"

namespace
{
// Processor time (ms) of this process's threads whose name `counts`, from the scheduler's own
// nanosecond count (the tick counts of /proc's stat round each thread's little down to nothing).
double threadsCpuMs (const std::function<bool (const juce::String&)>& counts)
{
    double ns = 0.0;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (counts (task.getChildFile ("comm").loadFileAsString().trim()))
            ns += task.getChildFile ("schedstat")
                      .loadFileAsString()
                      .upToFirstOccurrenceOf (" ", false, false)
                      .getDoubleValue();

    return ns / 1.0e6;
}

bool isServerThread (const juce::String& name)
{
    return name == "web server";
}

double residentMb()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmRSS:", false, false).trim().getDoubleValue() / 1024.0;
}

// Milliseconds from the publishing of each of `pushes` states to their arrival at every client.
std::vector<double> pushTimes (AppHarness& h, int clientCount, int pushes)
{
    std::mutex lock;
    std::map<int, double> sentAt;
    std::vector<double> times;
    std::vector<std::unique_ptr<WebSocketClient>> clients;
    const auto port = h.app().getBandView().getServer().getPort();

    for (int i = 0; i < clientCount; ++i)
        clients.push_back (std::make_unique<WebSocketClient> (port,
                                                              [&] (const juce::String& text)
                                                              {
                                                                  const auto now =
                                                                      juce::Time::getMillisecondCounterHiRes();
                                                                  const auto n = juce::JSON::parse (text)["n"];

                                                                  if (!n.isInt())
                                                                      return;

                                                                  const std::lock_guard<std::mutex> held (lock);
                                                                  times.push_back (now - sentAt[(int) n]);
                                                              }));

    AppHarness::pump (300);

    for (int n = 0; n < pushes; ++n)
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            sentAt[n] = juce::Time::getMillisecondCounterHiRes();
        }
        h.app().getBandView().getServer().publishState ("{\"type\":\"state\",\"n\":" + juce::String (n) + "}");
        AppHarness::pump (10);
    }

    AppHarness::pump (300);
    WebSocketClient::closeAll (clients);
    const std::lock_guard<std::mutex> held (lock);
    return times;
}
} // namespace

void runWebBench()
{
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    AppHarness h (config, false);
    h.initialise();
    const auto before = residentMb();
    h.app().getBandView().apply ({true, "127.0.0.1", 0, {}});

    for (int t = 1; t <= 20; ++t)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100 * 20));

    AppHarness::pump (500);

    for (const auto clients : {1, 20})
    {
        const auto times = pushTimes (h, clients, 500);
        const auto what = "band view: state push, message thread to a client on the loopback (" +
                          juce::String (clients) + (clients == 1 ? " client" : " clients") + ")";

        if (times.empty())
        {
            row (what.toRawUTF8(), "nothing arrived", "");
            continue;
        }

        row ((what + ", median / 99th percentile").toRawUTF8(),
             juce::String (percentile (times, 0.5), 2) + " / " + juce::String (percentile (times, 0.99), 2) + " ms",
             "median <= 5 ms");
    }

    std::vector<std::unique_ptr<WebSocketClient>> clients;

    for (int i = 0; i < 20; ++i)
        clients.push_back (std::make_unique<WebSocketClient> (h.app().getBandView().getServer().getPort()));

    h.show().play();
    AppHarness::pump (1000);
    const auto cpuFrom = threadsCpuMs (isServerThread);
    const auto wallFrom = juce::Time::getMillisecondCounterHiRes();
    AppHarness::pump (10000);
    const auto cpuMs = threadsCpuMs (isServerThread) - cpuFrom;
    const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wallFrom;
    row ("band view: server threads' processor time with 20 clients while a song plays (10 s)",
         juce::String (100.0 * cpuMs / wallMs, 2) + " % of a core", "< 2 %");
    row ("band view: resident memory of the player with the server and 20 test clients, over the player without",
         juce::String (residentMb() - before, 1) + " MB", "");
    WebSocketClient::closeAll (clients);
}
