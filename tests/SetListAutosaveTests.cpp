#include <gtest/gtest.h>

#include <algorithm>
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
