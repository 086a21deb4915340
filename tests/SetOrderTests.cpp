#include <gtest/gtest.h>

#include "TestHelpers.h"

namespace
{
// A stretch of output that carries one song's samples in order.
struct SongRun
{
    int track;
    int first, last;
};

// The songs the output carried, in order, as read from the marked samples. Fades and other
// scaled samples decode to nothing continuous and are left out.
std::vector<SongRun> songsHeard (Harness& h, juce::int64 from = 0)
{
    const auto left = h.audio().getChannel (0, from);
    std::vector<SongRun> runs;

    for (const auto sample : left)
    {
        const auto mark = TestAudioFiles::decode (sample);

        if (mark.track == 0)
            continue;

        if (! runs.empty() && runs.back().track == mark.track && runs.back().last + 1 == mark.frame)
            runs.back().last = mark.frame;
        else
            runs.push_back ({ mark.track, mark.frame, mark.frame });
    }

    runs.erase (std::remove_if (runs.begin(), runs.end(), [] (const SongRun& r) { return r.last - r.first < 64; }), runs.end());
    return runs;
}

std::string describe (const std::vector<SongRun>& runs)
{
    std::string s;
    for (const auto& r : runs)
        s += std::string (1, (char) ('A' + r.track - 1)) + "[" + std::to_string (r.first) + ".." + std::to_string (r.last) + "] ";
    return s;
}

// 0.2 s; in instrumented builds, where the message thread takes far longer over each step, 2 s.
const int songFrames = timingIsMeasured() ? 8820 : 88200;

// The set A B C ... K on a device that renders on its own real-time thread; A is track 1.
struct SetOrder : ::testing::Test
{
    SetOrder() : h (realTime())
    {
        for (int i = 0; i < 11; ++i)
        {
            const auto name = juce::String::charToString ((juce::juce_wchar) ('A' + i));
            h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (name + ".wav"), i + 1, songFrames), name);
        }
    }

    static VirtualAudioBackend::Config realTime()
    {
        VirtualAudioBackend::Config c;
        c.pace = VirtualAudioBackend::Pace::realTime;
        return c;
    }

    SongRecord* row (char name) { return app.tracks[name - 'A']; }
    int index (char name) const
    {
        for (int i = 0; i < app.tracks.size(); ++i)
            if (app.tracks[i]->getKey() == juce::String::charToString ((juce::juce_wchar) name))
                return i;
        return -1;
    }

    void click (char name) { app.trackClicked (app.tracks[index (name)]); }
    void deleteRow (char name)
    {
        click (name);
        app.deleteSelectedTracks();
    }

    // Waits until F has been heard for a while from `from` on. The engine's read position is no
    // sign of that: until the device reaches F it still tells the position of the song before.
    bool waitUntilFIsHeard (juce::int64 from)
    {
        return Harness::waitUntil ([&] {
            const auto heard = songsHeard (h, from);
            return ! heard.empty() && heard.front().track == 6 && heard.front().last >= 1000;
        }, static_cast<int> (timeLimitMs (3000)));
    }

    // Starts F from the stopped set and returns the frame at which the output was when it did.
    juce::int64 playF()
    {
        click ('F');
        const auto from = h.audio().getFramesRecorded();
        playAndConfirm (h);
        return from;
    }

    // Waits until `runs` songs have been heard from `from` on and the last has played a while.
    std::vector<SongRun> waitForSongs (juce::int64 from, size_t runs)
    {
        std::vector<SongRun> heard;
        Harness::waitUntil ([&] {
            heard = songsHeard (h, from);
            return heard.size() >= runs && heard.back().last >= 2000;
        }, (int) timeLimitMs (6000));
        return heard;
    }

    TestAudioFiles::Folder folder;
    ShowHarness h;
    Show& app = h.show();
};
} // namespace

// While F plays the musician does something; the song that follows F is the one the list shows
// to follow it, sample-exact from its first frame, and F itself is heard to its last.
TEST_F (SetOrder, TheSongThatFollowsIsTheOneTheListShows)
{
    struct Case
    {
        const char* what;
        std::function<void (SetOrder&)> action;
        char follows;
    };

    const Case cases[] = {
        { "nothing", [] (SetOrder&) {}, 'G' },
        { "clicks H", [] (SetOrder& t) { t.click ('H'); }, 'H' },
        { "drags H onto G's row", [] (SetOrder& t) {
              t.click ('H');
              t.app.beginDrag (t.row ('H'));
              t.app.dropDragged (t.index ('G'));
          }, 'H' },
        { "clicks H, then deletes it", [] (SetOrder& t) { t.deleteRow ('H'); }, 'G' },
        { "deletes C", [] (SetOrder& t) { t.deleteRow ('C'); }, 'G' },
        { "deletes G", [] (SetOrder& t) { t.deleteRow ('G'); }, 'H' },
        { "clicks B, then K, then H", [] (SetOrder& t) { t.click ('B'); t.click ('K'); t.click ('H'); }, 'H' },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::testing::Test::RecordProperty ("case", c.what);
        // Each case starts from the whole set, stopped.
        deleteAllRows (h);
        h.audio().clearRecording();
        for (int i = 0; i < 11; ++i)
        {
            const auto name = juce::String::charToString ((juce::juce_wchar) ('A' + i));
            h.addTrack (folder.file (name + ".wav"), name);
        }

        const auto from = playF();
        c.action (*this);
        const auto heard = waitForSongs (from, 2);

        ASSERT_GE (heard.size(), 2u) << describe (heard);
        EXPECT_EQ (heard[0].track, 6) << describe (heard);
        EXPECT_EQ (heard[0].first, 0) << describe (heard);
        EXPECT_EQ (heard[0].last, songFrames - 1) << describe (heard);
        EXPECT_EQ (heard[1].track, c.follows - 'A' + 1) << describe (heard);
        EXPECT_EQ (heard[1].first, 0) << describe (heard);
        // The list learns of the join on the message thread, which a loaded machine can keep
        // busy for longer than the output took to carry the song's first frames.
        Harness::waitUntil ([&] { return app.playingIndex == index (c.follows); }, (int) timeLimitMs (1000));
        EXPECT_EQ (app.playingIndex, index (c.follows));
        app.pause();
        Harness::waitUntil ([&] { return app.getState() == Paused; });
    }
}

