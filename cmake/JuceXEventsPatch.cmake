# The message loop waits for the X connection to become readable, but Xlib keeps requests in its
# output buffer until something flushes it, and reads events into its own queue while it waits for
# a reply; neither makes the connection readable. A window created or shown from a click (the
# file chooser) could then reach the display only when the next event arrived, and an event read
# early waited just as long. In the copies the loop, before it waits, lets the window system flush
# the connection and dispatch the events Xlib already holds.
# Everything else is the installed module as it stands.

include(${CMAKE_CURRENT_LIST_DIR}/JucePatching.cmake)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_FILE}")

# The message loop (message thread only) asks the hook before it returns idle or sleeps.
file(READ "${JUCE_MODULES_DIR}/juce_events/native/juce_linux_Messaging.cpp" _messaging)

_lumora_replace_once(_messaging
"// this function expects that it will NEVER be called simultaneously for two concurrent threads
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages)"
"// Set by the window system while it has a display: flushes the connection and dispatches the
// events Xlib has queued; true when it dispatched any.
std::function<bool()> lumoraDispatchBeforeWaiting;

// this function expects that it will NEVER be called simultaneously for two concurrent threads
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages)")

_lumora_replace_once(_messaging
"            if (runLoop->dispatchPendingEvents())
                break;

            if (returnIfNoPendingMessages)"
"            if (runLoop->dispatchPendingEvents())
                break;

            if (lumoraDispatchBeforeWaiting != nullptr && lumoraDispatchBeforeWaiting())
                break;

            if (returnIfNoPendingMessages)")

_lumora_use_patched(juce_events "native/juce_linux_Messaging.cpp" _messaging)

# The window system: the connection's reader also serves as the hook.
file(READ "${JUCE_MODULES_DIR}/juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp" _xwindows)

_lumora_replace_once(_xwindows
"    LinuxEventLoop::registerFdCallback (X11Symbols::getInstance()->xConnectionNumber (display),
                                        [this] (int)
                                        {
                                            do"
"    const auto dispatchXEvents = [this]
                                        {
                                            do")

_lumora_replace_once(_xwindows
"                                            } while (display != nullptr);
                                        });

    return true;"
"                                            } while (display != nullptr);
                                        };

    LinuxEventLoop::registerFdCallback (X11Symbols::getInstance()->xConnectionNumber (display),
                                        [dispatchXEvents] (int) { dispatchXEvents(); });

    // XPending flushes the output buffer and reads what has arrived without waiting.
    lumoraDispatchBeforeWaiting = [this, dispatchXEvents]
    {
        {
            XWindowSystemUtilities::ScopedXLock xLock;

            if (X11Symbols::getInstance()->xPending (display) == 0)
                return false;
        }

        dispatchXEvents();
        return true;
    };

    return true;")

_lumora_replace_once(_xwindows
"        LinuxEventLoop::unregisterFdCallback (X11Symbols::getInstance()->xConnectionNumber (display));"
"        lumoraDispatchBeforeWaiting = nullptr;
        LinuxEventLoop::unregisterFdCallback (X11Symbols::getInstance()->xConnectionNumber (display));")

_lumora_replace_once(_xwindows
"namespace juce
{"
"namespace juce
{

extern std::function<bool()> lumoraDispatchBeforeWaiting;")

# A window that is not resizable keeps its size limits through every move: the framework writes
# the window manager's size hints again on each change of bounds with only the position and size,
# which drops the minimum and maximum it set just before, so a window manager could resize the
# player's fixed-size window and break its layout.
_lumora_replace_once(_xwindows
"            hints->flags  = USSize | USPosition;
            hints->x      = newBounds.getX();
            hints->y      = newBounds.getY();
            hints->width  = newBounds.getWidth();
            hints->height = newBounds.getHeight();"
"            hints->flags  = USSize | USPosition;
            hints->x      = newBounds.getX();
            hints->y      = newBounds.getY();
            hints->width  = newBounds.getWidth();
            hints->height = newBounds.getHeight();

            if ((peer->getStyleFlags() & ComponentPeer::windowIsResizable) == 0)
            {
                hints->flags |= PMinSize | PMaxSize;
                hints->min_width  = hints->max_width  = newBounds.getWidth();
                hints->min_height = hints->max_height = newBounds.getHeight();
            }")

# The window's protocols (WM_DELETE_WINDOW above all) are named with atoms that the framework only
# looks up, and that only a window manager creates: a window made before any window manager ran
# had no WM_PROTOCOLS, so a window manager started (or restarted) later could only close it by
# killing its connection, which ends the process through Xlib's I/O-error exit before the audio
# device is closed. The atoms are created where they are missing, as the others are.
_lumora_replace_once(_xwindows
"Atom XWindowSystemUtilities::Atoms::getIfExists (::Display* display, const char* name)
{
    return X11Symbols::getInstance()->xInternAtom (display, name, True);
}"
"Atom XWindowSystemUtilities::Atoms::getIfExists (::Display* display, const char* name)
{
    return X11Symbols::getInstance()->xInternAtom (display, name, False);
}")

_lumora_use_patched(juce_gui_basics "native/x11/juce_linux_XWindowSystem.cpp" _xwindows)
