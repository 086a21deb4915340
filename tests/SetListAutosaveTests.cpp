#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "TestHelpers.h"
#include "harness/SetListAutosaveTiming.h"
#include "model/SetListAutosave.h"

namespace
{
using Entry = SetListFile::Entry;

std::vector<Entry> setOf (const juce::File& folder, int count, const juce::String& tag)
{
    std::vector<Entry> set;

    for (int i = 0; i < count; ++i)
    {
        Entry e;
        e.file = folder.getChildFile ("songs/" + tag + " " + juce::String (i) + ".wav");
        e.seconds = 180 + i % 120;
        e.artist = "Artist " + tag;
        e.title = "Song number " + juce::String (i) + " of the set " + tag;
        set.push_back (e);
    }

    return set;
}

::testing::AssertionResult holds (const juce::File& list, const std::vector<Entry>& expected)
{
    const auto opened = SetListFile::open (list);

    if (! opened.ok())
        return ::testing::AssertionFailure() << opened.error;

    if (opened.entries.size() != expected.size())
        return ::testing::AssertionFailure() << opened.entries.size() << " entries, expected " << expected.size();

    for (size_t i = 0; i < expected.size(); ++i)
        if (opened.entries[i].file != expected[i].file || opened.entries[i].title != expected[i].title)
            return ::testing::AssertionFailure() << "entry " << i << " is " << opened.entries[i].file.getFullPathName();

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (SetListAutosave, ABurstOfChangesEndsAsTheNewestSetWrittenFewerTimes)
{
    TestAudioFiles::Folder folder;
    SetListAutosave autosave (folder.file ("state"));
    std::vector<Entry> set;

    for (int i = 0; i < 300; ++i)
    {
        set = setOf (folder.dir, 1 + i % 97, "burst " + juce::String (i));
        autosave.setChanged (set);
    }

    ASSERT_TRUE (autosave.flush());
    EXPECT_TRUE (holds (autosave.currentSetFile(), set));
    EXPECT_GE (autosave.getSavesWritten(), 1);
    EXPECT_LT (autosave.getSavesWritten(), 300); // coalesced, not one write per change
    EXPECT_TRUE (autosave.getLastError().isEmpty()) << autosave.getLastError();

    // What was handed over is a snapshot: the caller's later changes are not in it.
    const auto handedOver = set;
    set = setOf (folder.dir, 5, "changed afterwards");
    ASSERT_TRUE (autosave.flush());
    EXPECT_TRUE (holds (autosave.currentSetFile(), handedOver));
}

// How long each call held the calling thread up: its wall time when it waited for something (a
// voluntary context switch: the writer's lock, the disk), else the CPU time it used. A call the
// kernel or the hypervisor preempted (two shared cores, other programs building) thus counts
// what it did, not the machine's load.
TEST (SetListAutosave, TheCallingThreadIsNeverBlockedLongWhileAThousandSongSetIsWritten)
{
    TestAudioFiles::Folder folder;
    SetListAutosave autosave (folder.file ("state"));
    const auto big = setOf (folder.dir, 1000, "big");
    std::mt19937 random (3);
    std::vector<double> blockedMs;
    double worstWall = 0.0;

    for (int i = 0; i < 200; ++i)
    {
        const auto call = SetListAutosaveTiming::measure ([&] { autosave.setChanged (big); });
        blockedMs.push_back (call.blockedMs);
        worstWall = std::max (worstWall, call.wallMs);

        // Calls land at varied moments of the writer's work: taking a snapshot, writing, idle.
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 3000));
    }

    ASSERT_TRUE (autosave.flush());
    EXPECT_TRUE (holds (autosave.currentSetFile(), big));
    EXPECT_GT (autosave.getSavesWritten(), 1); // the writer was busy while the calls were made

