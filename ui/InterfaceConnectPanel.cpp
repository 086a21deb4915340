#include "ui/InterfaceConnectPanel.h"

#include "app/LumoraZEVApplication.h"

namespace
{
juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;

    for (const auto& device : devices)
        names.add (device.name);

    return names;
}
} // namespace

InterfaceConnectPanel::InterfaceConnectPanel()
{
    setSize (500, 35);
    outputBox.addListener (this);
    inputBox.addListener (this);
    addAndMakeVisible (outputBox);
    addAndMakeVisible (inputBox);

    auto* app = LumoraZEVApplication::getApp();

    outputBox.setText ("LINK SONG", juce::sendNotificationAsync);
    outputBox.setTextWhenNoChoicesAvailable ("No MIDI Outputs Enabled");

    if (app != nullptr)
        outputBox.addItemList (namesOf (app->getMidiDevices().getOutputDevices()), 1);

    inputBox.setText ("LINK TRANSPORT", juce::sendNotificationAsync);
    inputBox.setTextWhenNothingSelected ("No MIDI Inputs Enabled");
    // An input box without inputs says so in the musician's words, like the output box.
    inputBox.setTextWhenNoChoicesAvailable ("No MIDI Inputs Enabled");

    if (app != nullptr)
        inputBox.addItemList (namesOf (app->getMidiDevices().getInputDevices()), 1);
}

InterfaceConnectPanel::~InterfaceConnectPanel()
{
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
    auto* app = LumoraZEVApplication::getApp();

    if (app == nullptr)
        return;

    if (box == &outputBox)
        app->selectMidiOutput (outputBox.getSelectedItemIndex());
    else if (box == &inputBox)
        app->selectMidiInput (inputBox.getSelectedItemIndex());
}
