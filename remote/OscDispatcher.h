#pragma once

#include <cstddef>

#include <lo/lo_osc_types.h>

#include "show/TransportCommand.h"

// Reads one OSC packet (liblo decodes it) into what it asks of the show. The addresses are
// exactly /lumora/play, /pause, /next, /previous, /start, /cue (int row, 1-based), /lock (int
// 0 or 1) and /subscribe; arguments other than those are ignored, and a /cue or /lock without
// its int asks nothing. Any thread; it keeps nothing.
class OscDispatcher
{
public:
    struct Request
    {
        enum Kind
        {
            malformed, // not an OSC message at all
            nothing,   // a message, but none of ours (or without its argument)
            transport,
            cue,
            lock,
            subscribe
        };

        Kind kind = nothing;
        TransportCommand command = TransportCommand::play;
        int value = 0;
    };

    static Request read (const void* data, size_t size);

private:
    static Request forAddress (const char* path, const char* types, lo_arg** argv, int argc);
    static bool firstInt (const char* types, lo_arg** argv, int argc, int& value);
};