    const auto worst = *std::max_element (blockedMs.begin(), blockedMs.end());
    std::sort (blockedMs.begin(), blockedMs.end());
    std::printf ("a 1,000-song set handed over 200 times: blocked median %.3f ms, worst %.3f ms "
                 "(worst wall time with preemption %.3f ms), %d saves\n",
                 blockedMs[blockedMs.size() / 2], worst, worstWall, autosave.getSavesWritten());
    EXPECT_LT (worst, timeLimitMs (2.0));
}

TEST (SetListAutosave, DestroyedRightAfterAChangeItStillWritesIt)
{
    TestAudioFiles::Folder folder;
    const auto set = setOf (folder.dir, 1000, "last words");
    juce::File written;

    {
        SetListAutosave autosave (folder.file ("state"));
        autosave.setChanged (set);
        written = autosave.currentSetFile();
    }

    EXPECT_TRUE (holds (written, set));
}

TEST (SetListAutosave, ThePreviousRunsSetStaysForReopenLastSetWhateverThisRunDoes)
{
    TestAudioFiles::Folder folder;
    const auto state = folder.file ("state");
    const auto first = setOf (folder.dir, 3, "first run");
    const auto second = setOf (folder.dir, 4, "second run");

    {
        SetListAutosave run (state);
        EXPECT_FALSE (run.lastSetFile().exists()); // nothing before the first run
        run.setChanged (first);
    }

    {
        SetListAutosave run (state);
        EXPECT_TRUE (holds (run.lastSetFile(), first));
        run.setChanged (second);
        ASSERT_TRUE (run.flush());
        EXPECT_TRUE (holds (run.lastSetFile(), first)); // this run's changes do not replace it
        EXPECT_TRUE (holds (run.currentSetFile(), second));
    }

    // A run that changes nothing (say, it crashed at start) does not lose the set either.
    for (int run = 0; run < 2; ++run)
    {
        SetListAutosave quiet (state);
        EXPECT_TRUE (holds (quiet.lastSetFile(), second)) << "run " << run;
    }
}

TEST (SetListAutosave, TheStateFolderFollowsTheBaseDirectoryRulesAndIsPrivate)
{
    TestAudioFiles::Folder folder;

    struct Row
    {
        const char* what;
        std::optional<juce::String> stateHome;
        juce::File expected;
    };

    const Row rows[] = {
        { "XDG_STATE_HOME set", folder.file ("xdg state").getFullPathName(), folder.file ("xdg state/lumora-trova") },
        { "XDG_STATE_HOME unset", std::nullopt, folder.file ("home/.local/state/lumora-trova") },
        { "XDG_STATE_HOME relative (ignored)", juce::String ("relative/state"),
          folder.file ("home/.local/state/lumora-trova") },
    };

    ::setenv ("HOME", folder.file ("home").getFullPathName().toRawUTF8(), 1);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        if (row.stateHome.has_value())
            ::setenv ("XDG_STATE_HOME", row.stateHome->toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_STATE_HOME");

        EXPECT_EQ (SetListAutosave::defaultStateFolder(), row.expected);

        SetListAutosave autosave;
        autosave.setChanged (setOf (folder.dir, 2, "x"));
        ASSERT_TRUE (autosave.flush());
        EXPECT_TRUE (row.expected.getChildFile ("last-set.m3u8").existsAsFile());

        struct stat info;
        ASSERT_EQ (::stat (row.expected.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u);
    }
}

TEST (SetListAutosave, AFolderThatCannotBeMadeIsReportedAndTheWriterCarriesOn)
{
    TestAudioFiles::Folder folder;
    folder.file ("a file").replaceWithText ("not a folder");
    SetListAutosave autosave (folder.file ("a file/state"));
    autosave.setChanged (setOf (folder.dir, 2, "x"));

    ASSERT_TRUE (autosave.flush());
    EXPECT_TRUE (autosave.getLastError().contains ("Cannot save the set list")) << autosave.getLastError();
    EXPECT_EQ (autosave.getSavesWritten(), 0);
}

// The window hears of autosave failures on the message thread, once per problem rather than once
// per write, and hears an empty problem once writing works again. Here the state folder cannot
// be made (a file stands where a folder belongs), then the file is replaced by the folder.
TEST (SetListAutosave, AFailureAndTheRecoveryAreReportedOnTheMessageThread)
{
    TestAudioFiles::Folder folder;
    folder.file ("blocked").replaceWithText ("not a folder");
    SetListAutosave autosave (folder.file ("blocked/state"));
    std::vector<juce::String> heard;
    autosave.setProblemListener (
        [&] (const juce::String& problem)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            heard.push_back (problem);
        });

    const auto settle = [&]
    {
        ASSERT_TRUE (autosave.flush());
        AppHarness::pump (100);
    };

    autosave.setChanged (setOf (folder.dir, 2, "a"));
    settle();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_TRUE (heard[0].contains ("Cannot save the set list")) << heard[0];

    autosave.setChanged (setOf (folder.dir, 3, "b"));
    settle();
    EXPECT_EQ (heard.size(), 1u); // the same problem again: nothing new to show

    ASSERT_TRUE (folder.file ("blocked").deleteFile());
    ASSERT_TRUE (folder.file ("blocked/state").createDirectory());
    autosave.setChanged (setOf (folder.dir, 4, "c"));
    settle();
    ASSERT_EQ (heard.size(), 2u);
    EXPECT_TRUE (heard[1].isEmpty()) << heard[1];
    EXPECT_TRUE (holds (autosave.currentSetFile(), setOf (folder.dir, 4, "c")));

    autosave.setChanged (setOf (folder.dir, 5, "d"));
    settle();
    EXPECT_EQ (heard.size(), 2u);
}

