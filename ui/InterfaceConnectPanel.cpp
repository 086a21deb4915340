#include "ui/InterfaceConnectPanel.h"


namespace
{
const juce::String outputCaption ("LINK SONG");
const juce::String inputCaption ("LINK TRANSPORT");
} // namespace

InterfaceConnectPanel::InterfaceConnectPanel (MidiLinks& midiLinks) : links (midiLinks)
{
    setSize (500, 35);
    outputBox.addListener (this);
    inputBox.addListener (this);
    addAndMakeVisible (outputBox);
    addAndMakeVisible (inputBox);

    // A click opens the list without taking the keyboard: the arrow keys run the transport.
    outputBox.setMouseClickGrabsKeyboardFocus (false);
    inputBox.setMouseClickGrabsKeyboardFocus (false);

    // The entries first: setting them clears the text of a box, and the captions must stay.
    outputBox.setDevices (links.getDevices().getOutputDevices());
    inputBox.setDevices (links.getDevices().getInputDevices());

    outputBox.setText (outputCaption, juce::sendNotificationAsync);
    outputBox.setTextWhenNoChoicesAvailable ("No MIDI Outputs Enabled");

    inputBox.setText (inputCaption, juce::sendNotificationAsync);
    inputBox.setTextWhenNothingSelected ("No MIDI Inputs Enabled");
    // An input box without inputs says so in the musician's words, like the output box.
    inputBox.setTextWhenNoChoicesAvailable ("No MIDI Inputs Enabled");

    for (auto direction : { MidiLinks::Direction::output, MidiLinks::Direction::input })
    {
        auto& box = boxOf (direction);

        // The list a musician opens is the one of the moment, whether or not the system has
        // announced its latest change yet.
        box.onOpen = [this] { readLists(); };

        box.onPickedAgain = [this, direction] (const juce::MidiDeviceInfo& device) { choose (direction, device); };
    }

    links.addListener (this);
}

InterfaceConnectPanel::~InterfaceConnectPanel()
{
    links.removeListener (this);

    outputBox.removeListener (this);
    inputBox.removeListener (this);
}

void InterfaceConnectPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (juce::Colours::navy);
    g.fillRoundedRectangle (5.0f, 0.0f, w - 10.0f, h, 20.0f);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (5.0f, 1.0f, w - 10.0f, h - 2.0f, 20.0f, 2.0f);
}

void InterfaceConnectPanel::resized()
{
    auto area = juce::Rectangle<int> (20, 5, getWidth() - 40, getHeight() - 10);
    area.removeFromRight (20);
    outputBox.setBounds (area.removeFromRight (getWidth() / 2 - 40));
    inputBox.setBounds (area.removeFromRight (getWidth() / 2 - 40));
}

void InterfaceConnectPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &outputBox && box != &inputBox)
        return;

    const auto direction = box == &outputBox ? MidiLinks::Direction::output : MidiLinks::Direction::input;
    const auto& held = links.getStatus (direction);
    const auto selected = boxOf (direction).getSelectedDevice();

    // The start's report of the caption, while the link holds a device it took up from the last
    // run: nothing was picked. A musician's pick of the same entry arrives through onPickedAgain.
    if (held.state != MidiLinks::State::none
        && (! selected || (selected->identifier == held.identifier && selected->name == held.name)))
    {
        showLink (direction);
        return;
    }

    if (const auto device = boxOf (direction).getSelectedDevice())
    {
        choose (direction, *device);
        return;
    }

    // Nothing selected (the caption at start-up): a position outside every list.
    if (direction == MidiLinks::Direction::output)
        links.chooseOutput (-1);
    else
        links.chooseInput (-1);
}

// The device picked is found in the list read now; the links take its position there.
void InterfaceConnectPanel::choose (MidiLinks::Direction direction, const juce::MidiDeviceInfo& device)
{
    const auto output = direction == MidiLinks::Direction::output;
    const auto list = output ? links.getDevices().getOutputDevices() : links.getDevices().getInputDevices();
    const auto index = list.indexOf (device);

    // Gone between the list's opening and the pick: there is nothing to choose, and the box shows
    // the current lists and choice again.
    if (index < 0)
    {
        readLists();
        showLink (direction);
        return;
    }

    if (output)
        links.chooseOutput (index);
    else
        links.chooseInput (index);

    // The same choice again changes no state, and no notification puts the box right.
    showLink (direction);
}

void InterfaceConnectPanel::midiDevicesChanged()
{
    readLists();
}

void InterfaceConnectPanel::midiLinkChanged (MidiLinks::Direction direction)
{
    showLink (direction);
}

void InterfaceConnectPanel::readLists()
{
    if (outputBox.setDevices (links.getDevices().getOutputDevices()))
        showLink (MidiLinks::Direction::output);

    if (inputBox.setDevices (links.getDevices().getInputDevices()))
        showLink (MidiLinks::Direction::input);
}

// The box shows what its link holds: the device's entry, or its name marked as gone while it is
// away (a device of the same name may be listed: it is not the one chosen), or the caption when
// nothing is chosen.
void InterfaceConnectPanel::showLink (MidiLinks::Direction direction)
{
    const auto& status = links.getStatus (direction);
    auto& box = boxOf (direction);
    const auto caption = direction == MidiLinks::Direction::output ? outputCaption : inputCaption;

    if (status.state == MidiLinks::State::none)
        box.setText (caption, juce::dontSendNotification);
    else
        box.showDevice ({ status.name, status.identifier }, status.name + " (gone)");
}

MidiDeviceBox& InterfaceConnectPanel::boxOf (MidiLinks::Direction direction) noexcept
{
    return direction == MidiLinks::Direction::output ? outputBox : inputBox;
}
