#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "ui/MainContentComponent.h"

// A word for the musician (a dropped file that is neither a song nor a set list, a list that names
// no song) is a line in the window: no box opens over it to take the next click or key, and the
// PLAY click that follows plays.
TEST (StageWords, AFileThePlayerCannotTakeIsALineInTheWindowAndTheNextClickStillPlays)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& show = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 5));
    const auto notes = folder.file ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("the set for Friday\n"));
    paintWindowNow (h);

    auto& rainbow = h.app().getMainWindow()->mainContent->rainbowPanel;
    WindowInput input (*h.app().getMainWindow());
    const auto windows = juce::TopLevelWindow::getNumTopLevelWindows();

    const auto emptyList = folder.file ("Friday.m3u8");
    ASSERT_TRUE (emptyList.replaceWithText ("#EXTM3U\n# songs to come\n"));

    for (const auto& [file, word] :
         {std::pair (notes, "is neither a song nor a set list"), std::pair (emptyList, "names no song")})
    {
        SCOPED_TRACE (word);
        show.addPaths ({file.getFullPathName()});
        ASSERT_TRUE (h.waitForSongs());
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return rainbow.lockBadge.getShownLine().contains (word); }))
            << rainbow.lockBadge.getShownLine();
        EXPECT_FALSE (rainbow.lockBadge.showsRefusal());
    }

    AppHarness::pump (100);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windows);

    input.click (*rainbow.transportPanel.playButton, {15, 21});
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing; }));
    EXPECT_EQ (show.tracks.size(), 1);
}
