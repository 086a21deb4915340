#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "ui/MainContentComponent.h"

// A word for the musician (here a dropped file that is neither a song nor a set list) is a line in the window: no box
// opens over it to take the next click or key, and the PLAY click that follows plays.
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

    show.addPaths ({notes.getFullPathName()});
    ASSERT_TRUE (h.waitForSongs());
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return rainbow.lockBadge.getShownLine().isNotEmpty(); }));
    EXPECT_TRUE (rainbow.lockBadge.getShownLine().contains ("is neither a song nor a set list"))
        << rainbow.lockBadge.getShownLine();
    EXPECT_FALSE (rainbow.lockBadge.showsRefusal());

    AppHarness::pump (100);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windows);

    input.click (*rainbow.transportPanel.playButton, {15, 21});
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing; }));
    EXPECT_EQ (show.tracks.size(), 1);
}
