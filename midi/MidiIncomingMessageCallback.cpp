/*
 * Holds a command and a weak reference to the show until the message loop calls back, then passes
 * the command on if both are there.
 */
#include "midi/MidiIncomingMessageCallback.h"

#include "show/Show.h"

// The number constants are declared before the command in the class, so they are already
// initialised when commandOf reads them here.
MidiIncomingMessageCallback::MidiIncomingMessageCallback (int number, juce::WeakReference<Show> target)
    : controllerNumber (number),
      command (commandOf (number)),
      show (std::move (target))
{
}

// The command is already known, so -1 marks that no controller number came with it.
MidiIncomingMessageCallback::MidiIncomingMessageCallback (TransportCommand toRun, juce::WeakReference<Show> target)
    : controllerNumber (-1),
      command (toRun),
      show (std::move (target))
{
}

MidiIncomingMessageCallback::~MidiIncomingMessageCallback() = default;

std::optional<TransportCommand> MidiIncomingMessageCallback::commandOf (int number) const noexcept
{
    if (number == backNumber)
        return TransportCommand::returnToStart;
    if (number == rewindNumber)
        return TransportCommand::previousTrack;
    if (number == fastForwardNumber)
        return TransportCommand::nextTrack;
    if (number == stopNumber)
        return TransportCommand::pause;
    if (number == playNumber)
        return TransportCommand::play;

    // Other numbers, 116 included, give no command, and messageCallback then does nothing.
    return std::nullopt;
}

void MidiIncomingMessageCallback::messageCallback()
{
    auto* target = show.get();

    if (target != nullptr && command.has_value())
        target->remote (*command);
}
