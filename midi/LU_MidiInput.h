#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_devices/juce_audio_devices.h>

#include "midi/RemoteEventRing.h"
#include "midi/RemoteTable.h"

class CommandIntake;
class RemoteMapping;
class Show;

// The remote-control callback of the chosen MIDI input. Runs on the system's MIDI input thread:
// finds what each message does in the remote mapping (the controllers 111 to 115 until others are
// learned), lets one press through per 50 ms, traces controllers, and posts each accepted
// command to the message thread. Releases of momentary pedals and messages that run nothing
// (an expression pedal on the same input) neither open nor close the gate. Every message and
// what became of it goes into the monitor's ring; while a pedal is being learned, messages only
// go there. It reads the mapping and the learning flag without waiting, and writes the ring
// without waiting; nothing else is shared with other threads.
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

    // The show's command intake, in place of this input's own gate: presses go there as the MIDI
    // remote's, stamped with the intake's clock (until a test sets this input's own), and the
    // intake brings them to the message thread. Set, like the target, before any input is routed
    // here.
    void setIntake (CommandIntake* showIntake);

    // The mapping the messages are read with, and the ring they are written to; set, like the
    // target, before any input is routed here. Without a mapping the standard one is read.
    void setMapping (RemoteMapping* newMapping) { mapping = newMapping; }
    void setMonitorRing (RemoteEventRing* ring) { monitorRing = ring; }

    // Message thread: while true, messages act on nothing (a pedal is being learned).
    void setLearning (bool on) noexcept { learning.store (on); }

    // The time on this input's clock.
    juce::int64 now() const { return clock(); }

    static bool isTransportController (int controllerNumber) noexcept;

    // Time of the last accepted transport controller; 0 until one is accepted.
    juce::int64 lastMessageTime = 0;
    int debounceMs = 50;

    static constexpr int firstTransportController = 111;
    static constexpr int lastTransportController = 115;

private:
    RemoteEventRing::Outcome pass (juce::int64 now) noexcept;
    RemoteEventRing::Outcome request (const RemoteEventRing::Event& event);
    void record (const RemoteEventRing::Event& event) noexcept;
    const RemoteTable& table() noexcept;

    Clock clock;
    RemoteMapping* mapping = nullptr;
    const RemoteTable standardTable = RemoteTable::standard();
    RemoteEventRing* monitorRing = nullptr;
    std::atomic<bool> learning { false };
    juce::WeakReference<Show> target;
    CommandIntake* intake = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LU_MidiInput)
};
