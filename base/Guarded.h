#pragma once

#include <exception>
#include <string>

#include "base/Trace.h"

// One round of a thread's work: an exception that escapes it (a file that makes a reader throw,
// memory refused) is traced, when the trace can still be had, and the thread goes on with its
// next round. Nothing that comes in from outside ends a thread, nor the player with it. True
// when the round ran to its end. Any thread but the audio thread.
inline void traceEscaped (const char* where, const char* what) noexcept
{
    try
    {
        Trace::line (std::string (where) + ": " + what + "; going on");
    }
    catch (...)
    {
    }
}

template <typename Round>
bool guarded (const char* where, Round&& round) noexcept
{
    try
    {
        round();
        return true;
    }
    catch (const std::exception& e)
    {
        traceEscaped (where, e.what());
    }
    catch (...)
    {
        traceEscaped (where, "an unknown exception");
    }

    return false;
}
