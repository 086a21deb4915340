#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look and feel: the dark scheme with the application's widget colours, and text
// buttons drawn as rounded capsules that keep their look under the pointer.
class LULookAndFeel : public juce::LookAndFeel_V4
{
public:
    LULookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LULookAndFeel)
};
