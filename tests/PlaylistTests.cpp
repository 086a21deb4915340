#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "ui/MainContentComponent.h"

namespace
{
// A set list of named rows (the key text doubles as the name), laid out in the real window.
struct SetListView : ::testing::Test
{
    void add (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto name = juce::String::charToString ((juce::juce_wchar) ('A' + app.tracks.size()));
            h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (name + ".wav"), app.tracks.size() % 6 + 1, 44100), name);
        }

        roll().layoutTracks();
    }

    PlaylistPanel& panel() { return h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel; }
    PlaylistRoll& roll() { return *panel().playlistRoll; }

    juce::Array<SongRecord*> rows()
    {
        juce::Array<SongRecord*> r;
        for (auto* t : app.tracks)
            r.add (t);
        return r;
    }

    std::string order()
    {
        std::string s;
        for (auto* t : app.tracks)
            s += t->getKey().toStdString();
        return s;
    }

    // A press on the row, then its drop on the roll at (x, y).
    void drop (int dragged, int y, int x = 57)
    {
        auto* row = app.tracks[dragged];
        app.trackClicked (row);
        app.beginDrag (row);
        roll().itemDropped ({ juce::var ("reorder track"), rowView (h, dragged), { x, y } });
    }

    // Back to the rows A, B, C ... in order, the first one current.
    void reset (int count)
    {
        deleteAllRows (h);
        add (count);
    }

    void select (int index)
    {
        app.trackClicked (app.tracks[index]);
    }

    TestAudioFiles::Folder folder;
    AppHarness h;
    Show& app = h.show();
};

int countPrefix (const std::vector<std::string>& lines, const std::string& prefix)
{
    return (int) std::count_if (lines.begin(), lines.end(), [&] (const std::string& l) { return l.rfind (prefix, 0) == 0; });
}
} // namespace

// The dragged track ends at the index of the row it was dropped on, moving up or down.
TEST_F (SetListView, DropMovesTheDraggedTrackToTheRowUnderThePoint)
{
    struct Case { int dragged; int y; const char* result; int current; };
    const Case cases[] = {
        { 0, 60, "BCAD", 2 }, { 0, 89, "BCAD", 2 },  // A onto row 2
        { 3, 30, "ADBC", 1 }, { 3, 59, "ADBC", 1 },  // D onto row 1
        { 1, 45, "ABCD", 1 },                         // B onto its own row
        { 1, 119, "ACDB", 3 },                        // B onto the last row
        { 2, 29, "CABD", 0 }, { 2, 30, "ACBD", 1 },  // the boundary: 29 is row 0, 30 row 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.dragged) + " at y " + juce::String (c.y));
        reset (4);
        app.trackClicked (app.tracks[c.dragged]);
        app.beginDrag (app.tracks[c.dragged]);
        h.clearTrace();

        roll().itemDropped ({ juce::var ("reorder track"), rowView (h, c.dragged), { 57, c.y } });

        EXPECT_EQ (order(), c.result);
        EXPECT_EQ (app.currentIndex, c.current);
        EXPECT_FALSE (app.trackChangeRequested);  // a drag reorders, it does not cue
        const auto lines = h.traceLines();
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.front(), "item dropped57, " + std::to_string (c.y));
        EXPECT_EQ (countPrefix (lines, "Key: "), 4);  // laid out again, even when nothing moved

        for (int i = 0; i < app.tracks.size(); ++i)
        {
            EXPECT_EQ (rowView (h, i)->evenRow, i % 2 == 0);
            EXPECT_EQ (rowView (h, i)->getY(), 30 * i);
            EXPECT_EQ (rowView (h, i)->getKey(), app.tracks[i]->getKey());
        }
    }
}

// A drop whose dragged row was deleted during the drag moves nothing (not the first track).
TEST_F (SetListView, DropOfATrackNoLongerInTheListChangesNothing)
{
    add (4);
    select (1);
    app.beginDrag (app.tracks[1]);
    roll().deleteSelectedTracks();
    EXPECT_EQ (app.draggedTrack, nullptr);  // the deletion forgets the dragged row
    EXPECT_EQ (order(), "ACD");
    const auto current = app.currentIndex;
    h.clearTrace();

    roll().itemDropped ({ juce::var ("reorder track"), nullptr, { 10, 75 } });

    EXPECT_EQ (order(), "ACD");
    EXPECT_EQ (app.currentIndex, current);
    EXPECT_EQ (h.traceLines(), std::vector<std::string> { "item dropped10, 75" });

    // A row that never was in the list is no different.
    SongRecord stranger ("x", "y", "Z", "/z.wav");
    TrackItem strangerRow (stranger);
    app.beginDrag (&stranger);
    EXPECT_EQ (app.draggedTrack, nullptr);
    roll().itemDropped ({ juce::var ("reorder track"), &strangerRow, { 10, 5 } });
    EXPECT_EQ (order(), "ACD");
    EXPECT_EQ (app.currentIndex, current);
}

