#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "model/SetListFile.h"
#include "ui/MainContentComponent.h"

namespace
{
struct SetListFiles : ::testing::Test
{
    PlaylistPanel& panel() { return h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel; }

    juce::File song (const juce::String& name, int track = 1)
    {
        return TestAudioFiles::writeMarkedWav (folder.file (name), track, 4410);
    }

    // The file names of the rows, in order.
    std::string names()
    {
        std::string s;
        for (auto* row : app.tracks)
            s += (s.empty() ? "" : " ") + juce::File (row->getFilePath()).getFileName().toStdString();
        return s;
    }

    TestAudioFiles::Folder folder;
    AppHarness h;
    Show& app = h.show();
};
} // namespace

// A folder (its songs in name order, all the way down, nothing else), a set list and a song
// dropped from a file manager onto the second row go in there, in the order they were dropped.
TEST_F (SetListFiles, DroppedFoldersListsAndSongsGoWhereTheyAreDropped)
{
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        h.addTrack (song (name));

    const auto albums = folder.dir.getChildFile ("albums");
    albums.getChildFile ("2 second").createDirectory();
    TestAudioFiles::writeMarkedWav (albums.getChildFile ("10 ten.mp3.txt"), 1, 10);
    TestAudioFiles::writeMarkedWav (albums.getChildFile ("9 nine.wav"), 1, 10);
    TestAudioFiles::writeMarkedWav (albums.getChildFile ("10 ten.wav"), 1, 10);
    TestAudioFiles::writeMarkedWav (albums.getChildFile ("2 second").getChildFile ("x.aif"), 1, 10);
    const auto list = folder.file ("encore.m3u8");
    ASSERT_TRUE (SetListFile::save (list, { { song ("e1.wav") }, { song ("e2.wav") } }).wasOk());
    const auto single = song ("solo.wav");

    EXPECT_TRUE (panel().isInterestedInFileDrag ({ albums.getFullPathName() }));
    EXPECT_FALSE (panel().isInterestedInFileDrag ({ folder.file ("notes.txt").getFullPathName() }));

    // y 70 is the top of the list; row 1 spans 30 to 59 below it.
    panel().filesDropped ({ albums.getFullPathName(), list.getFullPathName(), single.getFullPathName() }, 100, 70 + 45);
    ASSERT_TRUE (h.waitForSongs());

    EXPECT_EQ (names(), "a.wav x.aif 9 nine.wav 10 ten.wav e1.wav e2.wav solo.wav b.wav c.wav");
    EXPECT_EQ (app.currentIndex, 0);

    // Below the last row: at the end.
    panel().filesDropped ({ song ("last.wav").getFullPathName() }, 100, 480);
    ASSERT_TRUE (h.waitForSongs());
    EXPECT_EQ (juce::File (app.tracks.getLast()->getFilePath()).getFileName(), "last.wav");
}

// Opening a set list while a song plays leaves that song playing, sample for sample; its row
// stays first and the list's songs follow it. Without a song playing the list replaces the set.
TEST_F (SetListFiles, OpeningAListNeverInterruptsThePlayingSong)
{
    h.addTrack (song ("playing.wav", 1));
    h.addTrack (song ("old.wav", 2));
    const auto list = folder.file ("next set.m3u8");
    ASSERT_TRUE (SetListFile::save (list, { { song ("n1.wav", 3) }, { song ("n2.wav", 4) } }).wasOk());

    playAndConfirm (h);
    h.audio().renderBlocks (3);
    app.openList (list);
    ASSERT_TRUE (h.waitForSongs());
    const auto at = h.audio().getFramesRecorded();
    renderAndPump (h, 4);

    EXPECT_EQ (names(), "playing.wav n1.wav n2.wav");
    EXPECT_EQ (app.getState(), Playing);
    EXPECT_EQ (app.playingIndex, 0);
    EXPECT_TRUE (playsTrack (h, at, at + 4 * 256, 1, 3 * 256));

    app.pause();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));
    app.changeState (Stopping);
    app.openList (list);
    ASSERT_TRUE (h.waitForSongs());
    EXPECT_EQ (names(), "n1.wav n2.wav");
}

// A set saved and opened again gives the same songs with their texts; the file is one other
// players read: #EXTM3U, #EXTINF with the length and "artist - title", paths relative to it.
TEST_F (SetListFiles, SavedSetsOpenToTheSameRows)
{
    const auto sub = folder.dir.getChildFile ("songs: live");
    sub.createDirectory();
    h.addTrack (TestAudioFiles::writeMarkedWav (sub.getChildFile ("Ünïcode — one.wav"), 1, 44100), "8A", "Sängerin", "Erste");
    h.addTrack (song ("two.wav"), "", "", "");
    const auto list = folder.file ("show");  // no extension: .m3u8 is added

    ASSERT_TRUE (app.getDocument().saveList (list));
    const auto text = folder.file ("show.m3u8").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("#EXTM3U"));
    EXPECT_TRUE (text.contains ("songs: live/")) << text;

    const auto before = names();
    deleteAllRows (h);
    app.openList (folder.file ("show.m3u8"));
    ASSERT_TRUE (h.waitForSongs());
    EXPECT_EQ (names(), before);
    EXPECT_FALSE (app.tracks[0]->unreadable);
}

