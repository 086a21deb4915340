#include <gtest/gtest.h>

#include "TestHelpers.h"

namespace
{
constexpr int block = 256;

// Three marked tracks of one second each, the first current.
struct ThreeTracks : ::testing::Test
{
    void SetUp() override
    {
        for (int t = 1; t <= 3; ++t)
            rows.push_back (h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100),
                                        keys[t - 1]));
    }

    juce::int64 frames() { return h.audio().getFramesRecorded(); }

    TestAudioFiles::Folder folder;
    ShowHarness h;
    Show& app = h.show();
    std::vector<SongRecord*> rows;
    const char* keys[3] = { "8A", "8B", "12B" };
};
} // namespace

TEST_F (ThreeTracks, PlayFromStoppedPlaysTheCurrentTrackFromItsFirstSample)
{
    h.audio().renderBlocks (2);
    const auto start = frames();
    EXPECT_TRUE (isSilent (h, 0, start));

    playAndConfirm (h);
    EXPECT_EQ (app.playingIndex, 0);
    EXPECT_TRUE (app.getKeySender().isThreadRunning());
    EXPECT_EQ (app.getKeySender().getKeyValue(), 22);
    EXPECT_EQ (h.countTrace ("Next file path: " + rows[0]->getFilePath().toStdString()), 1);

    h.audio().renderBlocks (8);
    EXPECT_TRUE (playsTrack (h, start, frames(), 1, 0));
}

TEST_F (ThreeTracks, PauseStopsTheAudioAndPlayResumesWhereItPaused)
{
    playAndConfirm (h);
    h.audio().renderBlocks (10);
    const auto pausedAt = frames();

    app.pause();
    Harness::waitUntil ([&] { return app.getState() == Paused; });
    EXPECT_EQ (app.getState(), Paused);
    EXPECT_FALSE (app.getKeySender().isThreadRunning());

    // The next block fades the song out, then silence.
    h.audio().renderBlocks (4);
    EXPECT_EQ (h.audio().sample (0, pausedAt), TestAudioFiles::markedValue (1, (int) pausedAt));
    EXPECT_NEAR (h.audio().sample (0, pausedAt + block / 2), 0.5f * TestAudioFiles::markedValue (1, (int) pausedAt + block / 2), 0.01f);
    EXPECT_TRUE (isSilent (h, pausedAt + block, frames()));

    const auto resumedAt = frames();
    playAndConfirm (h);
    EXPECT_TRUE (app.getKeySender().isThreadRunning());
    h.audio().renderBlocks (4);

    // Resumes where the pause left the song, after the block it faded out: not from the
    // start, without reloading.
    EXPECT_TRUE (playsTrack (h, resumedAt, frames(), 1, (int) pausedAt + block));
    EXPECT_EQ (h.countTrace ("Next file path: " + rows[0]->getFilePath().toStdString()), 1);
}

TEST_F (ThreeTracks, ReturnToStartRestartsWhilePlayingAndRewindsWhilePaused)
{
    // Stopped: nothing happens.
    app.returnToStart();
    EXPECT_EQ (app.getState(), Stopped);

    playAndConfirm (h);
    h.audio().renderBlocks (6);
    app.returnToStart();
    EXPECT_EQ (app.getState(), Playing);
    auto at = frames();
    h.audio().renderBlocks (3);
    EXPECT_TRUE (playsTrack (h, at, frames(), 1, 0));

    app.pause();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Paused; }));
    h.audio().renderBlocks (1);  // the fade-out
    app.returnToStart();
    EXPECT_EQ (app.getState(), Stopped);

    playAndConfirm (h);
    at = frames();
    h.audio().renderBlocks (3);
    EXPECT_TRUE (playsTrack (h, at, frames(), 1, 0));
}

TEST_F (ThreeTracks, NextAndPreviousWhileStoppedCueTheTrackWithoutPlaying)
{
    app.nextTrack();
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_FALSE (app.getSetList().isSelected (0));
    EXPECT_TRUE (app.getSetList().isSelected (1));
    ASSERT_TRUE (waitForOpen (h));
    EXPECT_EQ (app.getKeySender().getKeyValue(), 1); // "8B" was loaded

    h.audio().renderBlocks (3);
    EXPECT_TRUE (isSilent (h, 0, frames()));

    app.nextTrack();
    app.nextTrack(); // clamps at the last row
    EXPECT_EQ (app.currentIndex, 2);
    app.previousTrack();
    app.previousTrack();
    app.previousTrack(); // clamps at the first row
    EXPECT_EQ (app.currentIndex, 0);
    EXPECT_TRUE (app.getSetList().isSelected (0));

    app.nextTrack();
    playAndConfirm (h);
    const auto at = frames();
    h.audio().renderBlocks (3);
    EXPECT_TRUE (playsTrack (h, at, frames(), 2, 0));
}

