/*
 * Turns each short MIDI message into one event: filtered, stamped, looked up in the table, judged
 * and recorded. With an intake, request() has the press judged and delivered there; without one,
 * pass() applies the local gate and the command is posted afterwards. Both routes set
 * lastMessageTime when a press is accepted. The setters write plain members that the handler
 * reads, so they must be called before messages arrive.
 */
#include "midi/LU_MidiInput.h"

#include <chrono>

#include "base/Trace.h"
#include "midi/MidiIncomingMessageCallback.h"
#include "midi/RemoteMapping.h"
#include "show/CommandIntake.h"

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

void LU_MidiInput::setIntake (CommandIntake* showIntake)
{
    intake = showIntake;

    // Event times and the intake's gate must share one clock to be comparable. This replaces any
    // clock set earlier, so a test's setClock has to come after it; a null intake leaves the clock
    // as it is.
    if (intake != nullptr)
        clock = [showIntake] { return showIntake->now(); };
}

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

    if (size < 1 || size > 3)
        return false;

    const auto status = message.getRawData()[0];
    // An empty system exclusive, F0 F7, is only two bytes long and passes the size test, so its
    // status is checked as well.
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
    // A program change has one data byte and MIDI Start has none; bytes that did not arrive are
    // read as 0, never from beyond the message.
    event.data1 = size > 1 ? data[1] : 0;
    event.data2 = size > 2 ? data[2] : 0;

    // Tested before the lookup, so a pedal that is already mapped can be learned again without
    // running its command or moving the gate.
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
        // Read before the press is judged, so the traced difference is to the previous accepted
        // press and not to this one. The intake's gate is asked because other remotes may have
        // moved it.
        const auto last = intake != nullptr ? intake->getGate().lastPassed() : lastMessageTime;
        Trace::line ("TIME " + juce::String (event.timeMs) + " Last " + juce::String (last) + " diff "
                     + juce::String (event.timeMs - last));
    }

    // The gate is there for a chattering pedal (and, shared, for several remotes at once): it is
    // measured from the last accepted press, and only presses pass through it.
    switch (found.reading)
    {
        case RemoteTrigger::Reading::press:   event.outcome = intake != nullptr ? request (event) : pass (event.timeMs); break;
        case RemoteTrigger::Reading::release:
            event.outcome = RemoteEventRing::Outcome::releaseIgnored;
            if (intake != nullptr)
                intake->released (CommandSource::midiRemote);
            break;
        case RemoteTrigger::Reading::other:   event.outcome = RemoteEventRing::Outcome::noCommand; break;
    }

    // Refused presses leave no "Midi Rcvd" line, which keeps a chattering or held pedal from
    // filling the trace. A muted press is still traced.
    if (event.outcome != RemoteEventRing::Outcome::dropped && event.outcome != RemoteEventRing::Outcome::repeat
        && event.outcome != RemoteEventRing::Outcome::flood)
    {
        if (controller)
            Trace::line ("Midi Rcvd: " + juce::String (message.getControllerNumber()) + " "
                         + juce::String (message.getControllerValue()));
        else if (found.reading != RemoteTrigger::Reading::other)
            Trace::line ("Midi Rcvd: " + message.getDescription());
    }

    record (event);

    // With an intake the press was already delivered inside request(), so posting here too would
    // run it twice. The message queue takes ownership of the posted object, hence the bare new.
    if (event.outcome == RemoteEventRing::Outcome::acted && intake == nullptr)
        (new MidiIncomingMessageCallback (found.command, target))->post();
}

// The intake takes the press (and brings it to the show) or says why not. The press is named by
// its message's bytes: a held pedal repeats exactly those.
RemoteEventRing::Outcome LU_MidiInput::request (const RemoteEventRing::Event& event)
{
    using Outcome = CommandIntake::Outcome;
    // Status goes in the low byte, then data1, then data2: bytes B0 73 7F give 0x7F73B0.
    const auto what = static_cast<std::uint32_t> (event.status) | static_cast<std::uint32_t> (event.data1) << 8
                      | static_cast<std::uint32_t> (event.data2) << 16;

    switch (intake->request (event.command, CommandSource::midiRemote, event.timeMs, { what, false }))
    {
        case Outcome::acted:   lastMessageTime = event.timeMs; return RemoteEventRing::Outcome::acted;
        case Outcome::dropped: return RemoteEventRing::Outcome::dropped;
        case Outcome::repeat:  return RemoteEventRing::Outcome::repeat;
        case Outcome::flood:   return RemoteEventRing::Outcome::flood;
        case Outcome::muted:   return RemoteEventRing::Outcome::muted;
    }

    return RemoteEventRing::Outcome::dropped;
}

RemoteEventRing::Outcome LU_MidiInput::pass (juce::int64 now) noexcept
{
    // A last time of 0 means nothing was accepted yet, so the first press passes. With 50 ms and a
    // last press at 1000, one at 1050 is dropped and one at 1051 passes. A dropped press leaves
    // the time alone, so chatter cannot lengthen the interval.
    const auto passed = ! (lastMessageTime != 0 && now - lastMessageTime <= debounceMs);

    if (! passed)
        return RemoteEventRing::Outcome::dropped;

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