// A song started now by next, or by play on a clicked row, is followed by the song after it.
TEST_F (SetOrder, ASongStartedNowIsFollowedByTheOneAfterIt)
{
    struct Case { const char* what; std::function<void (SetOrder&)> action; char starts, follows; };
    const Case cases[] = {
        { "presses next", [] (SetOrder& t) { t.app.nextTrack(); }, 'G', 'H' },
        { "clicks H, presses play", [] (SetOrder& t) { t.click ('H'); t.app.play(); }, 'H', 'I' },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        h.audio().clearRecording();
        const auto from = playF();
        ASSERT_TRUE (waitUntilFIsHeard (from));
        c.action (*this);
        const auto heard = waitForSongs (from, 3);

        ASSERT_GE (heard.size(), 3u) << describe (heard);
        EXPECT_EQ (heard[0].track, 6) << describe (heard);
        EXPECT_EQ (heard[1].track, c.starts - 'A' + 1) << describe (heard);
        EXPECT_EQ (heard[1].first, 0) << describe (heard);
        EXPECT_EQ (heard[1].last, songFrames - 1) << describe (heard);
        EXPECT_EQ (heard[2].track, c.follows - 'A' + 1) << describe (heard);
        EXPECT_EQ (heard[2].first, 0) << describe (heard);
        app.pause();
        Harness::waitUntil ([&] { return app.getState() == Paused; });
    }
}

// Deleting the playing row stops the set; nothing else is heard.
TEST_F (SetOrder, DeletingThePlayingRowStopsTheSet)
{
    const auto from = playF();
    // F is heard first: "playing" is the message thread's word, the device may not have reached it.
    ASSERT_TRUE (waitUntilFIsHeard (from));
    deleteRow ('F');
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Stopped; }));
    Harness::pump (400);

    const auto heard = songsHeard (h, from);
    ASSERT_EQ (heard.size(), 1u) << describe (heard);
    EXPECT_EQ (heard[0].track, 6);
    EXPECT_EQ (app.playingIndex, -1);
    EXPECT_FALSE (app.getKeySender().isThreadRunning());
}

// A song whose file went missing or cannot be read is passed over, its row marked and traced; a
// set in which no file can be read any more stops after one pass.
TEST_F (SetOrder, UnreadableSongsArePassedOverAndASetOfThemStops)
{
    const auto g = folder.file ("G.wav");
    g.replaceWithText ("not audio");
    const auto from = playF();
    const auto heard = waitForSongs (from, 2);

    ASSERT_GE (heard.size(), 2u) << describe (heard);
    EXPECT_EQ (heard[0].track, 6);
    EXPECT_EQ (heard[0].last, songFrames - 1);
    EXPECT_EQ (heard[1].track, 8);
    EXPECT_EQ (heard[1].first, 0);
    EXPECT_TRUE (row ('G')->unreadable);
    EXPECT_EQ (h.countTrace ("Cannot read: " + g.getFullPathName().toStdString()), 1);
    app.pause();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Paused; }));

    // Every file goes but the one playing; then that one too, while it plays.
    deleteAllRows (h);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("last.wav"), 1, songFrames), "Z");
    h.addTrack (folder.file ("missing.wav"), "Y");
    h.addTrack (g, "X");
    playAndConfirm (h);
    folder.file ("last.wav").deleteFile();
    h.clearTrace();

    const auto loads = [&] {
        int n = 0;
        for (const auto& line : h.traceLines())
            n += line.rfind ("Next file path: ", 0) == 0 ? 1 : 0;
        return n;
    };

    // One pass over the set (missing, unreadable, the song that just went), and the song itself
    // once more if it had been opened ahead before its file went; then it stays stopped.
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Stopped; }, (int) timeLimitMs (3000)));
    const auto afterStop = loads();
    Harness::pump (500);
    EXPECT_GE (afterStop, 3);
    EXPECT_LE (afterStop, 4);
    EXPECT_EQ (loads(), afterStop);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.playingIndex, -1);
    for (auto* row : app.tracks)
        EXPECT_TRUE (row->unreadable);
}
