#pragma once

#include "midi/MidiDeviceLayer.h"

// The MIDI devices of the system, through the framework: outputs are juce::MidiOutput, inputs
// are opened and routed by the given device manager (used for MIDI only).
class JuceMidiDeviceLayer : public MidiDeviceLayer
{
public:
    explicit JuceMidiDeviceLayer (juce::AudioDeviceManager& midiDeviceManager);

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    bool isInputEnabled (const juce::String& identifier) override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    void addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    void removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;

private:
    juce::AudioDeviceManager& deviceManager;
};
