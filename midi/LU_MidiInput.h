#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_devices/juce_audio_devices.h>

class CommandGate;
class Show;

// The remote-control callback of the chosen MIDI input. Runs on the system's MIDI input thread:
// keeps controller messages only, lets one transport controller (111 to 115) through per 50 ms,
// traces, and posts each accepted transport controller to the message thread. Other controllers
// (an expression pedal on the same input) are traced but neither open nor close the gate. It
// shares nothing with other threads.
class LU_MidiInput : public juce::MidiInputCallback
{
public:
    LU_MidiInput();
    ~LU_MidiInput() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* messageData,
                                    int numBytesSoFar, double timestamp) override;

    // Milliseconds of a monotonic clock (never set back, unlike the wall clock); tests set their
    // own clock before messages arrive.
    using Clock = std::function<juce::int64()>;
    void setClock (Clock newClock);

    // The show the accepted commands go to; set on the message thread before any input is routed
    // here, and never changed while one is.
    void setTarget (juce::WeakReference<Show> show) { target = std::move (show); }

    // The gate every remote source shares (the show's), in place of this input's own; set, like
    // the target, before any input is routed here. Its times come from this input's clock.
    void setGate (CommandGate* sharedGate) { gate = sharedGate; }

    static bool isTransportController (int controllerNumber) noexcept;

    // Time of the last accepted transport controller; 0 until one is accepted.
    juce::int64 lastMessageTime = 0;
    int debounceMs = 50;

    static constexpr int firstTransportController = 111;
    static constexpr int lastTransportController = 115;

private:
    Clock clock;
    juce::WeakReference<Show> target;
    CommandGate* gate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LU_MidiInput)
};
