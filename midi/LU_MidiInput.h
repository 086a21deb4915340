#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_devices/juce_audio_devices.h>

// The remote-control callback of the chosen MIDI input. Runs on the system's MIDI input thread:
// keeps controller messages only, lets one through per 50 ms, traces, and posts each accepted
// one to the message thread. It shares nothing with other threads.
class LU_MidiInput : public juce::MidiInputCallback
{
public:
    LU_MidiInput();
    ~LU_MidiInput() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* messageData,
                                    int numBytesSoFar, double timestamp) override;

    // Wall-clock milliseconds since 1970; tests set their own clock before messages arrive.
    using Clock = std::function<juce::int64()>;
    void setClock (Clock newClock);

    juce::int64 lastMessageTime = 0;
    int debounceMs = 50;

private:
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LU_MidiInput)
};
