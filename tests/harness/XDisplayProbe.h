#pragma once

// A second connection to the test display: it sees what the X server holds for a window of the
// program, whatever the program's own connection has sent or read so far. Its header names none
// of Xlib's macros (None, Bool, Status), so it may be included with the framework's headers.
// The test's thread owns it.
class XDisplayProbe
{
public:
    XDisplayProbe();
    ~XDisplayProbe();

    bool isOpen() const noexcept { return display != nullptr; }

    // Whether the server has the window and shows it (mapped, and so are the windows it is in).
    bool isViewable (unsigned long window);
    // Sends the window an expose event for its whole area and waits until the server has sent it.
    void sendExpose (unsigned long window);

private:
    void* display = nullptr;
};