TEST_F (ThreeTracks, NextAndPreviousWhilePlayingSwitchAndClampAtTheEnds)
{
    playAndConfirm (h);
    h.audio().renderBlocks (5);

    struct Step
    {
        void (Show::*command)();
        int expectedIndex;
        int expectedTrack;
    };

    const Step steps[] = {
        { &Show::nextTrack, 1, 2 },
        { &Show::nextTrack, 2, 3 },
        { &Show::nextTrack, 2, 3 },     // last row: restarts the last track
        { &Show::previousTrack, 1, 2 },
        { &Show::previousTrack, 0, 1 },
        { &Show::previousTrack, 0, 1 }, // first row: restarts the first track
    };

    auto& player = app;

    for (const auto& step : steps)
    {
        (player.*step.command)();
        ASSERT_TRUE (Harness::waitUntil ([&] { return player.getState() == Playing; }));
        EXPECT_EQ (app.currentIndex, step.expectedIndex);
        EXPECT_EQ (app.playingIndex, step.expectedIndex);
        EXPECT_TRUE (app.getKeySender().isThreadRunning());

        h.audio().renderBlocks (1);  // the song left fades out
        const auto at = frames();
        h.audio().renderBlocks (3);
        EXPECT_TRUE (playsTrack (h, at, frames(), step.expectedTrack, 0));
    }

    EXPECT_EQ (app.getKeySender().getKeyValue(), 22);
}

TEST_F (ThreeTracks, EmptyListMakesPreviousAndNextDoNothing)
{
    deleteAllRows (h);

    app.nextTrack();
    app.previousTrack();

    EXPECT_EQ (app.currentIndex, -1);
    EXPECT_EQ (app.getState(), Stopped);
}

TEST_F (ThreeTracks, ARowClickedWhilePlayingIsHeardOnlyAfterPlay)
{
    playAndConfirm (h);
    h.audio().renderBlocks (4);

    app.trackClicked (rows[2]);
    EXPECT_EQ (app.currentIndex, 2);
    EXPECT_TRUE (app.getSetList().isSelected (2));
    EXPECT_FALSE (app.getSetList().isSelected (0));
    EXPECT_EQ (app.getKeySender().getKeyValue(), 22); // the key follows loading, not clicking

    auto at = frames();
    h.audio().renderBlocks (2);
    EXPECT_TRUE (playsTrack (h, at, frames(), 1, 4 * block));

    app.play();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Playing; }));
    h.audio().renderBlocks (1);  // the song left fades out
    at = frames();
    h.audio().renderBlocks (3);
    EXPECT_TRUE (playsTrack (h, at, frames(), 3, 0));
    // Its key goes out as its first frame is heard: the engine's notice of it arrives.
    EXPECT_TRUE (Harness::waitUntil ([&] { return app.getKeySender().getKeyValue() == 5; }));
}

TEST_F (ThreeTracks, ARowClickedWhilePausedPlaysFromItsStart)
{
    playAndConfirm (h);
    h.audio().renderBlocks (4);
    app.pause();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Paused; }));
    h.audio().renderBlocks (1);  // the fade-out

    app.trackClicked (rows[1]);
    app.play();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Playing; }));
    const auto at = frames();
    h.audio().renderBlocks (3);
    EXPECT_TRUE (playsTrack (h, at, frames(), 2, 0));
}

TEST_F (ThreeTracks, PlayWhilePlayingWithoutAClickChangesNothing)
{
    playAndConfirm (h);
    h.audio().renderBlocks (4);
    app.play();
    Harness::pump (10);
    const auto at = frames();
    h.audio().renderBlocks (2);
    EXPECT_TRUE (playsTrack (h, at, frames(), 1, 4 * block));
}

