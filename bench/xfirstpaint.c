/* Waits for the first paint of a program's window and prints the milliseconds from the program's
   start until then: the first moment a viewable window of the process (_NET_WM_PID) shows more
   than 8 colours (a blank window has one or two). Looks every 2 ms, so the figure is the
   program's own and not that of the tools that look. Prints "timeout" when nothing is painted.
   Usage: xfirstpaint PID START-NS [TIMEOUT-MS], START-NS on CLOCK_REALTIME (date +%s%N). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

/* A window can go between finding it and reading it: such errors only mean "not yet". */
static int ignoreErrors (Display* display, XErrorEvent* error)
{
    (void) display;
    (void) error;
    return 0;
}

static long long nowNs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_REALTIME, &t);
    return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int belongsTo (Display* display, Window window, Atom pidAtom, unsigned long pid)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    int matches = 0;

    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data != NULL && count == 1 && format == 32)
        matches = *(unsigned long*) data == pid;

    if (data != NULL)
        XFree (data);

    return matches;
}

/* The first viewable window of the process below `parent`, or None. */
static Window findWindow (Display* display, Window parent, Atom pidAtom, unsigned long pid)
{
    Window root, up, *children = NULL, found = None;
    unsigned int count = 0;

    if (! XQueryTree (display, parent, &root, &up, &children, &count))
        return None;

    for (unsigned int i = 0; i < count && found == None; ++i)
    {
        XWindowAttributes attributes;

        if (belongsTo (display, children[i], pidAtom, pid) && XGetWindowAttributes (display, children[i], &attributes)
            && attributes.map_state == IsViewable)
            found = children[i];
        else
            found = findWindow (display, children[i], pidAtom, pid);
    }

    if (children != NULL)
        XFree (children);

    return found;
}

/* Reads 16 rows spread over the window rather than all of it: each look stays cheap for the X
   server, which the program being measured shares. */
static int isPainted (Display* display, Window window)
{
    XWindowAttributes attributes;

    if (! XGetWindowAttributes (display, window, &attributes) || attributes.width < 1 || attributes.height < 1)
        return 0;

    unsigned long seen[9];
    int distinct = 0;

    for (int row = 0; row < 16 && distinct <= 8; ++row)
    {
        const int y = (int) ((row + 0.5) * attributes.height / 16);
        XImage* image = XGetImage (display, window, 0, y, (unsigned) attributes.width, 1, AllPlanes, ZPixmap);

        if (image == NULL)
            return 0;

        for (int x = 0; x < attributes.width && distinct <= 8; ++x)
        {
            const unsigned long pixel = XGetPixel (image, x, 0);
            int known = 0;

            for (int i = 0; i < distinct && ! known; ++i)
                known = seen[i] == pixel;

            if (! known)
                seen[distinct++] = pixel;
        }

        XDestroyImage (image);
    }

    return distinct > 8;
}

int main (int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        fprintf (stderr, "usage: xfirstpaint PID START-NS [TIMEOUT-MS]\n");
        return 2;
    }

    const unsigned long pid = strtoul (argv[1], NULL, 10);
    const long long start = atoll (argv[2]);
    const long long timeoutNs = (argc == 4 ? atoll (argv[3]) : 10000) * 1000000LL;
    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "xfirstpaint: cannot open the display\n");
        return 1;
    }

    XSetErrorHandler (ignoreErrors);
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    const struct timespec pause = { 0, 2000000 };

    while (nowNs() - start < timeoutNs)
    {
        const Window window = findWindow (display, DefaultRootWindow (display), pidAtom, pid);

        if (window != None && isPainted (display, window))
        {
            printf ("%lld\n", (nowNs() - start) / 1000000LL);
            return 0;
        }

        nanosleep (&pause, NULL);
    }

    printf ("timeout\n");
    return 0;
}
