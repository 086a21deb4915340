/*
 * Shows the set list's roll in a viewport below the song and loop buttons, and turns clicks, menu
 * picks and dropped files into calls on the show. The panel keeps no list of its own: it reads
 * tracks, lock and settings from the show when it needs them. A loop click only asks the show to
 * switch; the picture follows when showChanged() comes back. Menu picks all go through
 * performMenuItem(), which can also be called without a menu, so the checks that matter are
 * repeated there.
 */
#include "ui/PlaylistPanel.h"

#include "BinaryData.h"
#include "model/SetListFile.h"
#include "model/SettingsLine.h"
#include "ui/AudioOutputChooser.h"
#include "ui/EmbeddedImage.h"
#include "ui/RemoteControlPanel.h"
#include "ui/SongSettingsDialog.h"

PlaylistPanel::PlaylistPanel (Show& s, juce::AudioDeviceManager& devices, MidiRemote& midiRemote)
    : show (s),
      deviceManager (devices),
      remote (midiRemote)
{
    // This already calls resized(), before the loop button exists.
    setSize (500, 500);

    songSelectButton.setColour (juce::TextButton::buttonColourId, juce::Colours::navy);
    songSelectButton.setButtonText ("SONG SELECT");
    songSelectButton.addListener (this);
    // Without keyboard focus, a click on the button does not make it the target of later key
    // presses.
    songSelectButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (songSelectButton);

    playlistRoll = std::make_unique<PlaylistRoll> (show);
    playlistRoll->onMenu = [this] (int row) { showSetListMenu (row); };
    playlistRoll->setSize (getWidth() - 12, getHeight());
    addAndMakeVisible (*playlistRoll);
    addAndMakeVisible (viewport);
    // The false keeps ownership with playlistRoll; the viewport must not delete the roll.
    viewport.setViewedComponent (playlistRoll.get(), false);

    // Made by the build for the loop button's box.
    loopOnImage = EmbeddedImage::load (BinaryData::loop_on_small_png, BinaryData::loop_on_small_pngSize);
    loopOffImage = EmbeddedImage::load (BinaryData::loop_off_small_png, BinaryData::loop_off_small_pngSize);

    loopButton = std::make_unique<juce::ImageButton> ("loopButton");
    loopButton->addListener (this);
    loopButton->setWantsKeyboardFocus (false);
    addAndMakeVisible (*loopButton);

    // The picture's state is set before listening starts, since showChanged() redraws only when
    // the show differs from it.
    loopEnabled = show.isPlaylistLoopOn();
    updateLoopButtonImages();
    resized();
    show.addListener (this);
}

PlaylistPanel::~PlaylistPanel()
{
    // A Song settings window still open when the player quits goes with the panel: left to the
    // framework's shutdown it would outlive the show it listens to.
    delete songSettingsWindow.getComponent();
    show.removeListener (this);
    loopButton->removeListener (this);
    songSelectButton.removeListener (this);

    // The roll goes before the viewport that shows it.
    viewport.setViewedComponent (nullptr, false);
    playlistRoll.reset();
}

void PlaylistPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::deepskyblue);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 20.0f);
}

void PlaylistPanel::resized()
{
    songSelectButton.setBounds (10, 10, 130, 40);

    // Null during the constructor's setSize(); the constructor calls resized() again once the
    // button is made.
    if (loopButton != nullptr)
        loopButton->setBounds (getWidth() - 88, 10, loopButtonSize, loopButtonSize);

    viewport.setBounds (3, 70, getWidth() - 3, getHeight() - 83);
}

void PlaylistPanel::buttonClicked (juce::Button* button)
{
    if (button == &songSelectButton)
        loadFiles();
    else if (button == loopButton.get())
        show.setPlaylistLoop (! show.isPlaylistLoopOn());
}

// The loop button shows the show's loop, whoever switched it.
void PlaylistPanel::showChanged (int changes)
{
    // settingsChanged covers other settings too, so the comparison with the state last shown
    // avoids setting the same images again.
    if ((changes & Show::settingsChanged) == 0 || loopEnabled == show.isPlaylistLoopOn())
        return;

    loopEnabled = show.isPlaylistLoopOn();
    updateLoopButtonImages();
}

void PlaylistPanel::revealRow (int index)
{
    scrollToTrack (index);
}

void PlaylistPanel::loadFiles()
{
    juce::FileChooser chooser ("Select audio file to load",
                               juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                               SetListDocument::songPatterns,
                               true,
                               false);

    if (chooser.browseForMultipleFilesToOpen())
        show.addFiles (chooser.getResults());
}

void PlaylistPanel::chooseListToOpen()
{
    // An empty File means the musician cancelled, and the show is then left alone.
    if (const auto file = askForFile (false); file != juce::File())
        show.openList (file);
}

void PlaylistPanel::chooseListToSave()
{
    if (const auto file = askForFile (true); file != juce::File())
        show.saveList (file);
}

