#include "harness/XDisplayProbe.h"

#include <X11/Xlib.h>

namespace
{
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}

// Errors of the probe's own requests: a window it asks about may be gone by the time the server
// reads the request (a window of this process closing, or, on a shared display, any window), and
// Xlib's default handler would end the process over it. The handler is the process's, and held
// only while a request of the probe is under way; errors of other connections meanwhile are
// theirs to ignore, as the framework's own handler does.
Display* probing = nullptr;
bool probeFailed = false;

int noteError (Display* display, XErrorEvent*)
{
    if (display == probing)
        probeFailed = true;

    return 0;
}

// Runs `request` on the probe's connection and waits for the server's answer to it; false when
// the server answered with an error.
template <typename Request>
bool withoutFatalErrors (Display* display, Request&& request)
{
    XSync (display, False);
    probing = display;
    probeFailed = false;
    auto* const previous = XSetErrorHandler (noteError);
    const auto answered = request();
    XSync (display, False);
    XSetErrorHandler (previous);
    probing = nullptr;
    return answered && !probeFailed;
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
    XWindowAttributes attributes{};

    return withoutFatalErrors (d, [&] { return XGetWindowAttributes (d, window, &attributes) != 0; }) &&
           attributes.map_state == IsViewable;
}

void XDisplayProbe::sendExpose (unsigned long window)
{
    auto* d = asDisplay (display);
    XWindowAttributes attributes{};

    if (!withoutFatalErrors (d, [&] { return XGetWindowAttributes (d, window, &attributes) != 0; }))
        return;

    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.width = attributes.width;
    event.xexpose.height = attributes.height;
    withoutFatalErrors (d, [&] { return XSendEvent (d, window, False, ExposureMask, &event) != 0; });
}
