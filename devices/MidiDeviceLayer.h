#pragma once

#include <functional>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

// Stands between the system's code and the MIDI devices: lists inputs and outputs, opens an
// output, enables an input and routes its messages to a callback. The program uses the
// framework's MIDI classes (JuceMidiDeviceLayer); tests use virtual ports.
class MidiDeviceLayer
{
public:
    // An opened output. Sending happens on the key sender's thread.
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
        virtual void startBackgroundThread() = 0;
    };

    virtual ~MidiDeviceLayer() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputDevices() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputDevices() = 0;

    // Null when the device cannot be opened.
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;

    virtual bool isInputEnabled (const juce::String& identifier) = 0;
    virtual void setInputEnabled (const juce::String& identifier, bool enabled) = 0;

    // The empty identifier stands for every enabled input. Once removeInputCallback returns, the
    // callback is not called again for that registration.
    virtual void addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;
    virtual void removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;

    // Called on the message thread, some time after the system's MIDI ports have changed (a device
    // plugged in or unplugged, a port renamed); the lists are then read again. Replaces the
    // callback set before; null stops the notifications. Set and cleared on the message thread.
    virtual void setDevicesChangedCallback (std::function<void()> callback) = 0;
};
