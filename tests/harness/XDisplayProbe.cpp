/*
 * Asks the X server about windows over a connection of its own, opened on the default display and
 * closed with the object. Both queries need that connection, so isOpen() must be true before they
 * are called.
 */
#include "harness/XDisplayProbe.h"

#include <X11/Xlib.h>

namespace
{
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}

// Searches the whole tree below parent, depth first, and stops at the first match.
bool holds (Display* display, Window parent, Window wanted)
{
    Window root = 0, ofParent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, parent, &root, &ofParent, &children, &count) == 0)
        return false;

    auto found = false;

    for (unsigned int i = 0; i < count && ! found; ++i)
        found = children[i] == wanted || holds (display, children[i], wanted);

    // Xlib allocates the child list, which is null for a window without children.
    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

XDisplayProbe::XDisplayProbe()
    : display (XOpenDisplay (nullptr))
{
}

XDisplayProbe::~XDisplayProbe()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool XDisplayProbe::isViewable (unsigned long window)
{
    auto* d = asDisplay (display);

    // Looked up first: asking for the attributes of a window the server does not have is an error.
    if (! holds (d, DefaultRootWindow (d), window))
        return false;

    XWindowAttributes attributes {};
    return XGetWindowAttributes (d, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void XDisplayProbe::sendExpose (unsigned long window)
{
    auto* d = asDisplay (display);
    XWindowAttributes attributes {};
    // No lookup here: the window must exist.
    XGetWindowAttributes (d, window, &attributes);

    XEvent event {};
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.width = attributes.width;
    event.xexpose.height = attributes.height;
    // Without propagation, only clients that selected exposure events on this very window receive
    // it.
    XSendEvent (d, window, False, ExposureMask, &event);
    XSync (d, False);
}
