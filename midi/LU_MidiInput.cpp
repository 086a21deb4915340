#include "midi/LU_MidiInput.h"

#include "app/Trace.h"
#include "midi/MidiIncomingMessageCallback.h"

LU_MidiInput::LU_MidiInput()
    : clock ([] { return juce::Time::getCurrentTime().toMilliseconds(); })
{
}

LU_MidiInput::~LU_MidiInput() = default;

void LU_MidiInput::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

void LU_MidiInput::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! message.isController())
        return;

    const auto now = clock();
    const auto diff = now - lastMessageTime;
    Trace::line ("TIME " + juce::String (now) + " Last " + juce::String (lastMessageTime) + " diff " + juce::String (diff));

    // One gate for all controllers, measured from the last accepted message.
    if (lastMessageTime != 0 && diff <= debounceMs)
        return;

    lastMessageTime = now;
    Trace::line ("Midi Rcvd: " + juce::String (message.getControllerNumber()) + " "
                 + juce::String (message.getControllerValue()));

    (new MidiIncomingMessageCallback (message.getControllerNumber()))->post();
}

void LU_MidiInput::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
}
