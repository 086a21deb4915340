/*
 * Passes each request straight to JUCE and keeps no device state of its own. Device lists are
 * fetched anew on each call, and input enabling and callbacks go to the device manager, which is
 * held by reference and must outlive this object. Outputs bypass that manager: they are opened
 * directly and handed to the caller, who owns them.
 */
#include "midi/JuceMidiDeviceLayer.h"

namespace
{
class JuceOutput : public MidiDeviceLayer::Output
{
public:
    explicit JuceOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
    void startBackgroundThread() override { output->startBackgroundThread(); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

JuceMidiDeviceLayer::JuceMidiDeviceLayer (juce::AudioDeviceManager& manager) : deviceManager (manager)
{
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceLayer::getInputDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceLayer::getOutputDevices()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiDeviceLayer::Output> JuceMidiDeviceLayer::openOutput (const juce::String& identifier)
{
    // openDevice gives an empty pointer when the device cannot be opened, and the caller then gets
    // nullptr. A JuceOutput is therefore built only around a real device, which lets its methods
    // use output unchecked.
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutput> (std::move (output));

    return nullptr;
}

bool JuceMidiDeviceLayer::isInputEnabled (const juce::String& identifier)
{
    return deviceManager.isMidiInputDeviceEnabled (identifier);
}

void JuceMidiDeviceLayer::setInputEnabled (const juce::String& identifier, bool enabled)
{
    deviceManager.setMidiInputDeviceEnabled (identifier, enabled);
}

void JuceMidiDeviceLayer::addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    deviceManager.addMidiInputDeviceCallback (identifier, callback);
}

void JuceMidiDeviceLayer::removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    deviceManager.removeMidiInputDeviceCallback (identifier, callback);
}
