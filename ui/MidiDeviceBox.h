#pragma once

#include <functional>
#include <optional>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A drop-down list of MIDI devices: one entry per device of a list, in its order, with the ids
// 1, 2, 3... It asks for its devices again each time it opens (onOpen), and reports a pick of the
// entry that is already selected (onPickedAgain), which a plain combo box swallows: for a device
// that failed or went silent, picking it again is the musician's retry. Message thread only.
class MidiDeviceBox : public juce::ComboBox
{
public:
    MidiDeviceBox();
    ~MidiDeviceBox() override;

    // Makes these devices the entries; false when they are the entries already. A list that is
    // open is closed first: a pick from the entries it shows could name another device now.
    bool setDevices (const juce::Array<juce::MidiDeviceInfo>& newDevices);
    const juce::Array<juce::MidiDeviceInfo>& getDevices() const noexcept { return devices; }

    // The device of the selected entry, if an entry is selected.
    std::optional<juce::MidiDeviceInfo> getSelectedDevice() const;

    // Selects the entry of `device` (same identifier and name) without a notification; when it
    // has no entry, shows `textOtherwise` with nothing selected.
    void showDevice (const juce::MidiDeviceInfo& device, const juce::String& textOtherwise);

    std::function<void()> onOpen;
    std::function<void (const juce::MidiDeviceInfo&)> onPickedAgain;

    void showPopup() override;

private:
    void picked (const juce::MidiDeviceInfo& device);

    juce::Array<juce::MidiDeviceInfo> devices;
    std::optional<juce::MidiDeviceInfo> selectedWhenOpened;
    bool opening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceBox)
};
