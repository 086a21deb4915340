#pragma once

#include <cstddef>
#include <vector>

#include <lo/lo_osc_types.h>

#include "show/TransportCommand.h"

// Reads one OSC packet (liblo decodes each message) into what it asks of the show: a message,
// or a bundle whose messages (and bundles) ask in their order, at once whatever their time tag.
// The addresses are exactly /lumora/play, /pause, /next, /previous, /start, /cue (row, 1-based),
// /lock (0 or 1) and /subscribe (an optional port to reply to). A transport address acts on a
// press only, as a surface's button sends it: no argument, or a non-zero number first (its
// release, 0, asks nothing). Where a number is asked an int and a float both give it (a float
// rounded); a /cue or /lock without one asks nothing. Any thread; it keeps nothing.
class OscDispatcher
{
public:
    struct Request
    {
        enum Kind
        {
            malformed, // not an OSC message or bundle at all
            nothing,   // a message, but none of ours (or without its argument)
            transport,
            cue,
            lock,
            subscribe
        };

        Kind kind = nothing;
        TransportCommand command = TransportCommand::play;
        int value = 0; // the row, the lock, or the port to reply to (0: the sender's own)
    };

    // What the packet asks, in order: one request for a message, at most `maxRequests` for a
    // bundle (the rest ask nothing), one `malformed` for bytes that are neither.
    static std::vector<Request> read (const void* data, size_t size);

    static constexpr int maxRequests = 32;
    static constexpr int maxBundleDepth = 8;

private:
    static bool readBundle (const char* data, size_t size, int depth, std::vector<Request>& into);
    static Request readMessage (const void* data, size_t size);
    static Request forAddress (const char* path, const char* types, lo_arg** argv, int argc);
    static bool firstNumber (const char* types, lo_arg** argv, int argc, double& value);
};
