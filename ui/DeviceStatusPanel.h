#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "devices/AudioOutput.h"
#include "devices/MidiLinks.h"

// Three short lines under the MIDI strip: the audio output's state, then the MIDI input's and
// the MIDI output's, in the words of the trace (AudioOutput::describe, MidiLinks::describe). A
// line changes as soon as its device does; an output that is not open and a chosen MIDI device
// that failed or went away show in pink until they are back. Message thread only.
class DeviceStatusPanel : public juce::Component,
                          private AudioOutput::Listener,
                          private MidiLinks::Listener
{
public:
    DeviceStatusPanel (AudioOutput& audioOutput, MidiLinks& midiLinks);
    ~DeviceStatusPanel() override;

    void resized() override;

    juce::Label audioLine, midiInLine, midiOutLine;

    static constexpr int lineHeight = 14;
    static constexpr juce::uint32 calmColour = 0xFFB0C4DE;  // light steel blue
    static constexpr juce::uint32 faultColour = 0xFFFFC0CB; // pink

private:
    void audioOutputChanged() override;
    void midiLinkChanged (MidiLinks::Direction direction) override;
    void showAudio();
    void showMidi (MidiLinks::Direction direction);

    // The shell's, which outlive the window and so this panel.
    AudioOutput& audio;
    MidiLinks& links;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceStatusPanel)
};
