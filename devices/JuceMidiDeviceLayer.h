#pragma once

#include "devices/AlsaPortWatcher.h"
#include "devices/MidiDeviceLayer.h"

// The MIDI devices of the system, through the framework: outputs are juce::MidiOutput, inputs
// are opened and routed by the given device manager (used for MIDI only). Changes of the ports
// are followed through the ALSA sequencer's announcements. Where the sequencer cannot be watched
// the lists are read every half second and compared; where there is no sequencer yet, its
// appearance (a rare event: a first USB MIDI device loads it) is looked for once a second.
// Everything but the input callbacks runs on the message thread.
class JuceMidiDeviceLayer : public MidiDeviceLayer, private juce::Timer
{
public:
    explicit JuceMidiDeviceLayer (juce::AudioDeviceManager& midiDeviceManager);
    ~JuceMidiDeviceLayer() override;

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    bool isInputEnabled (const juce::String& identifier) override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    void addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    void removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    void setDevicesChangedCallback (std::function<void()> callback) override;

    // How often the lists are read when the sequencer's announcements cannot be followed.
    static constexpr int pollIntervalMs = 500;
    static constexpr int sequencerWaitIntervalMs = 1000;

    bool followsAnnouncements() const noexcept { return watcher != nullptr; }

private:
    void timerCallback() override;
    bool watchAnnouncements();
    static bool sequencerExists();
    juce::StringArray describeDevices();

    juce::AudioDeviceManager& deviceManager;
    std::function<void()> devicesChanged;
    std::unique_ptr<AlsaPortWatcher> watcher;
    juce::StringArray lastPolled;
};