TEST_F (SetListView, DeletionSelectsTheFollowingOrTheNewLastTrack)
{
    add (4);
    select (1);
    h.clearTrace();
    roll().deleteSelectedTracks();
    EXPECT_EQ (order(), "ACD");
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_TRUE (rowView (h, 1)->selected);
    EXPECT_FALSE (rowView (h, 0)->selected);
    // The roll shrinks, so its resized() lays the rows out once more inside the layout.
    EXPECT_EQ (countPrefix (h.traceLines(), "Key: "), 2 * 3);
    EXPECT_EQ (h.countTrace ("PlaylistRoll resized()"), 1);
    EXPECT_EQ (roll().getHeight(), 90);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (rowView (h, i)->evenRow, i % 2 == 0);

    select (2);
    roll().deleteSelectedTracks();
    EXPECT_EQ (order(), "AC");
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_TRUE (rowView (h, 1)->selected);

    select (0);
    roll().deleteSelectedTracks();
    select (0);
    roll().deleteSelectedTracks();
    EXPECT_EQ (order(), "");
    EXPECT_EQ (app.currentIndex, -1);
    EXPECT_EQ (roll().getHeight(), 0);

    // Nothing left to select: nothing deleted, no layout.
    h.clearTrace();
    roll().deleteSelectedTracks();
    EXPECT_TRUE (h.traceLines().empty());
}

// Only deleting the playing song stops the show, wherever the song has moved; deletions
// before it shift its index.
TEST_F (SetListView, DeletingStopsPlaybackOnlyForThePlayingSong)
{
    add (4);
    select (1);
    playAndConfirm (h);
    ASSERT_EQ (app.playingIndex, 1);

    drop (1, 95);  // B to the end: A C D B
    EXPECT_EQ (app.playingIndex, 3);

    select (1);  // C now stands at the old playing position
    roll().deleteSelectedTracks();
    AppHarness::pump (50);
    EXPECT_EQ (app.getState(), Playing);
    EXPECT_EQ (order(), "ADB");
    EXPECT_EQ (app.playingIndex, 2);

    select (0);  // a track before it
    roll().deleteSelectedTracks();
    EXPECT_EQ (app.playingIndex, 1);
    EXPECT_EQ (app.getState(), Playing);

    select (1);  // B itself
    roll().deleteSelectedTracks();
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Stopped; }));
    EXPECT_EQ (order(), "D");
    EXPECT_EQ (app.playingIndex, -1);
}

// The Stopping request the deletion makes while the song is paused settles at once.
TEST_F (SetListView, DeletingThePausedSongSettlesStoppedAtOnce)
{
    add (3);
    playAndConfirm (h);
    app.pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));

    select (0);
    roll().deleteSelectedTracks();

    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_FALSE (app.getKeySender().isThreadRunning());
    playAndConfirm (h);  // the transport is not stuck: the new current song plays
    EXPECT_EQ (app.playingIndex, 0);
}

