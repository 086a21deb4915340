#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ui/TimeText.h"

// The times the main window's time line and the stage view show are the times heard: they follow
// the frames the virtual device has rendered (less the block it plays now and the device's output
// latency) within 100 ms across a song, read 0:00 once its last frame is heard, and stand still
// while it is paused, with no timer running.

namespace
{
constexpr int readoutBlock = 256;
constexpr double readoutRate = 44100.0;

struct Readouts
{
    explicit Readouts (AppHarness& harness) : h (harness)
    {
        content().toggleStageView();
    }

    MainContentComponent& content() { return *h.app().getMainWindow()->mainContent; }
    TimeReadout& line() { return content().rainbowPanel.timeReadout; }
    StageView& stage() { return content().getStageWindow()->getView(); }

    void refreshNow()
    {
        line().refresh();
        stage().refresh();
    }

    AppHarness& h;
};

// The texts a reading between `earliest` and `latest` seconds into the song may show.
::testing::AssertionResult showsBetween (const juce::String& text, double earliest, double latest,
                                         const std::function<juce::String (double)>& format)
{
    if (text == format (earliest) || text == format (latest))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "\"" << text << "\" for a song heard between " << earliest << " s and "
                                         << latest << " s (" << format (earliest) << " to " << format (latest) << ")";
}

struct LatencyCase
{
    const char* name;
    int latencyFrames;
};

void PrintTo (const LatencyCase& c, std::ostream* os)
{
    *os << c.name;
}

const LatencyCase latencyCases[] = { { "no-latency", 0 }, { "latency-100ms", 4410 } };

struct HeardTimes : ::testing::TestWithParam<LatencyCase>
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    Readouts views { h };
};
} // namespace

// Every tenth of a second of the song, the readings against the frames rendered.
TEST_P (HeardTimes, FollowTheFramesRenderedAcrossAWholeSong)
{
    const auto latency = GetParam().latencyFrames;
    const int length = 3 * 44100;
    const auto seconds = length / readoutRate;
    h.show().setPlaylistLoop (false);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, length), "8A", "Ana Ruiz", "Morning Light");
    h.show().getEngine().setOutputLatency (latency);
    h.audio().renderBlocks (2);
    const auto start = h.audio().getFramesRecorded();
    playAndConfirm (h);
    renderAndPump (h, latency / readoutBlock + 2); // until the song's first frame is heard

    while (h.audio().getFramesRecorded() - start + 20 * readoutBlock < length)
    {
        // The views read the show on their own tick: the test waits for the next one.
        // Each view against its own reading: the two need not have ticked together before.
        const auto stageBefore = views.stage().bar.getFraction(), lineBefore = views.line().bar.getFraction();
        h.audio().renderBlocks (17);
        ASSERT_TRUE (AppHarness::waitUntil (
            [&] {
                return views.stage().bar.getFraction() != stageBefore && views.line().bar.getFraction() != lineBefore;
            }));

        // Heard: the frame rendered less the device's latency, give or take the block it plays.
        const auto heard = (double) (h.audio().getFramesRecorded() - start - latency) / readoutRate;
        const auto earliest = juce::jmax (0.0, heard - 0.1), latest = juce::jmax (0.0, heard);
        const auto clock = [] (double t) { return TimeText::clock (t); };
        ASSERT_NEAR (h.show().getHeardSeconds(), heard, 0.1);
        EXPECT_TRUE (showsBetween (views.line().getText (TimeReadout::elapsed), earliest, latest, clock));
        EXPECT_TRUE (showsBetween (views.stage().getText (StageView::elapsed), earliest, latest, clock));
        EXPECT_TRUE (showsBetween (views.line().getText (TimeReadout::remaining), earliest, latest,
                                   [&] (double t) { return "-" + TimeText::countdown (seconds - t, false); }));
        EXPECT_TRUE (showsBetween (views.stage().getText (StageView::remaining), earliest, latest,
                                   [&] (double t) { return TimeText::countdown (seconds - t, true); }));
        EXPECT_NEAR (views.stage().bar.getFraction() * seconds, heard, 0.1);
        EXPECT_NEAR (views.line().bar.getFraction() * seconds, heard, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P (Device, HeardTimes, ::testing::ValuesIn (latencyCases),
                          [] (const ::testing::TestParamInfo<LatencyCase>& p)
                          { return juce::String (p.param.name).replaceCharacter ('-', '_').toStdString(); });

// Block by block around the end of a song the set goes on from: the countdown reads 0:00 once the
// device plays the song's last frame (the block after the one that holds it), never before.
TEST (HeardTimesAtTheEnd, RemainingReadsZeroWithinOneBlockOfTheRealEnd)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    Readouts views (h);
    const int length = 30000;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, length), "8A");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, length), "8B");
    h.audio().renderBlocks (2);
    const auto start = h.audio().getFramesRecorded();
    playAndConfirm (h);
    ASSERT_TRUE (h.show().getEngine().waitForReadAhead (4 * readoutBlock, 5000));

    juce::int64 zeroAt = -1;

    while (zeroAt < 0 && h.audio().getFramesRecorded() < start + length + 4 * readoutBlock)
    {
        h.audio().renderBlocks (1);
        views.refreshNow();

        if (views.stage().getText (StageView::remaining) == "0:00.0")
        {
            zeroAt = h.audio().getFramesRecorded();
            EXPECT_EQ (views.line().getText (TimeReadout::remaining), "-0:00");
        }
        else
        {
            EXPECT_NE (views.line().getText (TimeReadout::remaining), "-0:00") << "at " << h.audio().getFramesRecorded();
        }
    }

    ASSERT_GT (zeroAt, 0) << "never read 0:00";
    const auto end = start + length;
    EXPECT_GT (zeroAt, end) << "0:00 before the last frame was rendered";
    EXPECT_LE (zeroAt, end + 2 * readoutBlock) << "0:00 more than a block after the last frame was heard";
}

// Paused, the readings stand still however many blocks the device renders, and neither view runs a
// timer.
TEST (HeardTimesWhilePaused, StandStillAndNoTimerRuns)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    Readouts views (h);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3 * 44100), "8A");
    playAndConfirm (h);
    renderAndPump (h, 60);
    h.show().pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.show().getState() == Paused; }));
    renderAndPump (h, 4);
    AppHarness::pump (3 * ShowTicker::tickMs);

    const auto heard = h.show().getHeardFrame();
    const auto elapsed = views.stage().getText (StageView::elapsed);
    const auto remaining = views.stage().getText (StageView::remaining);
    const auto line = views.line().getText (TimeReadout::remaining);
    EXPECT_GT (heard, 50 * readoutBlock);
    EXPECT_FALSE (views.stage().isTicking());
    EXPECT_FALSE (views.line().isTicking());

    renderAndPump (h, 100);
    AppHarness::pump (3 * ShowTicker::tickMs);

    EXPECT_EQ (h.show().getHeardFrame(), heard);
    EXPECT_EQ (views.stage().getText (StageView::elapsed), elapsed);
    EXPECT_EQ (views.stage().getText (StageView::remaining), remaining);
    EXPECT_EQ (views.line().getText (TimeReadout::remaining), line);
    EXPECT_EQ (views.stage().getText (StageView::transport), "PAUSED");
    EXPECT_FALSE (views.stage().isTicking());
    EXPECT_FALSE (views.line().isTicking());
}