// A state folder whose writes never return (a network folder gone away) holds up neither the
// thread that hands changes over, nor flush beyond its timeout, nor the quit: the destructor
// returns within its bound. The write is released long after that bound, so that a destructor
// that waited for it fails the timing instead of hanging the test.
TEST (SetListAutosave, AWriteThatNeverReturnsHoldsUpNeitherFlushNorTheQuit)
{
    TestAudioFiles::Folder folder;

    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, open = false;

        void release()
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = true;
            changed.notify_all();
        }
    };

    const auto gate = std::make_shared<Gate>();
    const auto hungWriter = [gate] (const juce::File& list, const std::vector<Entry>& entries)
    {
        {
            std::unique_lock<std::mutex> guard (gate->lock);
            gate->entered = true;
            gate->changed.notify_all();
            gate->changed.wait (guard, [&] { return gate->open; });
        }

        return SetListFile::save (list, entries);
    };

    const auto since = [] (double start) { return juce::Time::getMillisecondCounterHiRes() - start; };
    std::optional<SetListAutosave> autosave;
    autosave.emplace (folder.file ("state"), hungWriter);
    autosave->setChanged (setOf (folder.dir, 3, "hung"));
    {
        std::unique_lock<std::mutex> guard (gate->lock);
        ASSERT_TRUE (gate->changed.wait_for (guard, std::chrono::seconds (10), [&] { return gate->entered; }));
    }

    // Released on its own long after the destructor's bound, or by the test once it is done.
    std::thread releaser (
        [gate]
        {
            std::unique_lock<std::mutex> guard (gate->lock);
            gate->changed.wait_for (guard, std::chrono::milliseconds (SetListAutosave::stopWaitMs + 20000),
                                    [&] { return gate->open; });
            gate->open = true;
            gate->changed.notify_all();
        });

    auto start = juce::Time::getMillisecondCounterHiRes();
    autosave->setChanged (setOf (folder.dir, 4, "while hung"));
    EXPECT_LT (since (start), timeLimitMs (100.0));

    start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (autosave->flush (300));
    EXPECT_LT (since (start), timeLimitMs (1300.0));

    start = juce::Time::getMillisecondCounterHiRes();
    autosave.reset();
    const auto quitMs = since (start);
    EXPECT_GE (quitMs, SetListAutosave::stopWaitMs - 50.0); // it did give the write its chance
    EXPECT_LT (quitMs, SetListAutosave::stopWaitMs + timeLimitMs (2000.0));

    gate->release();
    releaser.join();
}
