// Figures of the stage view in a window of 1920 x 1080: what it costs the message thread while a
// song plays (with the view open, less the same time with it closed), and that an idle view
// neither repaints nor wakes.

#include <time.h>

#include "BenchTable.h"
#include "MessageLoop.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"
#include "ui/MainContentComponent.h"

namespace
{
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// Message thread CPU time over `ms` of the message loop.
double cpuWhilePumping (int ms)
{
    const auto before = threadCpuMs();
    runMessageLoopFor (ms);
    return threadCpuMs() - before;
}
} // namespace

void runStageViewBench()
{
    constexpr int measuredMs = 10000;
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.recordSeconds = 40.0;
    AppHarness h (config);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 22 * 44100), "8A", "Ana Ruiz", "Morning Light");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 22 * 44100), "11B", "Mira Sol", "Long Road Home");

    auto& content = *h.app().getMainWindow()->mainContent;
    content.toggleStageView();
    auto* stage = content.getStageWindow();
    stage->setBounds (0, 0, 1920, 1080);
    AppHarness::pump (1000);

    const auto idlePaints = stage->getView().getPaintCount();
    const auto idleCpu = cpuWhilePumping (measuredMs);
    const auto idleRepaints = stage->getView().getPaintCount() - idlePaints;

    h.show().play();
    AppHarness::waitUntil ([&] { return h.show().getState() == Playing; });
    AppHarness::pump (500);
    const auto playingPaints = stage->getView().getPaintCount();
    const auto withView = cpuWhilePumping (measuredMs);
    const auto paintsPerSecond = (stage->getView().getPaintCount() - playingPaints) * 1000.0 / measuredMs;

    content.toggleStageView();
    AppHarness::pump (500);
    const auto withoutView = cpuWhilePumping (measuredMs);
    const auto share = juce::jmax (0.0, withView - withoutView) / measuredMs * 100.0;

    row ("stage view at 1920 x 1080 while playing: message thread CPU (open less closed), paints per second",
         juce::String (share, 2) + " % of a core, " + juce::String (paintsPerSecond, 1) + " paints/s", "< 1 % of a core");
    row ("stage view idle for 10 s: repaints, message thread CPU",
         juce::String (idleRepaints) + " repaints, " + juce::String (idleCpu, 1) + " ms", "0 repaints");
}
