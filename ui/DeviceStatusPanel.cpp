/*
 * Keeps three labels in step with the audio output and the two MIDI directions. The constructor
 * subscribes to both sources and shows their present state, each later callback reads the status
 * behind its line again, and the destructor unsubscribes. Text and colour pass through one helper,
 * so they change together.
 */
#include "ui/DeviceStatusPanel.h"


namespace
{
void show (juce::Label& line, const juce::String& text, bool fault)
{
    line.setText (text, juce::dontSendNotification);
    line.setColour (juce::Label::textColourId,
                    juce::Colour (fault ? DeviceStatusPanel::faultColour : DeviceStatusPanel::calmColour));
}
} // namespace

DeviceStatusPanel::DeviceStatusPanel (AudioOutput& audioOutput, MidiLinks& midiLinks)
    : audio (audioOutput),
      links (midiLinks)
{
    setSize (500, 3 * lineHeight);
    // Clicks pass through the panel and its labels to whatever lies beneath.
    setInterceptsMouseClicks (false, false);

    for (auto* line : { &audioLine, &midiInLine, &midiOutLine })
    {
        // The look and feel gives labels a navy box; these lines sit on the panel's black.
        line->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        line->setFont (juce::Font (12.0f));
        line->setBorderSize ({ 0, 5, 0, 5 });
        line->setMinimumHorizontalScale (0.8f);
        line->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*line);
    }

    audio.addListener (this);
    links.addListener (this);

    // Fills the lines at once, without waiting for a first callback.
    showAudio();
    showMidi (MidiLinks::Direction::input);
    showMidi (MidiLinks::Direction::output);
}

DeviceStatusPanel::~DeviceStatusPanel()
{
    // Both sources outlive the panel and would otherwise keep a pointer to it after its end.
    audio.removeListener (this);
    links.removeListener (this);
}

void DeviceStatusPanel::resized()
{
    auto area = getLocalBounds();

    for (auto* line : { &audioLine, &midiInLine, &midiOutLine })
        line->setBounds (area.removeFromTop (lineHeight));
}

void DeviceStatusPanel::audioOutputChanged()
{
    showAudio();
}

void DeviceStatusPanel::midiLinkChanged (MidiLinks::Direction direction)
{
    showMidi (direction);
}

void DeviceStatusPanel::showAudio()
{
    const auto& status = audio.getStatus();
    // Every state but open counts as a fault here, while MIDI has a calm state for nothing chosen.
    show (audioLine, AudioOutput::describe (status), status.state != AudioOutput::State::open);
}

// Nothing chosen is no fault: many stages have no MIDI at all.
void DeviceStatusPanel::showMidi (MidiLinks::Direction direction)
{
    const auto& status = links.getStatus (direction);
    const auto fault = status.state == MidiLinks::State::failed || status.state == MidiLinks::State::gone;
    show (direction == MidiLinks::Direction::input ? midiInLine : midiOutLine, MidiLinks::describe (direction, status),
          fault);
}
