#include "devices/JuceMidiDeviceLayer.h"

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

JuceMidiDeviceLayer::~JuceMidiDeviceLayer()
{
    setDevicesChangedCallback (nullptr);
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

void JuceMidiDeviceLayer::setDevicesChangedCallback (std::function<void()> callback)
{
    stopTimer();
    watcher.reset();
    devicesChanged = std::move (callback);

    if (devicesChanged == nullptr)
        return;

    if (! watchAnnouncements())
        startTimer (sequencerExists() ? pollIntervalMs : sequencerWaitIntervalMs);

    lastPolled = sequencerExists() ? describeDevices() : juce::StringArray();
}

// Without a sequencer device there are no ports, and opening one would only have the ALSA library
// complain on standard error: its appearance (a first USB MIDI device loads the sequencer) is
// what the timer waits for then.
bool JuceMidiDeviceLayer::sequencerExists()
{
    return juce::File ("/dev/snd/seq").exists();
}

bool JuceMidiDeviceLayer::watchAnnouncements()
{
    if (sequencerExists())
        watcher = AlsaPortWatcher::open ([this] {
            if (devicesChanged != nullptr)
                devicesChanged();
        });

    return watcher != nullptr;
}

void JuceMidiDeviceLayer::timerCallback()
{
    if (! sequencerExists())
        return;

    // The sequencer has appeared: from now on its announcements tell, and the ports it brought
    // are there to read now.
    if (watchAnnouncements())
    {
        stopTimer();

        if (devicesChanged != nullptr)
            devicesChanged();

        return;
    }

    if (getTimerInterval() != pollIntervalMs)
        startTimer (pollIntervalMs);

    auto now = describeDevices();

    if (now == lastPolled)
        return;

    lastPolled = std::move (now);

    if (devicesChanged != nullptr)
        devicesChanged();
}

// Every device as direction, identifier and name: a device replaced by another under the same
// name, or the same device under another identifier, is a change too.
juce::StringArray JuceMidiDeviceLayer::describeDevices()
{
    juce::StringArray devices;

    for (const auto& device : getInputDevices())
        devices.add ("in " + device.identifier + " " + device.name);

    for (const auto& device : getOutputDevices())
        devices.add ("out " + device.identifier + " " + device.name);

    return devices;
}
