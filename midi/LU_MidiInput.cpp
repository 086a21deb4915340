/*
 * Turns each incoming MIDI message into an event, decides its outcome and posts a command for an
 * accepted press. Real-time and system exclusive traffic is filtered out first; the rest is
 * stamped with the clock, then either set aside for learning or looked up in the table and, if it
 * is a press, put to the gate. The event is recorded on each of these paths, and posting comes
 * last.
 */
#include "midi/LU_MidiInput.h"

#include <chrono>

#include "base/Trace.h"
#include "midi/MidiIncomingMessageCallback.h"
#include "midi/RemoteMapping.h"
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

// The function must not be empty, since each message that passes the filter calls it.
void LU_MidiInput::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

// Both ends are included: 111 and 115 count, 110 and 116 do not.
bool LU_MidiInput::isTransportController (int controllerNumber) noexcept
{
    return controllerNumber >= firstTransportController && controllerNumber <= lastTransportController;
}

const RemoteTable& LU_MidiInput::table() noexcept
{
    return mapping != nullptr ? mapping->current() : standardTable;
}

namespace
{
// Clock ticks, active sensing and system exclusive say nothing a pedal presses.
bool isRemoteMessage (const juce::MidiMessage& message) noexcept
{
    const auto size = message.getRawDataSize();

    // Remote events hold a status and at most two data bytes, so longer messages have no place in
    // them.
    if (size < 1 || size > 3)
        return false;

    const auto status = message.getRawData()[0];
    return status != 0xf8 && status != 0xfe && status != 0xff && status != 0xf0;
}
} // namespace

void LU_MidiInput::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! isRemoteMessage (message))
        return;

    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();
    RemoteEventRing::Event event;
    event.timeMs = clock();
    event.status = data[0];
    // Shorter messages get zeros for the missing bytes, so the lookup has three defined values.
    event.data1 = size > 1 ? data[1] : 0;
    event.data2 = size > 2 ? data[2] : 0;

    // Tested before the lookup and the gate, so a pedal pressed while learning does not delay the
    // next real press.
    if (learning.load())
    {
        event.outcome = RemoteEventRing::Outcome::learning;
        record (event);
        return;
    }

    const auto found = table().find (event.status, event.data1, event.data2);
    const auto controller = message.isController();
    event.command = found.command;

    if (controller)
    {
        // Read before the gate is asked, since passing it moves the time. With the last press at
        // 1000 and this one at 1030, the trace shows a difference of 30 even though the press is
        // then dropped.
        const auto last = gate != nullptr ? gate->lastPassed() : lastMessageTime;
        Trace::line ("TIME " + juce::String (event.timeMs) + " Last " + juce::String (last) + " diff "
                     + juce::String (event.timeMs - last));
    }

    // The gate is there for a chattering pedal (and, shared, for several remotes at once): it is
    // measured from the last accepted press, and only presses pass through it.
    switch (found.reading)
    {
        case RemoteTrigger::Reading::press:   event.outcome = pass (event.timeMs); break;
        case RemoteTrigger::Reading::release: event.outcome = RemoteEventRing::Outcome::releaseIgnored; break;
        case RemoteTrigger::Reading::other:   event.outcome = RemoteEventRing::Outcome::noCommand; break;
    }

    if (event.outcome != RemoteEventRing::Outcome::dropped)
    {
        if (controller)
            Trace::line ("Midi Rcvd: " + juce::String (message.getControllerNumber()) + " "
                         + juce::String (message.getControllerValue()));
        else if (found.reading != RemoteTrigger::Reading::other)
            Trace::line ("Midi Rcvd: " + message.getDescription());
    }

    record (event);

    // The message object is reference counted and the queue holds it once posted, so nothing is
    // deleted here.
    if (event.outcome == RemoteEventRing::Outcome::acted)
        (new MidiIncomingMessageCallback (found.command, target))->post();
}

RemoteEventRing::Outcome LU_MidiInput::pass (juce::int64 now) noexcept
{
    // The window includes its end: after a press accepted at 1000, one at 1050 is dropped and one
    // at 1051 passes. A dropped press leaves the time alone, so steady chatter cannot extend the
    // window.
    const auto passed = gate != nullptr ? gate->pass (now)
                                        : ! (lastMessageTime != 0 && now - lastMessageTime <= debounceMs);

    if (! passed)
        return RemoteEventRing::Outcome::dropped;

    // Kept up to date with a shared gate too, though the gate then decides.
    lastMessageTime = now;
    return RemoteEventRing::Outcome::acted;
}

void LU_MidiInput::record (const RemoteEventRing::Event& event) noexcept
{
    if (monitorRing != nullptr)
        monitorRing->write (event);
}

void LU_MidiInput::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
}