juce::File PlaylistPanel::askForFile (bool forSaving)
{
    // When set, chooseFile replaces the dialog altogether, including the overwrite question.
    if (chooseFile)
        return chooseFile (forSaving);

    const auto last = show.getDocument().getLastFolder();
    // The remembered folder may have gone since, for example with a removed drive; the music
    // folder then stands in.
    const auto start = last.isDirectory() ? last : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    juce::FileChooser chooser (forSaving ? "Save set list" : "Open set list", start, "*.m3u8;*.m3u", true, false);

    // The true makes the dialog ask before an existing file is overwritten.
    if (forSaving)
        return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();

    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

void PlaylistPanel::updateLoopButtonImages()
{
    const auto& image = loopEnabled ? loopOnImage : loopOffImage;
    // One picture serves all three states, dimmed to 0.7 under the pointer. The first false keeps
    // the bounds that resized() gave, and the final 0.5 makes clicks on pixels less than half
    // opaque miss the button.
    loopButton->setImages (false, true, true,
                           image, 1.0f, juce::Colours::transparentBlack,
                           image, 0.7f, juce::Colours::transparentBlack,
                           image, 1.0f, juce::Colours::transparentBlack,
                           0.5f);
}

void PlaylistPanel::scrollToTrack (int trackIndex)
{
    // No row to scroll to (the list may have emptied while the last track played).
    if (! juce::isPositiveAndBelow (trackIndex, show.tracks.size()))
        return;

    // A row above the view is aligned with its top edge, a row below with its bottom edge, and a
    // row fully in view moves nothing. If rows were 40 pixels high and the view 200, row 7 would
    // end at 320, so the view would move to 320 - 200 = 120.
    const auto rowHeight = TrackItem::rowHeight;
    const auto rowTop = trackIndex * rowHeight;
    const auto viewTop = viewport.getViewPositionY();
    const auto viewHeight = viewport.getViewHeight();

    // However far the musician scrolled away, the whole row comes into view.
    if (rowTop < viewTop)
        viewport.setViewPosition (0, rowTop);
    else if (rowTop + rowHeight > viewTop + viewHeight)
        viewport.setViewPosition (0, rowTop + rowHeight - viewHeight);
}

juce::PopupMenu PlaylistPanel::createSetListMenu (int row) const
{
    const auto hasLastSet = show.getDocument().lastSetFile().existsAsFile();
    const auto levelling = show.getLevelling();

    juce::PopupMenu targets;
    // The id carries the target as a positive number, so 16 stands for -16 LUFS. The tick goes to
    // the rounded target: -16.4 ticks -16, while -17 ticks nothing.
    for (const auto lufs : { 14, 16, 18, 20, 23 })
        targets.addItem (levelTargetFirst + lufs, juce::String (-lufs) + " LUFS", true,
                         juce::roundToInt (-levelling.targetLufs) == lufs);

    juce::PopupMenu fadeTimes;
    // Times are counted in tenths of a second so that they fit in an integer id: 5 is half a
    // second. A fade time that is not in the list, such as 2.5 s, leaves every entry unticked.
    for (const auto tenths : { 5, 10, 20, 30, 40, 60, 80, 100, 150, 200 })
        fadeTimes.addItem (fadeTimeFirst + tenths, SettingsLine::formatNumber (tenths / 10.0) + " s", true,
                           juce::roundToInt (show.getSettings().getFadeSeconds() * 10.0) == tenths);

    juce::PopupMenu menu;
    menu.addItem (openSetList, "Open set list...");
    menu.addItem (saveSetList, "Save set list...");
    menu.addItem (reopenLastSet, "Reopen last set", hasLastSet);
    menu.addSeparator();
    // While the show is locked, the entries for outputs, OSC, song settings, levelling and fade
    // time are greyed; Fade out, Panic and the unlock entry stay usable.
    menu.addItem (audioOutput, "Audio output...", ! show.isLocked());
    menu.addItem (outputs, juce::String (juce::CharPointer_UTF8 ("Outputs\xe2\x80\xa6")), ! show.isLocked());
    menu.addItem (remoteControl, "Remote control...");
    menu.addItem (oscFromNetwork, "Allow OSC from the network (port " + juce::String (show.getOscPort()) + ")",
                  ! show.isLocked(), show.allowsOscFromNetwork());
    menu.addItem (oscUnlockFromNetwork, "Allow OSC to unlock the show from the network", ! show.isLocked(),
                  show.allowsOscUnlockFromNetwork());
    menu.addSeparator();
    menu.addItem (songSettings, juce::String (juce::CharPointer_UTF8 ("Song settings\xe2\x80\xa6")),
                  ! show.isLocked() && juce::isPositiveAndBelow (row, show.tracks.size()));
    menu.addItem (levelSongs, "Level songs (" + SettingsLine::formatNumber (levelling.targetLufs) + " LUFS)", ! show.isLocked(),
                  levelling.on);
    menu.addSubMenu ("Level target", targets, ! show.isLocked());
    menu.addSeparator();
    menu.addItem (fadeOut, "Fade out (Ctrl+Shift+F)");
    menu.addItem (panic, "Panic: silence now (Ctrl+Shift+P)");
    menu.addSubMenu ("Fade time (" + SettingsLine::formatNumber (show.getSettings().getFadeSeconds()) + " s)", fadeTimes,
                     ! show.isLocked());
    menu.addSeparator();
    menu.addItem (stageView, "Stage view");
    menu.addItem (bandView, juce::String (juce::CharPointer_UTF8 ("Band view\xe2\x80\xa6")));
    menu.addItem (lockShow, show.isLocked() ? "Unlock the show" : "Lock the show");
    return menu;
}

void PlaylistPanel::performMenuItem (int item, int row)
{
    // The id ranges must keep this order: plain items up to levelTargetFirst, level targets above
    // it but not beyond fadeTimeFirst, fade times above that. A level id that passed fadeTimeFirst
    // would be taken for a fade time. Here fadeTimeFirst + 30 sets 3 seconds.
    if (item > fadeTimeFirst)
    {
        show.getSettings().setFadeSeconds ((item - fadeTimeFirst) / 10.0);
        return;
    }

    if (item > levelTargetFirst)
    {
        // Picking a target also switches levelling on; levelTargetFirst + 16 gives -16.
        show.setLevelling (true, -(item - levelTargetFirst));
        return;
    }

    switch (item)
    {
        case openSetList:   chooseListToOpen(); break;
        case saveSetList:   chooseListToSave(); break;
        case reopenLastSet: show.reopenLastSet(); break;
        case audioOutput:   chooseAudioOutput(); break;
        case remoteControl:
            RemoteControlPanel::show (remote.getRemoteMapping(), remote.getRemoteMonitor(), getTopLevelComponent());
            break;
        case lockShow:      show.setLocked (! show.isLocked()); break;
        case oscFromNetwork: show.setOscFromNetwork (! show.allowsOscFromNetwork()); break;
        case oscUnlockFromNetwork: show.setOscUnlockFromNetwork (! show.allowsOscUnlockFromNetwork()); break;
        // The window is remembered so that the destructor can delete it if it is still open.
        case songSettings:  songSettingsWindow = SongSettingsDialog::open (show, row, getTopLevelComponent()); break;
        case levelSongs:    show.setLevelling (! show.getLevelling().on, show.getLevelling().targetLufs); break;
        case stageView:     if (onStageView) onStageView(); break;
        case bandView:      if (onBandView) onBandView(); break;
        case fadeOut:       show.perform (TransportCommand::fade); break;
        case panic:         show.perform (TransportCommand::panic); break;
        // The lock is asked about again because it may have come on after the menu was built.
        case outputs:       if (onOutputs && ! show.refusesChanges()) onOutputs(); break;
        // A menu dismissed without a pick reports 0 and ends here.
        default:            break;
    }
}

void PlaylistPanel::chooseAudioOutput()
{
    if (! show.refusesChanges())
        AudioOutputChooser::show (deviceManager, getTopLevelComponent());
}

void PlaylistPanel::showSetListMenu (int row)
{
    // The row is named by its id: the list may change while the menu is open.
    juce::Component::SafePointer<PlaylistPanel> panel (this);
    // If the menu opens on row 2 and a song is then inserted above, the id leads to row 3 at the
    // pick. An id of 0 stands for no row.
    const auto id = juce::isPositiveAndBelow (row, show.tracks.size()) ? show.tracks.getUnchecked (row)->id : 0;
    createSetListMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                           [panel, id] (int item) {
                                               // The menu is asynchronous, so the panel may be gone
                                               // by the time it answers.
                                               if (panel != nullptr)
                                                   panel->performMenuItem (item, panel->show.getSetList().indexOfId (id));
                                           });
}

void PlaylistPanel::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showSetListMenu();
}

bool PlaylistPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable item is enough to accept the whole drag, and filesDropped() then passes on every
    // path unfiltered. Folders count without a look inside.
    for (const auto& path : files)
    {
        const juce::File file (path);

        if (file.isDirectory() || SongLoader::isSong (file) || SetListFile::isSetListFile (file))
            return true;
    }

    return false;
}

// The row under the point in the roll, whatever the scroll; below the last row: the end.
int PlaylistPanel::rowForDropAt (int y) const
{
    // With the viewport at y 70 and scrolled by 100, a drop at y 130 is at 160 in the roll, which
    // would be row 4 if rows were 40 pixels high. A drop above the list gives a negative value and
    // is raised to row 0; there is no upper limit here.
    const auto rollY = y - viewport.getY() + viewport.getViewPositionY();
    return juce::jmax (0, rollY / TrackItem::rowHeight);
}

void PlaylistPanel::filesDropped (const juce::StringArray& files, int, int y)
{
    show.addPaths (files, rowForDropAt (y));
}
