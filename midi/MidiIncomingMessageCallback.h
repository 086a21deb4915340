#pragma once

#include <juce_events/juce_events.h>

// Carries one accepted remote controller from the MIDI input thread to the message thread,
// where it runs the matching transport command if the MIDI links are on.
class MidiIncomingMessageCallback : public juce::CallbackMessage
{
public:
    explicit MidiIncomingMessageCallback (int controllerNumber);
    ~MidiIncomingMessageCallback() override;

    void messageCallback() override;

    const int backNumber = 111;
    const int rewindNumber = 112;
    const int fastForwardNumber = 113;
    const int stopNumber = 114;
    const int playNumber = 115;
    const int spareNumber = 116;
    const int controllerNumber;
};
