#pragma once

#include <juce_events/juce_events.h>

class Show;

// Carries one accepted remote controller from the MIDI input thread to the message thread,
// where the show runs the matching transport command if the MIDI links are on. A message that
// arrives once the show has gone does nothing.
class MidiIncomingMessageCallback : public juce::CallbackMessage
{
public:
    MidiIncomingMessageCallback (int controllerNumber, juce::WeakReference<Show> show);
    ~MidiIncomingMessageCallback() override;

    void messageCallback() override;

    const int backNumber = 111;
    const int rewindNumber = 112;
    const int fastForwardNumber = 113;
    const int stopNumber = 114;
    const int playNumber = 115;
    const int spareNumber = 116;
    const int controllerNumber;

private:
    juce::WeakReference<Show> show;
};
