#include <gtest/gtest.h>

#include <unistd.h>

#include "TestHelpers.h"
#include "harness/OwnTime.h"
#include "harness/WindowInput.h"
#include "ui/MainContentComponent.h"

namespace
{
double elapsedMs (double since)
{
    return juce::Time::getMillisecondCounterHiRes() - since;
}

// A 16-bit stereo WAV as a recorder that never finished it leaves one: a data size of 0xFFFFFFFF, and
// `bytes` of silence that take no room on the disk.
juce::File writeSparseWav (const juce::File& file, juce::int64 bytes)
{
    juce::MemoryOutputStream header;
    TestAudioFiles::writeWavHeader (header, 0xffffffff);
    file.replaceWithData (header.getData(), header.getDataSize());

    if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) bytes) != 0)
        return {};

    return file;
}
} // namespace

TEST (StageFaults, AnAudioDeviceThatStopsDeliveringNeverHangsTheCommands)
{
    VirtualAudioBackend::Config realTime;
    realTime.pace = VirtualAudioBackend::Pace::realTime;
    TestAudioFiles::Folder folder;
    AppHarness h (realTime);
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 4));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100 * 4));
    playAndConfirm (h);
    AppHarness::pump (100);

    // The driver's thread leaves its loop and says nothing; the device still claims to run.
    h.audio().stallRenderThread();
    h.audio().reportError ("device gone");
    AppHarness::pump (300);

    struct Step
    {
        void (Show::*command)();
        TransportState settled;
    };

    const Step steps[] = { { &Show::pause, Paused },     { &Show::play, Playing },
                           { &Show::nextTrack, Playing }, { &Show::returnToStart, Playing },
                           { &Show::pause, Paused },     { &Show::returnToStart, Stopped } };

    for (const auto& step : steps)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        (app.*step.command)();
        EXPECT_LT (elapsedMs (started), timeLimitMs (50.0));
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == step.settled; }, 1000));
    }

    EXPECT_EQ (app.currentIndex, 1);
}

TEST (StageFaults, AChosenMidiInputThatDisappearsLeavesTheRestWorking)
{
    AppHarness h ({}, false);
    h.midi().addInput ("Pads");
    h.midi().addInput ("Keys");
    h.initialise();
    auto& app = h.show();
    h.app().selectMidiInput (0);

    h.midi().removeInput ("Pads");
    h.midi().sendToInput ("Pads", cc (115));
    h.midi().flush();
    AppHarness::pump (20);
    EXPECT_EQ (app.getState(), Stopped);

    // The list has shifted: position 0 is now "Keys", and choosing it works.
    h.app().selectMidiInput (0);
    h.clearTrace();
    h.midi().sendToInput ("Keys", cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 1);
    EXPECT_EQ (h.midi().registrationCount(), 1);
}

TEST (StageFaults, AControllerFloodIsTracedButRunsAtMostOneCommandPer50ms)
{
    TestAudioFiles::Folder folder;
    AppHarness h ({}, false);
    h.midi().addInput ("Chatter");
    h.initialise();
    auto& app = h.show();
    for (int t = 1; t <= 3; ++t)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100));
    h.app().selectMidiInput (0);
    paintWindowNow (h);
    h.clearTrace();

    // 10,000 controllers within about a second: next, previous, next, ...
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int commandsSeen = 0, lastIndex = app.currentIndex;
    double worstPumpMs = 0.0;

    for (int i = 0; i < 10000; ++i)
    {
        h.midi().sendToInput ("Chatter", cc (i % 2 == 0 ? 113 : 112));

        if (i % 100 == 99)
        {
            // The message thread keeps answering while the flood goes on (timed by its own clock:
            // a busy machine may keep it from a core, which is no fault of the player's).
            const auto before = OwnTime::nowMs();
            AppHarness::pump (1);
            worstPumpMs = std::max (worstPumpMs, OwnTime::nowMs() - before);
            juce::Thread::sleep (10);
        }

        if (app.currentIndex != lastIndex)
        {
            ++commandsSeen;
            lastIndex = app.currentIndex;
        }
    }

    h.midi().flush();
    AppHarness::pump (50);
    const auto seconds = elapsedMs (started) / 1000.0;

    int accepted = 0, timeLines = 0;
    for (const auto& line : h.traceLines())
    {
        accepted += line.rfind ("Midi Rcvd: ", 0) == 0 ? 1 : 0;
        timeLines += line.rfind ("TIME ", 0) == 0 ? 1 : 0;
    }

    EXPECT_EQ (timeLines, 10000);
    EXPECT_LE (accepted, static_cast<int> (seconds * 1000.0 / 50.0) + 1);
    EXPECT_GE (accepted, 1);
    EXPECT_LT (worstPumpMs, timeLimitMs (100.0));
    EXPECT_TRUE (juce::isPositiveAndBelow (app.currentIndex, app.tracks.size()));
}