TEST_F (ThreeTracks, GainReachesTheSamplesFromTheNextBlock)
{
    playAndConfirm (h);
    h.audio().renderBlocks (2);

    app.setGain (0.5f);
    const auto rampStart = frames();
    h.audio().renderBlocks (1); // the transport ramps from the old gain to the new one
    EXPECT_TRUE (playsTrack (h, rampStart, rampStart + 1, 1, 2 * block));
    EXPECT_NEAR (h.audio().sample (0, frames() - 1), TestAudioFiles::markedValue (1, 3 * block - 1) * 0.5f, 0.01f);

    const auto at = frames();
    h.audio().renderBlocks (4);
    EXPECT_TRUE (playsTrack (h, at, frames(), 1, 3 * block, 0.5f));

    app.setGain (0.0f);
    h.audio().renderBlocks (1);
    const auto silentFrom = frames();
    h.audio().renderBlocks (2);
    EXPECT_TRUE (isSilent (h, silentFrom, frames()));
}

TEST (Transport, LoopOnPlaysTheNextTrackAndTheFirstAfterTheLast)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000), "8A");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 2000), "8B");

    playAndConfirm (h);
    renderAndPump (h, 14); // 3000 frames and a block of silence
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_TRUE (app.getSetList().isSelected (1));
    EXPECT_FALSE (app.getSetList().isSelected (0));

    renderAndPump (h, 10); // 2000 frames and a block of silence
    EXPECT_EQ (app.currentIndex, 0);
    EXPECT_EQ (app.getState(), Playing);
    EXPECT_TRUE (app.getKeySender().isThreadRunning());

    // The output is track 1 whole, then track 2 whole, then track 1 again, each from its first
    // sample, with only silence between them.
    std::vector<std::pair<int, int>> runs; // (track, first frame of the run)
    int lastTrack = 0;

    for (juce::int64 f = 0; f < h.audio().getFramesRecorded(); ++f)
    {
        const auto mark = markAt (h, f);

        if (mark.track != 0 && mark.track != lastTrack)
            runs.emplace_back (mark.track, mark.frame);

        if (mark.track != 0)
            lastTrack = mark.track;
    }

    ASSERT_GE (runs.size(), 3u);
    EXPECT_EQ (runs[0], std::make_pair (1, 0));
    EXPECT_EQ (runs[1], std::make_pair (2, 0));
    EXPECT_EQ (runs[2], std::make_pair (1, 0));
}

TEST (Transport, LoopOffStopsAtTheStartOfTheSameRowAndTheKeySenderGoesOn)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 3000));
    app.setPlaylistLoop (false);

    playAndConfirm (h);
    renderAndPump (h, 20);

    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.currentIndex, 0);
    EXPECT_EQ (app.getTransportSource().getCurrentPosition(), 0.0);
    EXPECT_TRUE (app.getKeySender().isThreadRunning());

    // Play starts the same track again from its start.
    playAndConfirm (h);
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (2);
    EXPECT_TRUE (playsTrack (h, at, h.audio().getFramesRecorded(), 1, 0));
}

// The engine numbers the songs it loads (each press of next or previous loads one). After a long
// evening of them, pressed as fast as can be, every load finds room and a set still ends where it
// ended on the first song.
TEST (Transport, ASetStillEndsAfterThousandsOfLoads)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    const auto a = TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000);
    h.addTrack (a);
    app.setPlaylistLoop (false);

    for (const auto loads : { 1100, 1000 })
    {
        SCOPED_TRACE (loads);
        // Back to back, faster than the read-ahead closes the songs let go: none may fail.
        for (int i = 0; i < loads; ++i)
            ASSERT_TRUE (app.getEngine().load (a)) << i;

        playAndConfirm (h);
        renderAndPump (h, 20);
        EXPECT_EQ (app.getState(), Stopped);
    }
}

TEST (Transport, StartAndEndOfAVeryShortTrackInOneNotificationStillMoveOn)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("short.wav"), 1, 100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("long.wav"), 2, 44100));

    // The start and the end of the first track, and the join into the second, all happen
    // before the message thread hears of any: the notifications arrive as one.
    app.play();
    h.audio().renderBlocks (3);
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Playing && app.currentIndex == 1; }));
    EXPECT_EQ (app.playingIndex, 1);
    EXPECT_TRUE (playsTrack (h, 0, 100, 1, 0));
    EXPECT_TRUE (playsTrack (h, 100, h.audio().getFramesRecorded(), 2, 0));
}

TEST (Transport, PlayOnAnEmptyListSettlesInStopped)
{
    ShowHarness h;
    h.show().play();
    EXPECT_EQ (h.show().getState(), Stopped);
    Harness::pump (20);
    EXPECT_EQ (h.show().getState(), Stopped);
    EXPECT_FALSE (h.show().getKeySender().isThreadRunning());
}

