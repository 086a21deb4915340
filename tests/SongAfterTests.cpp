#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "model/SettingsLine.h"

namespace
{
constexpr int afterBlock = 256;
constexpr int afterSongFrames = 4410;
constexpr int afterPlay = -1; // a song started by play after the set stopped

// One song as the output carried it: its track, and the output frames of its first and last
// marked samples.
struct Heard
{
    int track;
    juce::int64 at, end;
    int firstMark, lastMark;
};

std::vector<Heard> heardFrom (Harness& h, juce::int64 from)
{
    std::vector<Heard> runs;
    const auto left = h.audio().getChannel (0, from);

    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto mark = TestAudioFiles::decode (left[i]);
        const auto frame = from + (juce::int64) i;

        if (mark.track == 0)
            continue;

        if (!runs.empty() && runs.back().track == mark.track && runs.back().lastMark + 1 == mark.frame)
            runs.back().end = frame, runs.back().lastMark = mark.frame;
        else
            runs.push_back ({mark.track, frame, frame, mark.frame, mark.frame});
    }

    return runs;
}

std::string describe (const std::vector<Heard>& runs)
{
    std::string s;
    for (const auto& r : runs)
        s += std::string (1, (char) ('A' + r.track - 1)) + "@" + std::to_string (r.at) + "+" +
             std::to_string (r.end - r.at + 1) + " ";
    return s;
}

// Twelve songs A to L of 0.1 s each, on a device rendered by hand, A current.
struct SongAfter : ::testing::Test
{
    SongAfter()
    {
        for (int i = 0; i < 12; ++i)
            h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String::charToString ('A' + i) + ".wav"),
                                                        i + 1, afterSongFrames));
    }

    void set (const std::vector<const char*>& lines)
    {
        for (int i = 0; i < (int) lines.size(); ++i)
        {
            juce::StringArray problems;
            app.setSongSettings (i, SettingsLine::parseSong (lines[(size_t) i], problems));
            ASSERT_TRUE (problems.isEmpty());
        }
    }

    // Renders until the set stops or more than `songs` songs have been heard.
    std::vector<Heard> renderUntilStoppedOrHeard (size_t songs)
    {
        auto heard = heardFrom (h, 0);

        for (int i = 0; i < 2000 && app.getState() != Stopped && heard.size() <= songs; i += 8)
        {
            renderInSteps (8);
            heard = heardFrom (h, 0);
        }

        return heard;
    }

    // Eight blocks at a time, with the notices passed on between.
    void renderInSteps (int blocks)
    {
        for (int i = 0; i < blocks; i += 8)
        {
            h.audio().renderBlocks (juce::jmin (8, blocks - i));
            Harness::pump (8);
        }
    }

    TestAudioFiles::Folder folder;
    ShowHarness h;
    Show& app = h.show();
};
} // namespace

