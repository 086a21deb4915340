#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/GapMeter.h"
#include "harness/TaggedFiles.h"
#include "model/SetListFile.h"

namespace
{
// `count` tagged songs (copies of one), each file named by its number.
std::vector<SetListFile::Entry> manySongs (TestAudioFiles::Folder& folder, int count)
{
    const auto source = TaggedFiles::write (folder.file ("source.wav"), TaggedFiles::Kind::wavId3, { "Title", "Artist", "8A - 6" }, 0.05);
    std::vector<SetListFile::Entry> entries;

    for (int i = 0; i < count; ++i)
    {
        const auto copy = folder.file ("song " + juce::String (i) + ".wav");
        source.copyFileTo (copy);
        entries.push_back ({ copy });
    }

    return entries;
}
} // namespace

// A long list opened from slow storage while a song plays: the rows arrive in the list's order,
// batch by batch, while the window keeps drawing and the remote keeps acting; the song that plays
// never starves.
TEST (SongLoading, ALongListFromSlowStorageNeverBlocksTheWindowNorTheSong)
{
    // The storage holds the loader at the thousandth song until the test has pressed the remote,
    // so the presses fall inside the loading however fast or slow this build runs.
    juce::WaitableEvent storageBack;
    std::atomic<int> songsAsked{0};

    VirtualAudioBackend::Config realTime;
    realTime.pace = VirtualAudioBackend::Pace::realTime;
    TestAudioFiles::Folder folder;
    AppHarness h (realTime);
    auto& show = h.show();

    struct Release
    {
        ~Release() { event.signal(); }
        juce::WaitableEvent& event;
    } releaseOnExit{storageBack};

    h.addTrack (TestAudioFiles::writeConstantWav (folder.file ("playing.wav"), 0.25f, 44100 * 60));
    paintWindowNow (h);
    playAndConfirm (h);

    const auto entries = manySongs (folder, 2000);
    const auto list = folder.file ("long set.m3u8");
    ASSERT_TRUE (SetListFile::save (list, entries).wasOk());

    // Storage that takes a millisecond for every song it is asked about.
    show.getLoader().beforeEachSong = [&] (const juce::File&)
    {
        juce::Thread::sleep (1);

        if (++songsAsked == 1000)
            storageBack.wait ((int) timeLimitMs (30000));
    };

    GapMeter meter;
    show.openList (list);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.tracks.size() > 1; }, (int) timeLimitMs (10000)))
        << "no rows arrived while the list loads";

    // A remote press while the list loads acts at once, not after the loading.
    show.remote (TransportCommand::pause);
    EXPECT_EQ (show.getState(), Paused);
    show.remote (TransportCommand::play);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing; }));
    ASSERT_LT (show.tracks.size(), 2001);
    storageBack.signal();

    ASSERT_TRUE (h.waitForSongs ((int) timeLimitMs (30000)));

    ASSERT_EQ (show.tracks.size(), 2001);
    EXPECT_EQ (show.playingIndex, 0);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (show.tracks[i + 1]->getFilePath(), entries[(size_t) i].file.getFullPathName()) << i;

    EXPECT_EQ (show.getEngine().getUnderrunCount(), 0);
    // The player's optimised build stays under 50 ms (the bench measures it); this unoptimised
    // build lays out and traces the rows about three times slower, and is given 75 ms. The window's
    // work grows with the rows, so a slow layout shows in every late batch; one longer gap alone
    // can be the shared machine (seen once here at 155 ms), and only a freeze is refused there.
    EXPECT_LT (meter.secondLongest, timeLimitMs (75.0));
    EXPECT_LT (meter.longest, timeLimitMs (300.0));
    EXPECT_EQ (rollOf (h).getItems().size(), 2001);
}

// Requests are served in the order they were made, each where it was asked for; a drop before a
// row that goes meanwhile goes in at the end.
TEST (SongLoading, RequestsKeepTheirOrderAndTheirPlace)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& show = h.show();
    const auto a = h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 441));
    const auto b = h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 441));
    const auto song = [&] (const char* name) { return TestAudioFiles::writeMarkedWav (folder.file (name), 3, 441).getFullPathName(); };

    show.addPaths ({ song ("1.wav"), song ("2.wav") }, 1);
    show.addPaths ({ song ("3.wav") });
    show.addPaths ({ song ("4.wav") }, 0);
    ASSERT_TRUE (h.waitForSongs());

    std::string names;
    for (auto* row : show.tracks)
        names += row->fileName.upToLastOccurrenceOf (".", false, false).toStdString() + " ";

    EXPECT_EQ (names, "4 a 1 2 b 3 ");
    EXPECT_EQ (show.tracks[1], a);
    EXPECT_EQ (show.tracks[4], b);

    // The row the drop named is deleted before the songs arrive: they go at the end.
    show.getLoader().beforeEachSong = [] (const juce::File&) { juce::Thread::sleep (50); };
    show.addPaths ({ song ("5.wav") }, 1);
    show.trackClicked (a);
    show.deleteSelectedTracks();
    ASSERT_TRUE (h.waitForSongs());
    EXPECT_EQ (show.tracks.getLast()->fileName, "5.wav");
}

// The set can no longer be kept on disk (the state folder went): the musician is told once, in
// the window's words, not only in the trace.
TEST (SongLoading, AnAutosaveThatFailsIsToldToTheWindow)
{
    struct Messages : Show::Listener
    {
        void showChanged (int) override {}
        void showMessage (const juce::String& message) override { told.add (message); }
        juce::StringArray told;
    };

    TestAudioFiles::Folder folder;
    ShowHarness h;
    Messages messages;
    h.show().addListener (&messages);
    ASSERT_TRUE (h.stateFolder().deleteRecursively());

    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 441));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 441));
    EXPECT_TRUE (Harness::waitUntil ([&] { return ! messages.told.isEmpty(); }));
    Harness::pump (200);
    ASSERT_EQ (messages.told.size(), 1);
    EXPECT_TRUE (messages.told[0].startsWith ("The set is not kept on disk: ")) << messages.told[0];
    h.show().removeListener (&messages);
}