// Bad input gets a clear word and loses nothing: a list that cannot be read leaves the set as it
// was; a save into a folder that cannot be written leaves the previous file as it was.
TEST_F (SetListFiles, BadListsAndFailedSavesLeaveEverythingAsItWas)
{
    h.addTrack (song ("kept.wav"));
    const auto junk = folder.file ("junk.m3u");
    juce::MemoryBlock bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append ("\x00\xff\x13\x07", 4);
    junk.replaceWithData (bytes.getData(), bytes.getSize());

    app.openList (junk);

    ASSERT_TRUE (h.waitForSongs());
    EXPECT_TRUE (app.getDocument().getLastMessage().isNotEmpty());
    EXPECT_EQ (names(), "kept.wav");
    EXPECT_GE (h.countTrace ("Set list: " + app.getDocument().getLastMessage().toStdString()), 1);

    const auto locked = folder.dir.getChildFile ("locked");
    locked.createDirectory();
    const auto previous = locked.getChildFile ("set.m3u8");
    previous.replaceWithText ("#EXTM3U\nold.wav\n");
    const auto previousText = previous.loadFileAsString();
    ::chmod (locked.getFullPathName().toRawUTF8(), 0500);

    // Root writes anywhere: then a folder that is not there stands in for one that cannot be written.
    const auto target = ::geteuid() == 0 ? folder.file ("no such folder").getChildFile ("set.m3u8") : previous;
    EXPECT_FALSE (app.getDocument().saveList (target));
    EXPECT_TRUE (app.getDocument().getLastMessage().isNotEmpty());
    EXPECT_EQ (previous.loadFileAsString(), previousText);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
}

// Every change of the set is on disk without anyone saving; the next start reopens it on request.
TEST_F (SetListFiles, TheLastSetIsKeptAndReopensAfterARestart)
{
    h.addTrack (song ("one.wav"));
    h.addTrack (song ("two.wav"));
    app.addPaths ({ song ("three.wav").getFullPathName() });
    ASSERT_TRUE (h.waitForSongs());
    app.trackClicked (app.tracks[0]);
    panel().playlistRoll->deleteSelectedTracks();
    ASSERT_TRUE (app.getDocument().flushAutosave (5000));
    EXPECT_EQ (names(), "two.wav three.wav");

    // A new start in the same home: its menu offers the last set, which opens to the same rows.
    const auto stateFolder = h.homeFolder().getChildFile ("STATE_HOME");
    h.shutdown();
    AppHarness next ({}, false);
    ASSERT_TRUE (stateFolder.copyDirectoryTo (next.homeFolder().getChildFile ("STATE_HOME")));
    next.initialise();
    auto& restarted = next.show();
    EXPECT_TRUE (restarted.tracks.isEmpty());  // a start without arguments begins empty

    auto& nextPanel = next.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    const auto menu = nextPanel.createSetListMenu();
    juce::StringArray items;
    bool reopenEnabled = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        items.add (it.getItem().text);
        if (it.getItem().itemID == PlaylistPanel::reopenLastSet)
            reopenEnabled = it.getItem().isEnabled;
    }

    EXPECT_EQ (items.joinIntoString ("|"),
               juce::String (juce::CharPointer_UTF8 ("Open set list...|Save set list...|Reopen last set||Audio output...|Remote control...|"
                                                     "Allow OSC from the network (port "))
                   + juce::String (restarted.getOscPort())
                   + juce::String (juce::CharPointer_UTF8 (")|Allow OSC to unlock the show from the network||Song settings\xe2\x80\xa6|"
                                                           "Level songs (-16 LUFS)|Level target||Fade out (Ctrl+Shift+F)|"
                                                           "Panic: silence now (Ctrl+Shift+P)|Fade time (4 s)||"
                                                           "Stage view|Band view\xe2\x80\xa6|Lock the show")));
    EXPECT_TRUE (reopenEnabled);
    nextPanel.performMenuItem (PlaylistPanel::reopenLastSet);
    ASSERT_TRUE (next.waitForSongs());
    ASSERT_EQ (restarted.tracks.size(), 2);
    EXPECT_EQ (juce::File (restarted.tracks[1]->getFilePath()).getFileName(), "three.wav");
}

// Ctrl+S and Ctrl+O do what the menu's Save and Open do, through the framework's dialogs.
TEST_F (SetListFiles, ControlSAndControlOSaveAndOpen)
{
    h.addTrack (song ("keys.wav"));
    AppHarness::pump (100);
    const auto list = folder.file ("by keys.m3u8");
    int asked = 0;
    panel().chooseFile = [&] (bool forSaving) {
        ++asked;
        EXPECT_EQ (forSaving, asked == 1);
        return list;
    };

    WindowInput input (*h.app().getMainWindow());
    EXPECT_TRUE (input.key (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (list.existsAsFile());

    deleteAllRows (h);
    EXPECT_TRUE (input.key (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (h.waitForSongs());
    EXPECT_EQ (names(), "keys.wav");
    EXPECT_EQ (asked, 2);
}
