#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"

// The volume column: the caption "VOLUME", a wedge of 33 level lines that is both the display
// and the control (lines at and below the pointer light up; their height sets a linear gain),
// and the link button that switches both MIDI links at once. Both follow the show's gain and
// link, whoever set them (the desktop's volume control too). Message thread.
class VolumeBar : public juce::Component, public juce::Button::Listener, private Show::Listener
{
public:
    explicit VolumeBar (Show& show);
    ~VolumeBar() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // The gain a level (a y in the bar) stands for: 1 at the top line, 0 one spacing below the
    // bottom line, clamped to [minimumGain, maximumGain].
    float gainForLevel (float y) const;
    // The level (a y in the bar) that shows `gain`.
    float levelForGain (float gain) const;
    bool isInLevelArea (juce::Point<float> position) const;

    const int segmentCount = 33;
    const float minimumGain = 0.0f;
    const float maximumGain = 1.0f;
    const float lineThickness = 5.0f;
    const float lineStartX = 15.0f;
    const float lineEndX = 85.0f;
    const float topY = 100.0f;
    const float lineSpacing = 17.0f;
    const float lineTaper = 85.0f / 48.0f;
    bool pressed = false;
    float level = 0.0f;
    std::unique_ptr<juce::ImageButton> linkButton;
    juce::Image linkOnImage;
    juce::Image linkOffImage;
    bool linkOn = true;

private:
    void showChanged (int changes) override;
    void updateLinkButtonImages();
    Show& show;
    void setLevel (float y);

    static constexpr int linkButtonSize = 80;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeBar)
};
