#pragma once

#include <optional>

#include <juce_core/juce_core.h>

#include "show/Show.h"

// The band view's messages as JSON text. What the player sends, made from the show on the
// message thread: "state" (what plays, its times as heard, what follows, the set's rest) and
// "rows" (the whole set list). What a client sends, read on the server's threads: a command
// with its PIN; anything else is nothing.
class WebMessages
{
public:
    static juce::String state (const Show& show);
    static juce::String rows (const Show& show);
    static juce::String refused (const juce::String& reason);

    struct Request
    {
        enum class Kind
        {
            nothing,
            command, // a transport command this player runs
            unknown  // a command it does not have
        };

        Kind kind = Kind::nothing;
        TransportCommand command = TransportCommand::play;
        juce::String pin;
    };

    // Text of at most a few kilobytes, in any form.
    static Request read (const char* data, size_t size);

    static juce::String stateName (const Show& show);

private:
    static bool hasLongNumber (const char* data, size_t size);
    static constexpr size_t maxDigits = 9;
};