TEST (StageFaults, AFileDeletedAfterItWasAddedIsRefusedAndTheSetGoesOnAfterIt)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000));
    const auto doomed = TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 3000);
    h.addTrack (doomed);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 3, 3000));
    doomed.deleteFile();

    playAndConfirm (h);
    renderAndPump (h, 16);

    // The loop reached the deleted song: its row is marked and traced, and the set goes on with
    // the song after it.
    EXPECT_TRUE (app.tracks[1]->unreadable);
    EXPECT_EQ (h.countTrace ("Cannot read: " + doomed.getFullPathName().toStdString()), 1);
    EXPECT_EQ (app.currentIndex, 2);
    EXPECT_EQ (app.playingIndex, 2);
    EXPECT_EQ (app.getState(), Playing);
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (1);
    EXPECT_EQ (markAt (h, at).track, 3);
}

// A 40 GiB song next in the set: its format and length are read before anything is held, it
// is too large to hold and plays from its storage, and the set goes on through it as ever.
TEST (StageFaults, ASongTooLargeToHoldPlaysFromItsStorageAndTheSetGoesOn)
{
    TestAudioFiles::Folder folder;
    const auto huge = writeSparseWav (folder.file ("huge.wav"), (juce::int64) 40 << 30);

    if (huge == juce::File())
        GTEST_SKIP() << "no sparse file of 40 GiB here";

    AppHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3000));
    h.addTrack (huge);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 3, 3000));
    ASSERT_FALSE (app.tracks[1]->unreadable);

    playAndConfirm (h);
    renderAndPump (h, 40);

    // The first song ended and the huge one plays, its silence read from the file as it goes.
    EXPECT_EQ (app.playingIndex, 1);
    EXPECT_EQ (app.getState(), Playing);
    EXPECT_GE (h.countTrace ("Song streams from its storage (40.0 GB, more than the memory budget has left): "
                             + huge.getFullPathName().toStdString()),
               1);
    EXPECT_FALSE (app.getEngine().isHeldInMemory());
    EXPECT_LT (app.getEngine().getReadAheadBytes(), (size_t) 256 << 20);
    const auto heard = h.audio().getFramesRecorded();
    EXPECT_EQ (markAt (h, heard - 1).track, 0);

    app.nextTrack();
    renderAndPump (h, 8);
    EXPECT_EQ (app.playingIndex, 2);
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (1);
    EXPECT_EQ (markAt (h, at).track, 3);
}

// An exception out of a posted call or a timer is traced, and the message loop goes on: the
// set plays on and the commands after it act.
TEST (StageFaults, AnExceptionOnTheMessageThreadIsTracedAndThePlayerGoesOn)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100));
    playAndConfirm (h);

    juce::MessageManager::callAsync ([] { throw std::runtime_error ("a posted call threw"); });

    struct Throwing : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            throw std::bad_alloc();
        }
    } timer;

    const auto traced = [&] (const std::string& ending) {
        const auto lines = h.traceLines();
        return std::count_if (lines.begin(), lines.end(), [&] (const std::string& line) {
            return juce::String (line).endsWith (ending);
        });
    };

    timer.startTimer (1);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return traced (": a posted call threw; going on") == 1; }));
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return traced (": std::bad_alloc; going on") == 1; }));

    app.nextTrack();
    renderAndPump (h, 4);
    EXPECT_EQ (app.playingIndex, 1);
    EXPECT_EQ (app.getState(), Playing);
}

