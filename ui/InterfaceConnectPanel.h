#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "devices/MidiLinks.h"
#include "ui/MidiDeviceBox.h"

// The MIDI strip: "LINK TRANSPORT" lists the inputs that can drive the transport, "LINK SONG"
// the outputs that receive the key. The lists are read again whenever a box opens and whenever
// the system's ports change, and each box shows the device its link holds (by identifier, so it
// follows the device when positions change). A pick goes to the links as the device's
// position in the list read at that moment; picking the chosen entry again retries it. Message
// thread only.
class InterfaceConnectPanel : public juce::Component,
                              public juce::ComboBox::Listener,
                              private MidiLinks::Listener
{
public:
    explicit InterfaceConnectPanel (MidiLinks& midiLinks);
    ~InterfaceConnectPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;

    MidiDeviceBox outputBox;
    MidiDeviceBox inputBox;

private:
    void midiDevicesChanged() override;
    void midiLinkChanged (MidiLinks::Direction direction) override;

    void readLists();
    void showLink (MidiLinks::Direction direction);
    void choose (MidiLinks::Direction direction, const juce::MidiDeviceInfo& device);
    MidiDeviceBox& boxOf (MidiLinks::Direction direction) noexcept;

    // The shell's links, which outlive the window and so this panel.
    MidiLinks& links;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceConnectPanel)
};
