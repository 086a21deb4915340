#include "midi/LU_MidiInput.h"

#include <chrono>

#include "base/Trace.h"
#include "midi/MidiIncomingMessageCallback.h"
#include "show/CommandGate.h"

LU_MidiInput::LU_MidiInput()
    : clock ([] {
          return static_cast<juce::int64> (std::chrono::duration_cast<std::chrono::milliseconds> (
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
      })
{
}

LU_MidiInput::~LU_MidiInput() = default;

void LU_MidiInput::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

bool LU_MidiInput::isTransportController (int controllerNumber) noexcept
{
    return controllerNumber >= firstTransportController && controllerNumber <= lastTransportController;
}

void LU_MidiInput::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! message.isController())
        return;

    const auto now = clock();
    const auto last = gate != nullptr ? gate->lastPassed() : lastMessageTime;
    const auto diff = now - last;
    Trace::line ("TIME " + juce::String (now) + " Last " + juce::String (last) + " diff " + juce::String (diff));

    const auto number = message.getControllerNumber();
    const auto transport = isTransportController (number);

    // The gate is there for a chattering transport pedal (and, shared, for several remotes at
    // once): it is measured from the last accepted transport command, and only those pass through.
    if (transport)
    {
        const auto passed = gate != nullptr ? gate->pass (now) : ! (lastMessageTime != 0 && diff <= debounceMs);

        if (! passed)
            return;

        lastMessageTime = now;
    }

    Trace::line ("Midi Rcvd: " + juce::String (number) + " " + juce::String (message.getControllerValue()));

    // Only transport controllers run anything on the message thread.
    if (transport)
        (new MidiIncomingMessageCallback (number, target))->post();
}

void LU_MidiInput::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
}