// The view follows the current track: however far away the musician scrolled, the whole row
// comes into view, and no further than that.
TEST_F (SetListView, ScrollToTrackBringsTheWholeRowIntoView)
{
    add (20);
    auto& viewport = panel().viewport;
    ASSERT_EQ (viewport.getViewHeight(), 417);

    struct Case { int index; int expectedTop; };
    const Case cases[] = {
        { 0, 0 },     // above the view: becomes the top row
        { 1, 30 },    // at the view's top
        { 5, 3 },     // inside
        { 13, 3 },    // bottom edge exactly on the view's bottom edge
        { 14, 33 },   // top edge on the view's bottom edge: scrolled until it shows whole
        { 15, 63 },   // below
        { 19, 183 },  // far below: all the way
        { 20, 3 },    // outside the list: nothing
        { -1, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        viewport.setViewPosition (0, c.index == 1 ? 30 : 3);
        panel().scrollToTrack (c.index);
        EXPECT_EQ (viewport.getViewPositionY(), c.expectedTop);
        EXPECT_EQ (viewport.getViewPositionX(), 0);
    }

    // The commands scroll through the application.
    viewport.setViewPosition (0, 0);
    select (14);
    app.nextTrack();
    EXPECT_EQ (viewport.getViewPositionY(), 63);
}

TEST (PlaylistRoll, StartUpLaysOutTheEmptyRollTwice)
{
    AppHarness fresh;
    const auto lines = fresh.traceLines();
    EXPECT_EQ (std::count (lines.begin(), lines.end(), "PlaylistRoll resized()"), 2);
    auto& p = fresh.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    EXPECT_EQ (p.playlistRoll->getBounds(), juce::Rectangle<int> (0, 0, 488, 0));
}

TEST_F (SetListView, PanelLayoutAndColours)
{
    auto& p = panel();
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (40, 150, 500, 500));
    EXPECT_EQ (p.songSelectButton.getBounds(), juce::Rectangle<int> (10, 10, 130, 40));
    EXPECT_EQ (p.songSelectButton.getButtonText(), "SONG SELECT");
    EXPECT_EQ (p.loopButton->getBounds(), juce::Rectangle<int> (412, 10, 50, 50));
    EXPECT_EQ (p.loopButton->getName(), "loopButton");
    EXPECT_EQ (p.viewport.getBounds(), juce::Rectangle<int> (3, 70, 497, 417));

    // With few rows the blue panel shows below the last one; corners stay see-through.
    add (2);
    juce::Image image (juce::Image::ARGB, 500, 500, true);
    {
        juce::Graphics g (image);
        p.paintEntireComponent (g, false);
    }
    EXPECT_EQ (image.getPixelAt (250, 300), juce::Colours::deepskyblue);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (120, 70 + 15), juce::Colours::navy);  // row 0, selected
    EXPECT_EQ (image.getPixelAt (120, 70 + 45), juce::Colours::deepskyblue);  // row 1, odd
}

// The loop button flips the application's playlist loop and its own picture; its see-through
// corners do not answer.
TEST_F (SetListView, LoopButtonTogglesThePlaylistLoop)
{
    AppHarness::pump (100);
    auto& p = panel();
    WindowInput input (*h.app().getMainWindow());
    EXPECT_EQ (p.loopButton->getNormalImage(), p.loopOnImage);
    EXPECT_TRUE (app.isPlaylistLoopOn());

    input.click (*p.loopButton, { 2, 2 });
    EXPECT_TRUE (app.isPlaylistLoopOn());

    input.click (*p.loopButton, { 25, 25 });
    EXPECT_FALSE (app.isPlaylistLoopOn());
    EXPECT_FALSE (p.loopEnabled);
    EXPECT_EQ (p.loopButton->getNormalImage(), p.loopOffImage);
    EXPECT_EQ (p.loopButton->getOverImage(), p.loopOffImage);

    input.click (*p.loopButton, { 25, 25 });
    EXPECT_TRUE (app.isPlaylistLoopOn());
    EXPECT_EQ (p.loopButton->getNormalImage(), p.loopOnImage);
}

// A press on a row and a drag onto another row, through the window's own event routes.
TEST_F (SetListView, DraggingARowOntoAnotherReordersTheList)
{
    add (4);
    AppHarness::pump (100);
    WindowInput input (*h.app().getMainWindow());
    auto& r = roll();

    // A click that slips by a few pixels, even across a row edge, selects and cues: no reorder.
    input.press (r, { 100, 28 });
    input.drag (r, { 101, 31 });
    input.drag (r, { 102, 32 });
    input.release (r, { 102, 32 });
    AppHarness::pump (50);
    EXPECT_EQ (order(), "ABCD");
    EXPECT_EQ (app.currentIndex, 0);
    EXPECT_TRUE (app.trackChangeRequested);

    input.press (r, { 100, 15 });
    EXPECT_EQ (app.currentIndex, 0);
    for (int y = 20; y <= 75; y += 5)
        input.drag (r, { 100, y });
    input.release (r, { 100, 75 });
    AppHarness::pump (50);

    EXPECT_EQ (order(), "BCAD");
    EXPECT_EQ (app.currentIndex, 2);
    EXPECT_TRUE (rowView (h, 2)->selected);
}

// Backspace after a click on a row deletes that row, whichever component holds the focus.
TEST_F (SetListView, BackspaceAfterAClickOnARowDeletesIt)
{
    add (3);
    AppHarness::pump (200);
    WindowInput input (*h.app().getMainWindow());

    input.click (roll(), { 100, 45 });
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_TRUE (input.key (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (order(), "AC");

    // Even when the window itself holds the focus.
    h.app().getMainWindow()->grabKeyboardFocus();
    select (0);
    EXPECT_TRUE (input.key (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (order(), "C");
}
