#include "ui/MidiDeviceBox.h"

MidiDeviceBox::MidiDeviceBox() : juce::ComboBox (juce::String())
{
}

MidiDeviceBox::~MidiDeviceBox() = default;

bool MidiDeviceBox::setDevices (const juce::Array<juce::MidiDeviceInfo>& newDevices)
{
    if (newDevices == devices)
        return false;

    if (isPopupActive() && ! opening)
        hidePopup();

    devices = newDevices;
    clear (juce::dontSendNotification);

    for (int i = 0; i < devices.size(); ++i)
    {
        const auto device = devices.getReference (i);
        const auto text = device.name.isNotEmpty() ? device.name : device.identifier;

        // The entry knows its device: a pick reaches `picked` with it even if the entries change
        // before the pick is delivered.
        getRootMenu()->addItem (juce::PopupMenu::Item (text).setID (i + 1).setAction (
            [safe = juce::Component::SafePointer<MidiDeviceBox> (this), device] {
                if (safe != nullptr)
                    safe->picked (device);
            }));
    }

    return true;
}

std::optional<juce::MidiDeviceInfo> MidiDeviceBox::getSelectedDevice() const
{
    const auto index = getSelectedItemIndex();

    if (! juce::isPositiveAndBelow (index, devices.size()))
        return std::nullopt;

    return devices.getReference (index);
}

void MidiDeviceBox::showDevice (const juce::MidiDeviceInfo& device, const juce::String& textOtherwise)
{
    const auto index = devices.indexOf (device);

    if (index >= 0)
        setSelectedItemIndex (index, juce::dontSendNotification);
    else
        setText (textOtherwise, juce::dontSendNotification);
}

void MidiDeviceBox::showPopup()
{
    opening = true;

    if (onOpen != nullptr)
        onOpen();

    opening = false;
    selectedWhenOpened = getSelectedDevice();
    juce::ComboBox::showPopup();
}

// A pick of another entry changes the selection, which the box reports to its listeners; only a
// pick of the entry selected when the list opened is reported here.
void MidiDeviceBox::picked (const juce::MidiDeviceInfo& device)
{
    if (selectedWhenOpened == device && onPickedAgain != nullptr)
        onPickedAgain (device);
}
