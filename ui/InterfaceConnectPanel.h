#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The MIDI strip: "LINK TRANSPORT" lists the inputs that can drive the transport, "LINK SONG"
// the outputs that receive the key. Choices go to the application by list position.
class InterfaceConnectPanel : public juce::Component, public juce::ComboBox::Listener
{
public:
    InterfaceConnectPanel();
    ~InterfaceConnectPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;

    juce::ComboBox outputBox;
    juce::ComboBox inputBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceConnectPanel)
};
