#pragma once

#include <string>

// Whether the X display the program would open is there. Asked before the framework starts:
// without a display the framework only asserts and runs on with no window, which tells a
// musician who started the player over SSH or from a service nothing.
class DisplayCheck
{
public:
    // Empty when the display named by DISPLAY can be opened; otherwise one line for standard
    // error that says what is missing and how to give the program a display.
    static std::string problem (const std::string& programName);
};
