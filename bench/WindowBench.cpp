// Figures of the window, in the process: a paint of the whole window content with 1,000 rows
// in the set list (time per frame), and scrolling that list, which must neither lay the rows
// out again nor write any trace.

#include <algorithm>
#include <vector>

#include "BenchTable.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"
#include "ui/MainContentComponent.h"

void runWindowBench()
{
    TestAudioFiles::Folder folder;
    const auto file = TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 4410);
    AppHarness h;
    auto& app = h.show();

    for (int i = 0; i < 1000; ++i)
        h.addTrack (file, "8A", "Artist " + juce::String (i), "A Title Of Some Length " + juce::String (i));

    auto& content = *h.app().getMainWindow()->mainContent;
    auto& panel = content.rainbowPanel.playlistPanel;
    panel.playlistRoll->layoutTracks();

    juce::Image frame (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
    const auto paintOnce = [&]
    {
        juce::Graphics g (frame);
        content.paintEntireComponent (g, false);
    };

    paintOnce();
    std::vector<double> times;

    for (int i = 0; i < 50; ++i)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        paintOnce();
        times.push_back (juce::Time::getMillisecondCounterHiRes() - started);
    }

    // Scrolling through the whole list, one row at a time, painting every position.
    h.clearTrace();
    std::vector<double> scrollTimes;
    const auto maxY = panel.playlistRoll->getHeight() - panel.viewport.getViewHeight();

    for (int y = 0; y <= maxY; y += 30)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        panel.viewport.setViewPosition (0, y);
        paintOnce();
        scrollTimes.push_back (juce::Time::getMillisecondCounterHiRes() - started);
    }

    const auto linesWhileScrolling = h.traceLines().size();

    row ("paint of the whole window, 1,000 rows (median / 95th percentile)",
         juce::String (percentile (times, 0.5), 2) + " / " + juce::String (percentile (times, 0.95), 2) + " ms",
         "< 16 ms (one 60 Hz frame)");
    row ("scroll one row and paint, 1,000 rows (median)", juce::String (percentile (scrollTimes, 0.5), 2) + " ms", "< 16 ms");
    row (("layouts and trace lines while scrolling through " + juce::String ((int) scrollTimes.size()) + " positions").toRawUTF8(),
         juce::String ((int) linesWhileScrolling), "0");
}