// What is heard of sets with mixed settings: the songs in order, each whole, joined without a
// gap, after exactly the wait asked for, or started by the next play after a stop.
TEST_F (SongAfter, EachSongIsFollowedAsItsSettingSays)
{
    struct Step
    {
        char song;
        int gapBefore; // frames of silence since the song before, or afterPlay
    };

    struct Case
    {
        const char* what;
        std::vector<const char*> lines;
        bool loop;
        char startAt;
        std::vector<Step> heard;
        char currentAtTheEnd; // 0: the set goes on
    };

    const std::vector<const char*> mixed{"", "after=stop", "after=wait 2.5", "after=wait 0.1", "", "", "", "", "",
                                         "", "",           "after=stop"};
    const Case cases[] = {
        {"loop on",
         mixed,
         true,
         'A',
         {{'A', afterPlay},
          {'B', 0},
          {'C', afterPlay},
          {'D', 110250},
          {'E', 4410},
          {'F', 0},
          {'G', 0},
          {'H', 0},
          {'I', 0},
          {'J', 0},
          {'K', 0},
          {'L', 0}},
         'A'},
        {"loop off: each song stops the set as ever", mixed, false, 'C', {{'C', afterPlay}, {'C', afterPlay}}, 'C'},
        {"a wait after the last song comes round to the first",
         {"", "", "", "", "", "", "", "", "", "", "", "after=wait 0.1"},
         true,
         'K',
         {{'K', afterPlay}, {'L', 0}, {'A', 4410}, {'B', 0}},
         0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        app.perform (TransportCommand::stop);
        h.audio().clearRecording();
        set (c.lines);
        app.setPlaylistLoop (c.loop);
        app.cue (c.startAt - 'A');

        std::vector<juce::int64> playedAt;
        std::vector<Heard> heard;

        for (int plays = 0; plays < 4 && heard.size() < c.heard.size(); ++plays)
        {
            playedAt.push_back (h.audio().getFramesRecorded());
            playAndConfirm (h);
            heard = renderUntilStoppedOrHeard (c.heard.size());
        }

        app.pause();
        ASSERT_GE (heard.size(), c.heard.size()) << describe (heard);

        for (size_t i = 0, plays = 0; i < c.heard.size(); ++i)
        {
            const auto& want = c.heard[i];
            const auto& got = heard[i];
            SCOPED_TRACE ("song " + std::to_string (i) + ": " + describe (heard));
            EXPECT_EQ (got.track, want.song - 'A' + 1);
            EXPECT_EQ (got.firstMark, 0);
            EXPECT_EQ (got.lastMark, afterSongFrames - 1);

            if (want.gapBefore == afterPlay)
            {
                ASSERT_LT (plays, playedAt.size());
                EXPECT_GE (got.at, playedAt[plays]);
                EXPECT_LE (got.at, playedAt[plays] + afterBlock);
                ++plays;
            }
            else
            {
                EXPECT_EQ (got.at - heard[i - 1].end - 1, want.gapBefore);
            }
        }

        if (c.currentAtTheEnd != 0)
            EXPECT_EQ (app.currentIndex, c.currentAtTheEnd - 'A');
    }
}

// During a wait the transport answers at once: a pause or a stop silences the set, next and
// previous start their song within two blocks (the first fades what was playing).
TEST_F (SongAfter, ACommandDuringAWaitActsAtOnce)
{
    struct Case
    {
        TransportCommand command;
        char starts; // 0: nothing starts
        TransportState state;
    };

    const Case cases[] = {
        {TransportCommand::pause, 0, Paused},
        {TransportCommand::stop, 0, Stopped},
        {TransportCommand::nextTrack, 'E', Playing},
        {TransportCommand::previousTrack, 'C', Playing},
    };

    set ({"", "", "after=wait 2.5"});

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.command);
        app.perform (TransportCommand::stop);
        app.cue (2);
        h.audio().clearRecording();
        playAndConfirm (h);
        // C, then half a second of its wait.
        renderInSteps ((afterSongFrames + 22050) / afterBlock);
        const auto commandAt = h.audio().getFramesRecorded();
        app.perform (c.command);
        renderInSteps (22050 / afterBlock);

        const auto heard = heardFrom (h, commandAt);
        EXPECT_EQ (app.getState(), c.state);

        if (c.starts == 0)
        {
            EXPECT_TRUE (heard.empty()) << describe (heard);
            continue;
        }

        ASSERT_FALSE (heard.empty());
        EXPECT_EQ (heard[0].track, c.starts - 'A' + 1) << describe (heard);
        EXPECT_EQ (heard[0].firstMark, 0);
        EXPECT_LE (heard[0].at - commandAt, 2 * afterBlock);
    }
}

// What the stage view says comes next follows the setting of the song that is shown: on, after a
// wait, or a stop before it; with the loop off every song stops the set.
TEST_F (SongAfter, WhatFollowsTheShownSongIsWhatItsSettingWillDo)
{
    set ({ "", "after=stop", "after=wait 2.5" });

    struct Case
    {
        int shown;
        bool loop;
        int index;
        bool goesOn;
        double waitSeconds;
    };

    for (const auto& c : { Case { 0, true, 1, true, 0.0 }, Case { 1, true, 2, false, 0.0 }, Case { 2, true, 3, true, 2.5 },
                           Case { 2, false, 3, false, 0.0 }, Case { 11, true, 0, true, 0.0 } })
    {
        app.setPlaylistLoop (c.loop);
        app.setCurrentIndex (c.shown);
        const auto following = app.whatFollows();
        EXPECT_EQ (following.index, c.index) << "shown " << c.shown;
        EXPECT_EQ (following.goesOn, c.goesOn) << "shown " << c.shown << (c.loop ? ", loop on" : ", loop off");
        EXPECT_DOUBLE_EQ (following.waitSeconds, c.waitSeconds) << "shown " << c.shown;
    }
}
