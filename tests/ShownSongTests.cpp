#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/TaggedFiles.h"
#include "model/SettingsLine.h"

// The time line and the stage view put the shown song's own time under its own title in every
// state: stopped on a row (its length, nothing heard), stopped after a song that stops the set
// (the next song's length), paused and playing (the loaded song as it is heard).

namespace
{
struct ShownSongViews : ::testing::Test
{
    ShownSongViews()
    {
        const std::pair<const char*, double> songs[] = {{"First Light", 4.0}, {"Short Song", 2.0}, {"Third Song", 6.0}};
        juce::Array<juce::File> files;

        for (const auto& [title, seconds] : songs)
            files.add (TaggedFiles::write (folder.file (juce::String (title) + ".wav"), TaggedFiles::Kind::wavInfo,
                                           {title, "Ana Ruiz", "8A"}, seconds));

        h.show().addFiles (files);
        EXPECT_TRUE (h.waitForSongs());
        content().toggleStageView();
    }

    MainContentComponent& content() { return *h.app().getMainWindow()->mainContent; }
    TimeReadout& line() { return content().rainbowPanel.timeReadout; }
    StageView& stage() { return content().getStageWindow()->getView(); }

    // What both views show now: the title, elapsed, remaining and the set's rest, one string.
    std::string shown()
    {
        const auto title = stage().getText (StageView::title);
        const auto lineTimes = line().getText (TimeReadout::elapsed) + " " + line().getText (TimeReadout::remaining) +
                               " " + line().getText (TimeReadout::setLeft);
        const auto stageTimes = stage().getText (StageView::elapsed) + " " + stage().getText (StageView::remaining);
        return (title + " | " + lineTimes + " | " + stageTimes).toStdString();
    }

    // The views read the show on their own: waits for them to show `expected`.
    ::testing::AssertionResult shows (const std::string& expected)
    {
        if (AppHarness::waitUntil ([&] { return shown() == expected; }, (int) timeLimitMs (3000)))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "shows \"" << shown() << "\", expected \"" << expected << "\"";
    }

    void setSong (int index, const char* line)
    {
        juce::StringArray problems;
        h.show().setSongSettings (index, SettingsLine::parseSong (line, problems));
        EXPECT_TRUE (problems.isEmpty());
    }

    void renderSeconds (double seconds) { renderAndPump (h, (int) std::ceil (seconds * 44100.0 / 256.0)); }

    TestAudioFiles::Folder folder;
    AppHarness h;
};
} // namespace

TEST_F (ShownSongViews, EachStateShowsTheShownSongsOwnTimeUnderItsTitle)
{
    // Stopped before the first play: the current row's own length, and the whole set.
    EXPECT_TRUE (shows ("First Light | 0:00 -0:04 set 0:12 | 0:00 0:04.0"));
    EXPECT_EQ (stage().getText (StageView::setLeft), "set 0:12  +2 songs");

    // A wait the set plays between two songs counts in the set's rest; with the loop off the set
    // stops after every song and plays no wait.
    setSong (1, "after=wait 2.5");
    EXPECT_TRUE (shows ("First Light | 0:00 -0:04 set 0:15 | 0:00 0:04.0"));
    h.show().setPlaylistLoop (false);
    EXPECT_TRUE (shows ("First Light | 0:00 -0:04 set 0:12 | 0:00 0:04.0"));
    h.show().setPlaylistLoop (true);
    setSong (1, "");

    // Playing, then paused: the loaded song as heard, some 1.45 s in (the stage view counts the
    // last 10 s in tenths).
    playAndConfirm (h);
    renderSeconds (1.45);
    EXPECT_TRUE (shows ("First Light | 0:01 -0:03 set 0:11 | 0:01 0:02.6"));
    // Paused through the transport the show hands out: the views hear of it as of the show's own pause.
    h.show().getTransport().pause();
    EXPECT_TRUE (shows ("First Light | 0:01 -0:03 set 0:11 | 0:01 0:02.6"));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage().getText (StageView::transport) == "PAUSED"; }));

    // Paused with another row cued: the paused song is still the one shown.
    h.show().cue (2);
    EXPECT_TRUE (shows ("First Light | 0:01 -0:03 set 0:11 | 0:01 0:02.6"));

    // Stopped on a cued row that is not loaded: that row's own length, nothing heard.
    h.show().returnToStart();
    ASSERT_EQ (h.show().getState(), Stopped);
    h.show().cue (2);
    EXPECT_TRUE (shows ("Third Song | 0:00 -0:06 set 0:06 | 0:00 0:06.0"));
    EXPECT_EQ (stage().getText (StageView::setLeft), "set 0:06  last song");
    h.show().cue (1);
    EXPECT_TRUE (shows ("Short Song | 0:00 -0:02 set 0:08 | 0:00 0:02.0"));

    // A song whose setting stops the set after it: once it has ended, the next song is shown with
    // its own length, not the ended song's time.
    setSong (0, "after=stop");
    h.show().cue (0);
    playAndConfirm (h);
    renderSeconds (4.5);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return h.show().getState() == Stopped; }));
    EXPECT_EQ (h.show().currentIndex, 1);
    EXPECT_TRUE (shows ("Short Song | 0:00 -0:02 set 0:08 | 0:00 0:02.0"));
}

// A stage view opened while a song plays follows it from that moment, with no change of the show
// to start it.
TEST_F (ShownSongViews, AStageViewOpenedWhileASongPlaysMovesAtOnce)
{
    content().toggleStageView();
    playAndConfirm (h);
    renderSeconds (0.45);
    content().toggleStageView();
    ASSERT_NE (content().getStageWindow(), nullptr);
    EXPECT_TRUE (stage().isTicking());
    EXPECT_EQ (stage().getText (StageView::elapsed), "0:00");

    renderSeconds (1.0);
    EXPECT_TRUE (shows ("First Light | 0:01 -0:03 set 0:11 | 0:01 0:02.6"));
}
