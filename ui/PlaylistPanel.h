#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/PlaylistRoll.h"

// The set-list area: the "SONG SELECT" button and the loop button over the scrolling playlist
// roll. It is the drag-and-drop container in which rows are dragged to reorder the list.
class PlaylistPanel : public juce::Component,
                      public juce::Button::Listener,
                      public juce::DragAndDropContainer,
                      public juce::FileDragAndDropTarget
{
public:
    PlaylistPanel();
    ~PlaylistPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void updateLoopButtonImages();
    void scrollToTrack (int trackIndex);

    // The set list's own menu (right click anywhere on the list): open, save, reopen the last
    // set, choose the audio output.
    enum MenuItem
    {
        openSetList = 1,
        saveSetList,
        reopenLastSet,
        audioOutput
    };

    juce::PopupMenu createSetListMenu() const;
    void performMenuItem (int item);
    void showSetListMenu();
    void mouseDown (const juce::MouseEvent& event) override;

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
    static constexpr int loopButtonSize = 50;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistPanel)
};
