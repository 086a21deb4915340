#include <gtest/gtest.h>

#include <atomic>

#include "RemoteStage.h"
#include "app/SettingsFolder.h"
#include "harness/OscClient.h"
#include "model/SetListAutosave.h"

namespace
{
// Six songs in the window, a pedal on the MIDI input, OSC, and one clock for every source.
struct ShowLock : RemoteStage
{
    ShowLock() : RemoteStage (6, false) {}

    RainbowPanel& rainbow() { return h.app().getMainWindow()->mainContent->rainbowPanel; }

    bool ctrlL() { return input->key (juce::KeyPress ('l', juce::ModifierKeys::commandModifier, 0)); }

    juce::String autosaved()
    {
        EXPECT_TRUE (show.getDocument().flushAutosave (5000));
        return SetListAutosave::defaultStateFolder().getChildFile ("last-set.m3u8").loadFileAsString();
    }

    // Red pixels of the lock's badge as the window draws it.
    int redPixels()
    {
        const auto image = rainbow().lockBadge.createComponentSnapshot (rainbow().lockBadge.getLocalBounds());
        int red = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                red += image.getPixelAt (x, y) == juce::Colours::red ? 1 : 0;

        return red;
    }

    OscClient client;
};
} // namespace

// A thousand random clicks, drags, Backspaces, drops, opened lists and songs handed over change
// nothing in the set (its autosaved copy stays byte for byte), while the transport commands of
// the keyboard, a pedal and OSC all act.
TEST_F (ShowLock, ALockedShowKeepsItsSetWhileEverySourceRunsTheTransport)
{
    const auto before = autosaved();
    ASSERT_TRUE (before.contains ("t6.wav"));
    ASSERT_EQ (redPixels(), 0);

    ASSERT_TRUE (ctrlL());
    ASSERT_TRUE (show.isLocked());
    EXPECT_GT (redPixels(), 0);
    EXPECT_FALSE (rainbow().interfaceConnectPanel.inputBox.isEnabled());

    const auto list = folder.file ("other.m3u8");
    list.replaceWithText ("#EXTM3U\n" + folder.file ("t1.wav").getFullPathName() + "\n");
    auto& panel = rainbow().playlistPanel;
    panel.chooseFile = [&] (bool) { return list; };

    const auto seed = juce::Random::getSystemRandom().nextInt();
    SCOPED_TRACE ("seed " + juce::String (seed));
    juce::Random random (seed);
    int transportActed = 0;

    for (int i = 0; i < 1000; ++i)
    {
        auto* row = rowView (h, random.nextInt (show.tracks.size()));
        auto* other = rowView (h, random.nextInt (show.tracks.size()));
        const auto currentBefore = show.currentIndex;
        now += 100;

        switch (random.nextInt (9))
        {
            case 0: input->click (*row, { 20, 10 }); break;
            case 1:
                input->press (*row, { 20, 10 });
                input->drag (*other, { 20, 12 });
                input->drag (*other, { 20, 14 });
                input->release (*other, { 20, 14 });
                break;
            case 2: input->key (juce::KeyPress (juce::KeyPress::backspaceKey)); break;
            case 3: panel.filesDropped ({ folder.file ("t2.wav").getFullPathName() }, 50, 200); break;
            case 4: show.addPaths ({ folder.file ("t3.wav").getFullPathName() }); break; // what a second start hands over
            case 5: panel.performMenuItem (PlaylistPanel::openSetList); break;
            case 6:
                input->key (juce::KeyPress (random.nextBool() ? juce::KeyPress::rightKey : juce::KeyPress::leftKey));
                transportActed += show.currentIndex != currentBefore ? 1 : 0;
                break;
            case 7:
                client.send (h.app().getOscServer().getPort(), random.nextBool() ? "/lumora/next" : "/lumora/previous");
                transportActed += AppHarness::waitUntil ([&] { return show.currentIndex != currentBefore; }, 500) ? 1 : 0;
                break;
            case 8:
                h.midi().sendToInput ("Pedal", cc (random.nextBool() ? 113 : 112));
                h.midi().flush();
                transportActed += AppHarness::waitUntil ([&] { return show.currentIndex != currentBefore; }, 500) ? 1 : 0;
                break;
        }

        EXPECT_FALSE (show.trackChangeRequested);
    }

    AppHarness::pump (100);
    EXPECT_EQ (show.tracks.size(), 6);
    EXPECT_EQ (autosaved(), before);
    // At the list's ends a step may not move: most do.
    EXPECT_GT (transportActed, 200);
    EXPECT_TRUE (rainbow().lockBadge.showsRefusal());
    EXPECT_GT (h.countTrace (Show::lockedMessage), 300);

    // The audio output cannot be changed either.
    h.app().showAudioOutputChooser();
    AppHarness::pump (50);

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        EXPECT_NE (juce::TopLevelWindow::getTopLevelWindow (i)->getName(), "Audio output");

    ASSERT_TRUE (ctrlL());
    EXPECT_FALSE (show.isLocked());
    EXPECT_EQ (redPixels(), 0);
    EXPECT_TRUE (rainbow().interfaceConnectPanel.inputBox.isEnabled());
    input->key (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (show.tracks.size(), 5);
}

// The lock set from OSC is kept for the next start, which opens locked; the menu unlocks it.
TEST_F (ShowLock, TheLockIsKeptAcrossARestart)
{
    client.sendInt (h.app().getOscServer().getPort(), "/lumora/lock", 1);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.isLocked(); }));
    const auto lockFile = SettingsFolder::file ("show-lock");
    ASSERT_TRUE (lockFile.existsAsFile());
    h.shutdown();

    AppHarness next ({}, false);
    ASSERT_TRUE (lockFile.copyFileTo (SettingsFolder::file ("show-lock")));
    next.initialise();
    EXPECT_TRUE (next.show().isLocked());

    auto& panel = next.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    juce::String lockEntry;

    const auto menu = panel.createSetListMenu();

    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().itemID == PlaylistPanel::lockShow)
            lockEntry = items.getItem().text;

    EXPECT_EQ (lockEntry, "Unlock the show");
    panel.performMenuItem (PlaylistPanel::lockShow);
    EXPECT_FALSE (next.show().isLocked());
    EXPECT_TRUE (SettingsFolder::file ("show-lock").loadFileAsString().startsWith ("unlocked"));
}