TEST (Transport, StoppingOrPausingWhileNothingPlaysSettlesAtOnce)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));

    // Stopping from Stopped and from Paused (the roll asks for it when the playing row is deleted).
    app.changeState (Stopping);
    EXPECT_EQ (app.getState(), Stopped);

    playAndConfirm (h);
    app.pause();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Paused; }));
    app.changeState (Stopping);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_FALSE (app.getKeySender().isThreadRunning());

    app.changeState (Pausing);
    EXPECT_EQ (app.getState(), Paused);
}

TEST (Transport, StoppingWhilePlayingStopsAndRewinds)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    playAndConfirm (h);
    h.audio().renderBlocks (4);

    app.changeState (Stopping);
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Stopped; }));
    EXPECT_FALSE (app.getKeySender().isThreadRunning());
    EXPECT_EQ (app.getTransportSource().getCurrentPosition(), 0.0);
    h.audio().renderBlocks (1);  // the fade-out
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (2);
    EXPECT_TRUE (isSilent (h, at, h.audio().getFramesRecorded()));
}

TEST (Transport, AnUnreadableTrackPlaysSilenceNeverThePreviousSong)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("good.wav"), 1, 44100), "8A");
    auto garbage = folder.file ("garbage.wav");
    garbage.replaceWithText ("this is not audio at all, just text in a file named .wav");
    h.addTrack (garbage, "10A");
    h.addTrack (folder.file ("missing.wav"), "8B");

    playAndConfirm (h);
    h.audio().renderBlocks (4);

    app.nextTrack();
    Harness::pump (20);
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_FALSE (app.hasLoadedSource());
    EXPECT_TRUE (app.tracks[1]->unreadable);
    EXPECT_EQ (h.countTrace ("Cannot read: " + garbage.getFullPathName().toStdString()), 1);
    EXPECT_EQ (app.getKeySender().getKeyValue(), 22); // a song that cannot play sends no key of its own

    // Play does not bring back the song loaded before: after the block it fades out in, silence.
    app.play();
    Harness::pump (20);
    EXPECT_EQ (app.getState(), Stopped);
    h.audio().renderBlocks (1);
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (4);
    EXPECT_TRUE (isSilent (h, at, h.audio().getFramesRecorded()));

    // A file deleted after it was added behaves the same; the next good row plays again.
    app.nextTrack();
    ASSERT_TRUE (waitForOpen (h));
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_TRUE (app.tracks[2]->unreadable);
    EXPECT_EQ (app.getKeySender().getKeyValue(), 22);
    app.previousTrack();
    app.previousTrack();
    playAndConfirm (h);
    const auto back = h.audio().getFramesRecorded();
    h.audio().renderBlocks (2);
    EXPECT_TRUE (playsTrack (h, back, h.audio().getFramesRecorded(), 1, 0));
}

TEST (Transport, ListEmptiedWhileTheLastTrackPlaysEndsTheSetCleanly)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000));
    playAndConfirm (h);

    // Deleting the rows deletes the playing one: the set stops.
    deleteAllRows (h);
    renderAndPump (h, 20);

    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.currentIndex, -1);
    EXPECT_FALSE (app.getKeySender().isThreadRunning());
}

// The audio thread joined the following song just as the musician deleted its row, before the
// window heard of the join: that song fades out in the next block and the set goes on at once
// with the row the list shows to follow, here the one row left, from its first frame.
TEST (Transport, ASongWhoseRowIsDeletedAsItJoinsFadesOutAndTheRowThatFollowsPlays)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    const auto* first = h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 20000));
    const auto start = h.audio().getFramesRecorded();
    playAndConfirm (h);
    ASSERT_TRUE (app.getEngine().waitForReadAhead (block, (int) timeLimitMs (10000)));

    h.audio().renderBlocks (16);
    const auto deletedAt = h.audio().getFramesRecorded();
    const auto joinedAt = start + 3000;
    ASSERT_TRUE (playsTrack (h, start, joinedAt, 1, 0));
    ASSERT_TRUE (playsTrack (h, joinedAt, deletedAt, 2, 0));

    app.setCurrentIndex (1);
    app.deleteSelectedTracks();
    ASSERT_TRUE (Harness::waitUntil (
        [&] { return h.countTrace ("Next file path: " + first->getFilePath().toStdString()) == 2; }));
    renderAndPump (h, 4);

    for (int i = 0; i < block; ++i)
    {
        const auto wanted =
            TestAudioFiles::markedValue (2, (int) (deletedAt - joinedAt) + i) * (1.0f - (float) i / (float) block);
        ASSERT_EQ (h.audio().sample (0, deletedAt + i), wanted) << "frame " << i << " of the fade";
    }

    EXPECT_TRUE (playsTrack (h, deletedAt + block, h.audio().getFramesRecorded(), 1, 0));
    EXPECT_EQ (app.getState(), Playing);
    EXPECT_EQ (app.tracks.size(), 1);
    EXPECT_EQ (app.tracks[app.playingIndex], first);
}

