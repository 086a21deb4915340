/*
 * Turns raw MIDI bytes into triggers and judges later messages against them. pressedBy() builds a
 * latching trigger from a first message, and read() then sorts messages into press, release or
 * other, asking isReleasedBy() only when the trigger is momentary. Both sides take the status byte
 * apart with the same two helpers, so a trigger's channel compares directly with a message's.
 * toXml() and fromXml() carry the same five fields.
 */
#include "midi/RemoteTrigger.h"

namespace
{
constexpr std::uint8_t noteOff = 0x80, noteOn = 0x90, controlChange = 0xb0, programChange = 0xc0;
constexpr std::uint8_t midiStart = 0xfa, midiContinue = 0xfb, midiStop = 0xfc;

// Below 0xf0 the low four bits are the channel and are dropped, so 0xb3 becomes 0xb0. System
// messages keep the whole byte, since those bits tell Start from Stop.
std::uint8_t typeOf (std::uint8_t status) noexcept
{
    return status < 0xf0 ? static_cast<std::uint8_t> (status & 0xf0) : status;
}

// System messages give 0, the same value that means any channel in a trigger.
std::uint8_t channelOf (std::uint8_t status) noexcept
{
    return status < 0xf0 ? static_cast<std::uint8_t> ((status & 0x0f) + 1) : 0;
}

// In MIDI a note on with velocity 0 stands for a note off.
bool isNoteRelease (std::uint8_t type, std::uint8_t velocity) noexcept
{
    return type == noteOff || (type == noteOn && velocity == 0);
}

// Indexed by the value of Kind, so the order must follow the enum. The names are also written to
// XML: renaming one makes elements saved with the old name fail to load.
const char* const kindNames[] = { "controller", "note", "program", "start", "stop", "continue" };
} // namespace

RemoteTrigger RemoteTrigger::anyValueController (int number) noexcept
{
    // The other fields keep their defaults, so the trigger is latching and read() takes any value,
    // 0 included, as a press.
    RemoteTrigger trigger;
    trigger.number = static_cast<std::uint8_t> (number);
    return trigger;
}

std::optional<RemoteTrigger> RemoteTrigger::pressedBy (std::uint8_t status, std::uint8_t data1,
                                                       std::uint8_t data2) noexcept
{
    RemoteTrigger trigger;
    trigger.channel = channelOf (status);
    trigger.number = static_cast<std::uint8_t> (data1 & 0x7f);

    switch (typeOf (status))
    {
        case controlChange:
            trigger.kind = Kind::controller;
            // Remembers on which side of 64 the press fell. A pedal that sends 0 when pressed gets
            // false, and its release is then a value of 64 or more.
            trigger.pressHigh = data2 >= 64;
            return trigger;
        case noteOn:
            if (data2 == 0)
                return std::nullopt;
            trigger.kind = Kind::note;
            return trigger;
        case programChange: trigger.kind = Kind::programChange; return trigger;
        case midiStart:     trigger.kind = Kind::start; break;
        case midiStop:      trigger.kind = Kind::stop; break;
        case midiContinue:  trigger.kind = Kind::resume; break;
        default:            return std::nullopt;
    }

    // Start, Stop and Continue have no number. Zeroing it keeps stray data bytes from making two
    // such triggers differ in sameMessageAs().
    trigger.number = 0;
    return trigger;
}

bool RemoteTrigger::matchesChannel (std::uint8_t status) const noexcept
{
    return channel == 0 || channel == channelOf (status);
}

