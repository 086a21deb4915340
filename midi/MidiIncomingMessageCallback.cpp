#include "midi/MidiIncomingMessageCallback.h"

#include "show/Show.h"

MidiIncomingMessageCallback::MidiIncomingMessageCallback (int number, juce::WeakReference<Show> target)
    : controllerNumber (number),
      show (std::move (target))
{
}

MidiIncomingMessageCallback::~MidiIncomingMessageCallback() = default;

void MidiIncomingMessageCallback::messageCallback()
{
    auto* target = show.get();

    if (target == nullptr)
        return;

    if (controllerNumber == backNumber)
        target->remote (TransportCommand::returnToStart);
    else if (controllerNumber == rewindNumber)
        target->remote (TransportCommand::previousTrack);
    else if (controllerNumber == fastForwardNumber)
        target->remote (TransportCommand::nextTrack);
    else if (controllerNumber == stopNumber)
        target->remote (TransportCommand::pause);
    else if (controllerNumber == playNumber)
        target->remote (TransportCommand::play);
}