TEST (Transport, CommandsAnswerAtOnceWhenNoAudioThreadConfirms)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100));
    playAndConfirm (h);
    h.audio().renderBlocks (2);

    for (auto command : { &Show::nextTrack, &Show::pause,
                          &Show::play, &Show::previousTrack })
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        (app.*command)();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, timeLimitMs (50.0));
        Harness::pump (10);
    }
}

TEST (Transport, RealTimeDeviceConfirmsStopsThroughTheNotification)
{
    VirtualAudioBackend::Config realTime;
    realTime.pace = VirtualAudioBackend::Pace::realTime;
    TestAudioFiles::Folder folder;
    ShowHarness h (realTime);
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100));

    playAndConfirm (h);
    Harness::pump (100);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    app.pause();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, timeLimitMs (50.0));
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Paused; }));
    EXPECT_FALSE (app.getKeySender().isThreadRunning());

    playAndConfirm (h);
    app.nextTrack();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Playing; }));
    EXPECT_EQ (app.currentIndex, 1);
    Harness::pump (100);

    const auto recorded = h.audio().getFramesRecorded();
    EXPECT_EQ (markAt (h, recorded - 1).track, 2);
}

TEST (Transport, LoopAdvanceAtRealTimeLeavesOnlyAShortGap)
{
    VirtualAudioBackend::Config realTime;
    realTime.pace = VirtualAudioBackend::Pace::realTime;
    TestAudioFiles::Folder folder;
    ShowHarness h (realTime);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 6000));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 6000));
    playAndConfirm (h);
    ASSERT_TRUE (Harness::waitUntil ([&] { return h.show().playingIndex == 1 && h.show().getEngine().getNextReadPosition() > 1000; },
                                        (int) timeLimitMs (2000)));

    // From the last sample of a to the first of b: silence only, at most a few blocks of it.
    const auto left = h.audio().getChannel (0);
    juce::int64 lastOfA = -1, firstOfB = -1;

    for (size_t f = 0; f < left.size(); ++f)
    {
        const auto mark = TestAudioFiles::decode (left[f]);
        if (mark.track == 1 && firstOfB < 0)
            lastOfA = (juce::int64) f;
        if (mark.track == 2 && firstOfB < 0)
            firstOfB = (juce::int64) f;
    }

    ASSERT_GE (lastOfA, 0);
    ASSERT_GT (firstOfB, lastOfA);
    EXPECT_EQ (TestAudioFiles::decode (left[(size_t) lastOfA]).frame, 5999);
    EXPECT_EQ (TestAudioFiles::decode (left[(size_t) firstOfB]).frame, 0);
    EXPECT_TRUE (isSilent (h, lastOfA + 1, firstOfB));
    if (timingIsMeasured())
    {
        EXPECT_LE (firstOfB - lastOfA - 1, 4 * 256);
    }
}

// Backspace until the list is empty, then play: the song loaded last is gone with its row, so
// nothing plays, no key goes out, and the state settles in Stopped.
TEST (Transport, PlayAfterEveryRowWasDeletedPlaysNothingAndSendsNoKey)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100), "8A");
    playAndConfirm (h);
    h.audio().renderBlocks (4);
    app.pause();
    ASSERT_TRUE (Harness::waitUntil ([&] { return app.getState() == Paused; }));
    h.audio().renderBlocks (1);  // the fade-out

    deleteAllRows (h);
    app.play();
    Harness::pump (50);

    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_FALSE (app.hasLoadedSource());
    EXPECT_FALSE (app.getKeySender().isThreadRunning());
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (4);
    EXPECT_TRUE (isSilent (h, at, h.audio().getFramesRecorded()));
}