// Does not look at momentary, so it can also be asked of a trigger that is still latching.
bool RemoteTrigger::isReleasedBy (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const noexcept
{
    if (! matchesChannel (status) || data1 != number)
        return false;

    const auto type = typeOf (status);

    if (kind == Kind::note)
        return isNoteRelease (type, data2);

    // The release lies across 64 from the press: with pressHigh true, 63 and 0 are releases, while
    // 64 and 127 are not.
    return kind == Kind::controller && type == controlChange && (data2 >= 64) != pressHigh;
}

RemoteTrigger::Reading RemoteTrigger::read (std::uint8_t status, std::uint8_t data1,
                                            std::uint8_t data2) const noexcept
{
    const auto type = typeOf (status);

    switch (kind)
    {
        case Kind::start:  return type == midiStart ? Reading::press : Reading::other;
        case Kind::stop:   return type == midiStop ? Reading::press : Reading::other;
        case Kind::resume: return type == midiContinue ? Reading::press : Reading::other;
        case Kind::programChange:
            return type == programChange && matchesChannel (status) && data1 == number ? Reading::press
                                                                                       : Reading::other;
        case Kind::controller:
        case Kind::note:
            break;
    }

    // Note offs are let through for a note trigger, so that they can be read as its release
    // further down.
    const auto wanted = kind == Kind::controller ? type == controlChange
                                                 : type == noteOn || type == noteOff;

    if (! wanted || ! matchesChannel (status) || data1 != number)
        return Reading::other;

    // A latching pedal's every message is a press, whatever it says.
    if (! momentary)
        return Reading::press;

    // Whatever is not a release counts as a press, repeated values on the press side included.
    return isReleasedBy (status, data1, data2) ? Reading::release : Reading::press;
}

bool RemoteTrigger::sameMessageAs (const RemoteTrigger& other) const noexcept
{
    return kind == other.kind && channel == other.channel && number == other.number;
}

bool RemoteTrigger::operator== (const RemoteTrigger& other) const noexcept
{
    return sameMessageAs (other) && momentary == other.momentary && pressHigh == other.pressHigh;
}

juce::String RemoteTrigger::describe() const
{
    switch (kind)
    {
        case Kind::start:  return "MIDI Start";
        case Kind::stop:   return "MIDI Stop";
        case Kind::resume: return "MIDI Continue";
        case Kind::controller:
        case Kind::note:
        case Kind::programChange:
            break;
    }

    const auto where = channel == 0 ? juce::String ("any channel") : "channel " + juce::String (channel);

    if (kind == Kind::programChange)
        return "Program " + juce::String (number) + ", " + where;

    // The last argument sets the octave of middle C, so note 60 is named C3.
    const auto what = kind == Kind::note ? "Note " + juce::MidiMessage::getMidiNoteName (number, true, true, 3)
                                         : "Controller " + juce::String (number);

    if (channel == 0)
        return what + ", " + where + ", any value";

    return what + ", " + where + (momentary ? ", press and release" : ", every message");
}

std::unique_ptr<juce::XmlElement> RemoteTrigger::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("TRIGGER");
    element->setAttribute ("kind", kindNames[static_cast<int> (kind)]);
    element->setAttribute ("channel", channel);
    element->setAttribute ("number", number);
    element->setAttribute ("momentary", momentary);
    element->setAttribute ("pressHigh", pressHigh);
    return element;
}

std::optional<RemoteTrigger> RemoteTrigger::fromXml (const juce::XmlElement& element)
{
    const auto kindName = element.getStringAttribute ("kind");
    const auto channel = element.getIntAttribute ("channel", -1);
    const auto number = element.getIntAttribute ("number", -1);

    // A missing attribute reads as -1 and fails here. The check must come before the casts to
    // eight bits, which would turn a channel of 257 into 1.
    if (! juce::isPositiveAndNotGreaterThan (channel, 16) || ! juce::isPositiveAndBelow (number, 128))
        return std::nullopt;

    for (int k = 0; k < static_cast<int> (std::size (kindNames)); ++k)
    {
        if (kindName != kindNames[k])
            continue;

        RemoteTrigger trigger;
        trigger.kind = static_cast<Kind> (k);
        trigger.channel = static_cast<std::uint8_t> (channel);
        trigger.number = static_cast<std::uint8_t> (number);
        // Without these two attributes the trigger gets the same values as a fresh one: latching,
        // with a high press.
        trigger.momentary = element.getBoolAttribute ("momentary");
        trigger.pressHigh = element.getBoolAttribute ("pressHigh", true);
        return trigger;
    }

    // An unknown kind gives no trigger, rather than one of the default kind.
    return std::nullopt;
}
