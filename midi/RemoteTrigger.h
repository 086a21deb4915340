#pragma once

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

// One way a pedal or controller says "do this": the kind of message, its channel and number, and
// whether a release follows each press. Plain values, copied freely between threads; reading a
// message against a trigger allocates nothing and takes no lock (the MIDI input thread does it
// for every message that arrives).
class RemoteTrigger
{
public:
    enum class Kind : std::uint8_t
    {
        controller,
        note,
        programChange,
        start,
        stop,
        resume // MIDI Continue
    };

    // What a message is to a trigger.
    enum class Reading : std::uint8_t
    {
        other,  // not this trigger's message
        press,  // acts
        release // the release of a momentary press: ignored
    };

    Kind kind = Kind::controller;
    std::uint8_t channel = 0;      // 1 to 16; 0 for any channel (and for Start, Stop, Continue)
    std::uint8_t number = 0;       // controller, note or program number
    bool momentary = false;        // a release follows each press, and only the press acts
    bool pressHigh = true;         // a momentary controller's press is a value of 64 or more

    // The controllers 111 to 115 as the player always read them: any channel, any value.
    static RemoteTrigger anyValueController (int number) noexcept;

    // The trigger a first message names when a pedal is learned (latching until a release is
    // seen); none for messages no pedal presses with (note offs, clock, aftertouch...).
    static std::optional<RemoteTrigger> pressedBy (std::uint8_t status, std::uint8_t data1,
                                                   std::uint8_t data2) noexcept;

    // Whether the message is the release of a press of this trigger.
    bool isReleasedBy (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const noexcept;

    Reading read (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const noexcept;

    // The same message, whatever press style: a pedal learned again replaces its old trigger.
    bool sameMessageAs (const RemoteTrigger& other) const noexcept;
    bool operator== (const RemoteTrigger& other) const noexcept;

    // For the musician: "Controller 64, channel 1, press and release".
    juce::String describe() const;

    std::unique_ptr<juce::XmlElement> toXml() const;
    static std::optional<RemoteTrigger> fromXml (const juce::XmlElement& element);

private:
    bool matchesChannel (std::uint8_t status) const noexcept;
};
