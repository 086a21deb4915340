#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"

// The capsule of five picture buttons at the top of the main panel: back (to the start of the
// song), previous song, next song, stop (pauses) and play. Each click calls the matching
// transport command of the show; the panel keeps no transport state of its own.
class TransportPanel : public juce::Component, public juce::Button::Listener
{
public:
    explicit TransportPanel (Show& show);
    ~TransportPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::Image backImage;
    juce::Image rewindImage;
    juce::Image fastForwardImage;
    juce::Image stopImage;
    juce::Image playImage;
    std::unique_ptr<juce::ImageButton> backButton;
    std::unique_ptr<juce::ImageButton> rewindButton;
    std::unique_ptr<juce::ImageButton> fastForwardButton;
    std::unique_ptr<juce::ImageButton> stopButton;
    std::unique_ptr<juce::ImageButton> playButton;

private:
    Show& show;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportPanel)
};
