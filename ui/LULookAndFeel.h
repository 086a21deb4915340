#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look and feel: the dark scheme with the application's widget colours.
class LULookAndFeel : public juce::LookAndFeel_V4
{
public:
    LULookAndFeel();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LULookAndFeel)
};
