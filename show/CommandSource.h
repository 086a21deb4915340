#pragma once

#include <cstdint>

// Where a transport command comes from. Each source has its own rules in the command intake
// (whether the gate holds it, whether a repeat or a flood can come from it, what mutes it).
enum class CommandSource : std::uint8_t
{
    buttons,    // the transport panel's buttons
    keys,       // the page-turner keys of the window and the stage view
    midiRemote, // pedals and controllers on the MIDI remote input
    osc,
    mpris, // the desktop's media controls
    webView,
    fade,
    panic
};

constexpr int commandSourceCount = 8;
