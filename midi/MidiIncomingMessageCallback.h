#pragma once

#include <optional>

#include <juce_events/juce_events.h>

#include "show/TransportCommand.h"

class Show;

// Carries one accepted remote command (or a standard controller, 111 to 115) from the MIDI input
// thread to the message thread, where the show runs it if the MIDI links are on. A message that
// arrives once the show has gone does nothing.
class MidiIncomingMessageCallback : public juce::CallbackMessage
{
public:
    MidiIncomingMessageCallback (int controllerNumber, juce::WeakReference<Show> show);
    MidiIncomingMessageCallback (TransportCommand command, juce::WeakReference<Show> show);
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
    std::optional<TransportCommand> commandOf (int number) const noexcept;

    std::optional<TransportCommand> command;
    juce::WeakReference<Show> show;
};
