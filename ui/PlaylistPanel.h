#pragma once

#include <functional>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "midi/MidiRemote.h"
#include "show/Show.h"
#include "ui/PlaylistRoll.h"

// The set-list area: the "SONG SELECT" button and the loop button over the scrolling playlist
// roll. It is the drag-and-drop container in which rows are dragged to reorder the list, the
// target for files dropped from a file manager, and the home of the set list's menu and dialogs.
class PlaylistPanel : public juce::Component,
                      public juce::Button::Listener,
                      public juce::DragAndDropContainer,
                      public juce::FileDragAndDropTarget,
                      private Show::Listener
{
public:
    PlaylistPanel (Show& show, juce::AudioDeviceManager& deviceManager, MidiRemote& midiRemote);
    ~PlaylistPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void updateLoopButtonImages();
    void scrollToTrack (int trackIndex);

    // The set list's own menu (right click anywhere on the list): open, save, reopen the last
    // set, choose the audio output, learn the remote's pedals, let OSC in from the network (its
    // port shown) and let it unlock from there; the settings of the song right-clicked, levelling
    // the set; open or close the stage view; lock the show; fade out, the panic, and how long a
    // fade takes.
    enum MenuItem
    {
        openSetList = 1,
        saveSetList,
        reopenLastSet,
        audioOutput,
        remoteControl,
        lockShow,
        oscFromNetwork,
        songSettings,
        levelSongs,
        stageView,
        oscUnlockFromNetwork,
        bandView,
        fadeOut,
        panic,
        outputs,
        levelTargetFirst = 100, // + the target's LU below 0
        fadeTimeFirst = 200     // + the fade's time in tenths of a second
    };

    // `row`: the row right-clicked, -1 for none.
    juce::PopupMenu createSetListMenu (int row = -1) const;
    void performMenuItem (int item, int row = -1);
    void showSetListMenu (int row = -1);
    // The song settings window opened last (null once closed).
    juce::Component::SafePointer<juce::DialogWindow> songSettingsWindow;
    void mouseDown (const juce::MouseEvent& event) override;

    // The dialogs (the framework's choosers) behind "SONG SELECT", "Open set list…" and
    // "Save set list…".
    void loadFiles();
    void chooseListToOpen();
    void chooseListToSave();
    void chooseAudioOutput();

    // Opens or closes the stage view (its window belongs to the main window's content).
    std::function<void()> onStageView;
    // "Band view…": the shell opens the web server's dialog.
    std::function<void()> onBandView;
    // "Outputs…": the shell opens the output buses' dialog.
    std::function<void()> onOutputs;

    // Test seam: what a set-list dialog would answer (an empty file: cancelled).
    std::function<juce::File (bool forSaving)> chooseFile;

    // Songs, folders and set lists dropped from a file manager go in where they are dropped.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    int rowForDropAt (int y) const;

    juce::TextButton songSelectButton;
    std::unique_ptr<PlaylistRoll> playlistRoll;
    juce::Viewport viewport;
    std::unique_ptr<juce::ImageButton> loopButton;
    juce::Image loopOnImage;
    juce::Image loopOffImage;
    bool loopEnabled = true;

private:
    void showChanged (int changes) override;
    void revealRow (int index) override;
    juce::File askForFile (bool forSaving);

    Show& show;
    juce::AudioDeviceManager& deviceManager;
    MidiRemote& remote;
    static constexpr int loopButtonSize = 50;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistPanel)
};
