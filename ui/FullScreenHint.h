#pragma once

// Asks the window manager to show a top-level window full-screen on its monitor (or to stop), by
// the desktop's standard window-state message, so that the manager takes its frame and panels
// away. Compiled on its own, outside the source bundles: Xlib's macros stay in this file.
class FullScreenHint
{
public:
    // `window` is the native window's id (ComponentPeer::getNativeHandle). Does nothing without a
    // display; a desktop without a window manager ignores it.
    static void ask (void* window, bool fullScreen);
};
