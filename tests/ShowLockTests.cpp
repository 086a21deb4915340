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
        // Without the flush the file could still hold an earlier set, and a comparison would prove
        // nothing.
        EXPECT_TRUE (show.getDocument().flushAutosave (5000));
        return SetListAutosave::defaultStateFolder().getChildFile ("last-set.m3u8").loadFileAsString();
    }

    // Red pixels of the lock's badge as the window draws it.
    int redPixels()
    {
        // Only pixels of exactly this red count, not edges blended with the background.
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
    // The last song added must be in the reference, or the later comparison would be made with an
    // incomplete set.
    ASSERT_TRUE (before.contains ("t6.wav"));
    ASSERT_EQ (redPixels(), 0);

    ASSERT_TRUE (ctrlL());
    ASSERT_TRUE (show.isLocked());
    EXPECT_GT (redPixels(), 0);
    EXPECT_FALSE (rainbow().interfaceConnectPanel.inputBox.isEnabled());

    // A list of one song: if the lock let it open, the set would shrink from six rows to one.
    // chooseFile returns it in place of asking the user.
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
        // The sources read this clock, so without the step all thousand rounds would happen at the
        // same instant for them.
        now += 100;

        // Cases 0 to 5 try to touch the set and 6 to 8 run the transport, so about 667 and 333 of
        // the 1000 rounds. The bounds of 300 refusals and 200 moves below leave room for chance
        // and for the list's ends.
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
                // OSC and MIDI commands may take effect later than the call, so the index is
                // waited for; a key press is checked at once. A step that cannot move waits out
                // the limit and counts 0.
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
    // The same key that was refused under the lock now deletes one row, so the refusals came from
    // the lock and not from input that missed the window.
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
    // The first application is shut down before the second is built, though the fixture keeps its
    // harness object to the end.
    h.shutdown();

    AppHarness next ({}, false);
    // The copy must come before initialise(), as the show is expected to be locked right after it.
    ASSERT_TRUE (lockFile.copyFileTo (SettingsFolder::file ("show-lock")));
    next.initialise();
    EXPECT_TRUE (next.show().isLocked());

    auto& panel = next.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    juce::String lockEntry;

    // The menu needs a name of its own: the iterator walks its items and would outlive a
    // temporary.
    const auto menu = panel.createSetListMenu();

    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().itemID == PlaylistPanel::lockShow)
            lockEntry = items.getItem().text;

    EXPECT_EQ (lockEntry, "Unlock the show");
    panel.performMenuItem (PlaylistPanel::lockShow);
    EXPECT_FALSE (next.show().isLocked());
    // Read without waiting, so the unlock has to be on disk when performMenuItem() returns.
    EXPECT_TRUE (SettingsFolder::file ("show-lock").loadFileAsString().startsWith ("unlocked"));
}

// A list of 600 songs opened, and the show locked while it loads: the list goes in whole, on
// screen and in the autosave. A list asked for before the lock whose songs had not begun to
// arrive is refused whole, once: the set stays as it was, on screen and on disk.
TEST_F (ShowLock, ALockWhileAListLoadsLeavesTheWholeListOrTheSetAsItWas)
{
    const auto listOf = [&] (const juce::String& name, int songs) {
        std::vector<SetListFile::Entry> entries;

        for (int i = 0; i < songs; ++i)
            entries.push_back ({ folder.file ("t" + juce::String (i % 6 + 1) + ".wav") });

        const auto list = folder.file (name);
        EXPECT_TRUE (SetListFile::save (list, entries).wasOk());
        return list;
    };

    const auto songsIn = [] (const juce::String& saved) {
        int songs = 0;

        for (const auto& line : juce::StringArray::fromLines (saved))
            songs += line.isNotEmpty() && ! line.startsWith ("#") ? 1 : 0;

        return songs;
    };

    // Storage that stops at one song until the test lets it go on.
    juce::WaitableEvent storageBack;
    std::atomic<int> asked { 0 }, holdAt { SongLoader::batchRows + 44 };
    show.getLoader().beforeEachSong = [&] (const juce::File&) {
        if (++asked == holdAt.load())
            storageBack.wait ((int) timeLimitMs (30000));
    };

    show.openList (listOf ("long.m3u8", 600));
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.tracks.size() == SongLoader::batchRows; }, (int) timeLimitMs (10000)));
    ASSERT_TRUE (ctrlL());
    ASSERT_TRUE (show.isLocked());
    storageBack.signal();

    ASSERT_TRUE (h.waitForSongs ((int) timeLimitMs (30000)));
    EXPECT_EQ (show.tracks.size(), 600);
    EXPECT_EQ (rainbow().playlistPanel.playlistRoll->getItems().size(), 600);
    const auto saved = autosaved();
    EXPECT_EQ (songsIn (saved), 600);

    // Asked for unlocked, its first song still being read as the show locks.
    ASSERT_TRUE (ctrlL());
    ASSERT_FALSE (show.isLocked());
    holdAt = asked.load() + 1;
    const auto refusals = h.countTrace (Show::lockedMessage);
    show.openList (listOf ("short.m3u8", 3));
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return asked.load() >= holdAt.load(); }, (int) timeLimitMs (10000)));
    ASSERT_TRUE (ctrlL());
    storageBack.signal();

    ASSERT_TRUE (h.waitForSongs ((int) timeLimitMs (30000)));
    EXPECT_EQ (show.tracks.size(), 600);
    EXPECT_EQ (autosaved(), saved);
    EXPECT_EQ (h.countTrace (Show::lockedMessage), refusals + 1);
}