// A stick pulled, a file cut short while its song plays: the song was held in memory once it
// started, so it plays on to its last frame, sample-exact, and the set goes on with the next.
TEST (StageFaults, AFileTruncatedWhileItPlaysPlaysToItsEndAndTheSetGoesOn)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();
    constexpr int length = 60000;
    const auto victim = TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, length);
    h.addTrack (victim);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 20000));
    playAndConfirm (h);
    renderAndPump (h, 10);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getEngine().isHeldInMemory(); }, (int) timeLimitMs (5000)));

    // Cut the file to its header and a few samples while the song plays.
    {
        juce::FileOutputStream out (victim);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (200);
        out.truncate();
    }

    const auto from = h.audio().getFramesRecorded();
    const auto firstFrame = markAt (h, from - 1).frame + 1;
    // To the middle of the second song: the list goes round, and past its end the cut song
    // (now a few frames long) would follow again.
    renderAndPump (h, (int) ((length - firstFrame) + 10000) / 256);
    EXPECT_TRUE (playsTrack (h, from, from + (length - firstFrame), 1, firstFrame));
    // The join reaches the window with the engine's next notices, a timer's tick after the block;
    // on a busy machine the second song may not have been open in time: the device plays on, as a
    // running one would, until it has joined.
    for (int block = 0; block < 400 && app.currentIndex != 1; ++block)
        renderAndPump (h, 1);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.currentIndex == 1; }));
    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_EQ (app.getState(), Playing);
    const auto at = h.audio().getFramesRecorded();
    h.audio().renderBlocks (2);
    EXPECT_EQ (markAt (h, at).track, 2);
}

// The synth's port goes away under the open output: sends fail without a word, as the
// sequencer's do. The sender keeps its pace (no flood of retries or trace lines), playback goes
// on, and choosing another output closes it.
TEST (StageFaults, AMidiOutputThatFailsOnSendAndIsThenClosedLeavesThePlayerRunning)
{
    VirtualAudioBackend::Config realTime;
    realTime.pace = VirtualAudioBackend::Pace::realTime;
    TestAudioFiles::Folder folder;
    AppHarness h (realTime, false);
    h.midi().addOutput ("Synth");
    h.midi().addOutput ("Pedal");
    h.initialise();
    auto& app = h.show();
    AppHarness::pump (20);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 8), "8A");
    h.app().selectMidiOutput (0);
    const auto synth = h.midi().output ("Synth");
    const auto pedal = h.midi().output ("Pedal");

    playAndConfirm (h);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return synth->count() >= 1; }));
    synth->setFailing (true);
    h.clearTrace();
    const auto framesBefore = h.audio().getFramesRecorded();
    AppHarness::pump (1200);

    EXPECT_GE (synth->failedSends(), 2);
    EXPECT_LE (synth->failedSends(), 4);
    EXPECT_LE (h.countTrace (std::string ("Midi Key ") + '\x16'), synth->failedSends() + 1);
    EXPECT_EQ (app.getState(), Playing);
    EXPECT_GT (h.audio().getFramesRecorded() - framesBefore, 44100 / 2);

    // Another output: the failed one is closed and the key goes on from the new one.
    h.app().selectMidiOutput (1);
    EXPECT_EQ (synth->timesClosed(), 1);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return pedal->count() >= 1; }, 1000));
    EXPECT_EQ (pedal->sent().front().bytes, (std::vector<juce::uint8> { 0xBD, 0x66, 0x16 }));

    // The new one fails too; going back to the first, which works again, closes it.
    pedal->setFailing (true);
    synth->setFailing (false);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return pedal->failedSends() >= 1; }, 1000));
    const auto synthBefore = synth->count();
    h.app().selectMidiOutput (0);
    EXPECT_EQ (pedal->timesClosed(), 1);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return synth->count() > synthBefore; }, 1000));
    const auto pedalFailed = pedal->failedSends();
    AppHarness::pump (600);
    EXPECT_EQ (pedal->failedSends(), pedalFailed);
    app.pause();
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));
}

