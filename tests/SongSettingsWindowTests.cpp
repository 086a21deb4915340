#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "ui/SongSettingsDialog.h"

namespace
{
bool menuHas (const juce::PopupMenu& menu, const juce::String& text, bool enabled)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text.startsWith (text))
            return it.getItem().isEnabled == enabled;

    return false;
}
} // namespace

// A right click on a row opens the list's menu; its "Song settings…" opens the dialog, which
// echoes each MIDI message in plain words, refuses what is not a MIDI message, and on OK hands
// the settings to the show; the row then shows its mark.
TEST (SongSettingsWindow, TheRightClickedRowsSettingsAreSetInTheDialog)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& show = h.show();
    for (int i = 0; i < 3; ++i)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (i) + ".wav"), i + 1, 4410));

    auto& panel = h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    auto& roll = *panel.playlistRoll;
    roll.layoutTracks();
    paintWindowNow (h);
    WindowInput input (*h.app().getMainWindow());

    // The menu opens as a window of its own, once the click has been handled.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    input.rightClick (roll, {100, TrackItem::rowHeight + 15});
    AppHarness::waitUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    const auto songSettings = juce::String (juce::CharPointer_UTF8 ("Song settings\xe2\x80\xa6"));
    EXPECT_TRUE (menuHas (panel.createSetListMenu (1), songSettings, true));
    EXPECT_TRUE (menuHas (panel.createSetListMenu (-1), songSettings, false));
    EXPECT_TRUE (menuHas (panel.createSetListMenu (1), "Level songs (-16 LUFS)", true));

    const auto rowBefore = rowView (h, 1)->createComponentSnapshot (rowView (h, 1)->getLocalBounds());
    panel.performMenuItem (PlaylistPanel::songSettings, 1);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return panel.songSettingsWindow != nullptr; }));
    auto* dialog = dynamic_cast<SongSettingsDialog*> (panel.songSettingsWindow->getContentComponent());
    ASSERT_NE (dialog, nullptr);

    dialog->after.setSelectedId (SongSettingsDialog::afterWait);
    dialog->waitSeconds.setText ("2.5", true);
    dialog->trim.setValue (-3.5);
    dialog->midi.setText ("C0 05\nB0 07 64\nZZ", true);
    AppHarness::pump (100);
    EXPECT_EQ (dialog->midiWords.getText(),
               "program change 6 on channel 1\ncontrol change 7 value 100 on channel 1\nnot a whole MIDI message: ZZ");
    EXPECT_FALSE (dialog->ok.isEnabled());

    dialog->midi.setText ("C0 05, B0 07 64", true);
    AppHarness::pump (100);
    ASSERT_TRUE (dialog->ok.isEnabled());
    WindowInput dialogInput (*panel.songSettingsWindow);
    dialogInput.click (dialog->ok, {10, 10});
    AppHarness::pump (100);

    EXPECT_EQ (panel.songSettingsWindow, nullptr);
    const auto& settings = show.tracks[1]->settings;
    EXPECT_EQ (settings.after, SongSettings::After::wait);
    EXPECT_EQ (settings.waitSeconds, 2.5);
    EXPECT_EQ (settings.trimDb, -3.5);
    EXPECT_EQ (settings.midi, (std::vector<SongSettings::MidiBytes>{{0xC0, 0x05}, {0xB0, 0x07, 0x64}}));
    EXPECT_TRUE (show.tracks[0]->settings.isDefault());

    EXPECT_EQ (rowView (h, 1)->note, "wait 2.5 s");
    const auto rowAfter = rowView (h, 1)->createComponentSnapshot (rowView (h, 1)->getLocalBounds());
    int changed = 0;
    for (int y = 0; y < rowAfter.getHeight(); ++y)
        for (int x = 0; x < rowAfter.getWidth(); ++x)
            changed += rowAfter.getPixelAt (x, y) != rowBefore.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 20) << "the row does not show its wait";
}

// The dialog's loudness line follows the show while it is open: levelling turned on, the song
// measured in the background, levelling turned off again, the row deleted.
TEST (SongSettingsWindow, TheLoudnessLineFollowsTheMeasurementWhileTheDialogIsOpen)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    auto& show = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 3, 44100 * 4));
    SongSettingsDialog dialog (show, show.tracks[0]->id);
    EXPECT_EQ (dialog.loudness.getText(), "Loudness: measured when songs are levelled");

    show.setLevelling (true, -16.0);
    EXPECT_TRUE (dialog.loudness.getText() == "Loudness: not measured yet" || show.tracks[0]->loudness.has_value());
    ASSERT_TRUE (Harness::waitUntil ([&] { return show.tracks[0]->loudness.has_value(); }, (int) timeLimitMs (20000)));
    EXPECT_TRUE (dialog.loudness.getText().containsWholeWord ("LUFS")) << dialog.loudness.getText();

    show.setLevelling (false);
    const auto measured = dialog.loudness.getText();
    EXPECT_TRUE (measured.containsWholeWord ("LUFS")) << "a measured song keeps its figures";

    // The row deleted under the open dialog: it keeps the last words said of it.
    show.trackClicked (show.tracks[0]);
    show.deleteSelectedTracks();
    ASSERT_TRUE (show.tracks.isEmpty());
    show.setLevelling (true, -16.0);
    EXPECT_EQ (dialog.loudness.getText(), measured);
}

// The dialog's transposition: the key it will be heard in follows the choice at once; on OK the
// row shows the shifted key and how far its render is, then the key alone once it is made.
TEST (SongSettingsWindow, TheTranspositionIsChosenAndTheRowFollowsIt)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& show = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 20), "Am");

    auto& panel = h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    panel.playlistRoll->layoutTracks();
    panel.performMenuItem (PlaylistPanel::songSettings, 0);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return panel.songSettingsWindow != nullptr; }));
    auto* dialog = dynamic_cast<SongSettingsDialog*> (panel.songSettingsWindow->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->transposer.heardKey.getText(), "Key: A Minor");

    dialog->transposer.shift.setSelectedId (102, juce::sendNotificationSync);
    dialog->transposer.formants.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (dialog->transposer.heardKey.getText(), "Key: B Minor (+2)");
    WindowInput dialogInput (*panel.songSettingsWindow);
    dialogInput.click (dialog->ok, {10, 10});
    AppHarness::pump (5); // the row takes the settings as OK hands them over

    const auto& settings = show.tracks[0]->settings;
    EXPECT_EQ (settings.transposeSemitones, 2);
    EXPECT_TRUE (settings.keepFormants);
    EXPECT_EQ (rowView (h, 0)->keyShown, "B Minor (+2)");
    EXPECT_TRUE (rowView (h, 0)->note.startsWith ("transposing ")) << rowView (h, 0)->note;

    ASSERT_TRUE (AppHarness::waitUntil (
        [&] { return show.transpositionOf (*show.tracks[0]).stage == Transpositions::Stage::ready; },
        (int) timeLimitMs (20000.0)));
    AppHarness::pump (100);
    EXPECT_EQ (rowView (h, 0)->note, "");
    EXPECT_EQ (rowView (h, 0)->keyShown, "B Minor (+2)");
}
