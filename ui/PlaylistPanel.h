#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/PlaylistRoll.h"

// The set-list area: the "SONG SELECT" button and the loop button over the scrolling playlist
// roll. It is the drag-and-drop container in which rows are dragged to reorder the list.
class PlaylistPanel : public juce::Component,
                      public juce::Button::Listener,
                      public juce::DragAndDropContainer
{
public:
    PlaylistPanel();
    ~PlaylistPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void updateLoopButtonImages();
    void scrollToTrack (int trackIndex);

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
