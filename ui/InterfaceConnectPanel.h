#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in the window at its final size until its controls are built.
class InterfaceConnectPanel : public juce::Component
{
public:
    InterfaceConnectPanel();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceConnectPanel)
};