// A thousand rows deleted with Backspace held down (key repeats with no pause between them),
// rows dragged onto others and songs that end and join the next, all while songs play on the
// device's own thread: every index stays inside the list, at most one row is selected, whatever
// sounds is the song the player says is playing (or, right after a join the window has not yet
// heard of, the one it says follows), and each song that follows another by itself is the one
// the list showed to follow.
TEST (StageFaults, BackspaceHeldThroughAThousandRowsWhileDraggingAndPlayingKeepsEveryIndexValid)
{
    VirtualAudioBackend::Config realTime;
    realTime.pace = VirtualAudioBackend::Pace::realTime;
    realTime.recordSeconds = 240.0;
    TestAudioFiles::Folder folder;
    AppHarness h (realTime);
    auto& app = h.show();

    // Short songs so that the loop advances often; the file's number is its mark.
    juce::Array<juce::File> songs;
    for (int t = 1; t <= 6; ++t)
        songs.add (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 11025 + 2000 * t));

    // ThreadSanitizer looks for races, for which a quarter of the rows does as well; at a
    // thousand, every layout and autosave of the set under it kept the test past its time limit.
   #if defined(__SANITIZE_THREAD__)
    constexpr int share = 4;
   #else
    constexpr int share = 1;
   #endif
    const auto rows = 1000 / share;

    for (int i = 0; i < rows; ++i)
        h.addTrack (songs[i % 6], {}, "Artist", juce::String (i));

    auto& roll = *h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel.playlistRoll;
    roll.layoutTracks();
    paintWindowNow (h);
    WindowInput input (*h.app().getMainWindow());
    juce::Random random (20261213);

    const auto songOf = [&] (const SongRecord* row) { return row == nullptr ? 0 : songs.indexOf (juce::File (row->getFilePath())) + 1; };
    const SongRecord* heard = nullptr; // the playing track whose audio is being checked
    juce::int64 heardFrom = 0;
    int steps = 0, framesChecked = 0, playingChecks = 0, followsChecked = 0, racedFollows = 0, fadesHeard = 0;

    // A song the player stops while it sounds fades out over one block into silence: frame i of
    // the fade is the song's own next frame at gain 1 - i/256. The window can say the same row
    // plays before and after one: a song that joined from a row deleted in that moment is stopped
    // at once, and the set goes on with the row that follows, which in a one-row list is the row
    // that played before. The fade must go on from what sounded just before it. Returns the
    // first frame after the fade that holds frame f, or -1 when f is not part of one.
    constexpr int fadeFrames = 256;

    const auto endOfFadeHolding = [&] (juce::int64 f) -> juce::int64
    {
        const auto recorded = h.audio().getFramesRecorded();

        for (auto s = f; s >= juce::jmax ((juce::int64) 1, f - fadeFrames + 1); --s)
        {
            const auto first = TestAudioFiles::decode (h.audio().sample (0, s));
            const auto before = TestAudioFiles::decode (h.audio().sample (0, s - 1));

            if (first.track == 0 ||
                !(first.frame == 0 || (before.track == first.track && before.frame == first.frame - 1)))
                continue;

            auto ramp = true;

            for (int i = 0; ramp && i < fadeFrames && s + i < recorded; ++i)
            {
                const auto wanted = TestAudioFiles::markedValue (first.track, first.frame + i) *
                                    (1.0f - (float) i / (float) fadeFrames);
                ramp = std::abs (h.audio().sample (0, s + i) - wanted) < 1.0e-6f;
            }

            if (ramp)
                return s + fadeFrames;
        }

        return -1;
    };

    const auto checkInvariants = [&] {
        const auto size = app.tracks.size();
        ASSERT_TRUE (app.currentIndex >= -1 && app.currentIndex < size) << app.currentIndex << " of " << size;
        ASSERT_TRUE (app.playingIndex >= -1 && app.playingIndex < size) << app.playingIndex << " of " << size;
        ASSERT_LE (std::count_if (roll.getItems().begin(), roll.getItems().end(), [] (TrackItem* t) { return t->selected; }), 1);
        juce::String whyNot;
        ASSERT_TRUE (app.getSetList().checkInvariants (whyNot)) << whyNot;

        if (app.getState() != Playing || app.playingIndex < 0)
        {
            heard = nullptr;
            return;
        }

        const auto* playing = app.tracks[app.playingIndex];
        const auto recorded = h.audio().getFramesRecorded();

        // Frames from before this song started (a fade-out, the previous song's end) are skipped.
        if (playing != heard)
        {
            heard = playing;
            heardFrom = recorded + realTime.blockSize;
            return;
        }

        const auto expected = songOf (playing);
        ++playingChecks;

        for (auto f = heardFrom; f < recorded; ++f)
        {
            const auto mark = TestAudioFiles::decode (h.audio().sample (0, f));
            ++framesChecked;

            if (mark.track == 0 || mark.track == expected)
                continue;

            if (const auto fadeEnd = endOfFadeHolding (f); fadeEnd > f)
            {
                ++fadesHeard;
                f = fadeEnd - 1;
                continue;
            }

            // A song joined without a gap, which the window hears of at its next wait (later when
            // it was busy): it ran cleanly from its first frame. From there the next check
            // follows the song the player then says is playing.
            const auto runStart = f - mark.frame;
            ASSERT_GE (runStart, 0);
            const auto first = TestAudioFiles::decode (h.audio().sample (0, runStart));
            ASSERT_TRUE (first.track == mark.track && first.frame == 0)
                << "frame " << f << " is from song " << mark.track << " frame " << mark.frame
                << ", which did not start cleanly; the player says song " << expected;
            break;
        }

        heardFrom = recorded;
    };

    // Across a wait for the device, a song that started by itself is the row that was to follow.
    // (A song that joined while the window was busy with the musician's last actions raced
    // with them; those are counted apart.)
    const auto pumpAndCheckWhatFollows = [&] (int ms) {
        const auto wasPlaying = app.getState() == Playing;
        const auto* before = app.tracks[app.playingIndex];
        const auto* toFollow = app.tracks[app.getSetList().getFollowingIndex()];
        const auto recordedBefore = h.audio().getFramesRecorded();
        h.clearTrace();
        AppHarness::pump (ms);
        const auto* after = app.tracks[app.playingIndex];

        if (! wasPlaying || app.getState() != Playing || before == nullptr || after == nullptr || after == before)
            return;

        // Two songs in one wait: the first of them raced the musician's actions.
        int songsStarted = 0;
        for (const auto& line : h.traceLines())
            songsStarted += line.rfind ("Next file path: ", 0) == 0 ? 1 : 0;

        // Where the new song's run began in the output.
        juce::int64 startedAt = -1;
        for (auto f = h.audio().getFramesRecorded() - 1; f >= recordedBefore - 44100 && f >= 0 && startedAt < 0; --f)
            if (const auto mark = TestAudioFiles::decode (h.audio().sample (0, f)); mark.track == songOf (after))
                startedAt = f - mark.frame;

        if (startedAt < recordedBefore || songsStarted != 1)
        {
            ++racedFollows;
            return;
        }

        ++followsChecked;
        ASSERT_EQ (after, toFollow) << "row " << app.playingIndex << " started; another row was to follow";
    };

    while (! app.tracks.isEmpty() && steps < 800)
    {
        ++steps;

        if (app.getState() == Stopped || app.getState() == Paused)
            app.play();

        // Rows on screen are 30 px apart from the top of the roll.
        const auto visible = juce::jmin (app.tracks.size(), 8);
        const auto from = random.nextInt (visible), to = random.nextInt (visible);
        input.press (roll, { 100, 15 + 30 * from });
        for (int y = 15 + 30 * from; y != 15 + 30 * to; y += (to > from ? 5 : -5))
            input.drag (roll, { 100, y });
        input.release (roll, { 100, 15 + 30 * to });
        checkInvariants();

        input.click (roll, { 100, 15 + 30 * random.nextInt (juce::jmin (app.tracks.size(), 8)) });

        for (int repeat = random.nextInt ({ 1, 9 }); --repeat >= 0 && ! app.tracks.isEmpty();)
            input.key (juce::KeyPress (juce::KeyPress::backspaceKey));

        checkInvariants();
        h.clearTrace(); // a thousand "Key:" lines per layout; only the player's memory should grow
        pumpAndCheckWhatFollows (random.nextInt ({ 5, 60 }));
        checkInvariants();

        if (HasFatalFailure())
            return;
    }

    EXPECT_TRUE (app.tracks.isEmpty()) << app.tracks.size() << " rows left after " << steps << " steps";
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Stopped; }));
    EXPECT_EQ (app.currentIndex, -1);
    EXPECT_EQ (app.playingIndex, -1);
    std::printf ("%d steps, %d checks while playing, %d frames checked, %d songs that followed by themselves "
                 "(and %d that raced the musician), %d fades heard\n",
                 steps, playingChecks, framesChecked, followsChecked, racedFollows, fadesHeard);
    EXPECT_GT (playingChecks, 20 / share);
    EXPECT_GT (framesChecked, 44100 / share);

    // With a quarter of the rows there are too few steps for a song to end by itself every time.
    // How many of the songs that went on by themselves raced the musician's actions depends on how
    // busy the machine keeps the window (alone 13 of 49 were checked whole, beside 14 other tests
    // 5 of 49): the songs must go on by themselves, and some be checked whole.
    if (share == 1)
    {
        EXPECT_GT (followsChecked + racedFollows, 5);
        EXPECT_GE (followsChecked, 1);
    }
}
