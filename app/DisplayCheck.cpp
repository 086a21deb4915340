/*
 * Probes the display by opening a connection and closing it at once, so the answer holds for that
 * moment only.
 */
#include "app/DisplayCheck.h"

#include <cstdlib>

#include <X11/Xlib.h>

std::string DisplayCheck::problem (const std::string& programName)
{
    const auto* name = std::getenv ("DISPLAY");
    const std::string example = "e.g. DISPLAY=:0 " + programName;

    // Null must be ruled out first: the test for an empty value dereferences it, and the later
    // message appends it.
    if (name == nullptr || *name == '\0')
        return programName + ": no X display (DISPLAY is not set); start it from a desktop session or set DISPLAY, "
               + example;

    auto* display = XOpenDisplay (name);

    if (display == nullptr)
        return programName + ": no X display (cannot open DISPLAY=" + name
               + "); start it from a desktop session or set DISPLAY to a running X server, " + example;

    XCloseDisplay (display);
    return {};
}
