#pragma once

// Ends the program on SIGTERM (a logout, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (its
// terminal closed) as closing its window does: the framework's quit, then `shutdown` (the audio
// device and its JACK client closed) and the application's destruction (the MIDI ports closed),
// exit status 0. A signal the program was started with ignored (nohup, a background job) stays
// ignored.
//
// The handler makes one async-signal-safe call: it writes the signal's number to a pipe. The
// message loop watches the pipe's other end and asks the application to quit on the message
// thread. Both calls below run on the main thread, which becomes the message thread.
class SignalQuit
{
public:
    // A closed standard output (a logger the player was piped into has ended) must not end the
    // player: writes to it fail with EPIPE instead of raising SIGPIPE. First thing in main,
    // before any thread starts, so that every thread inherits it.
    static void ignoreBrokenPipe();

    // Notes which of the signals are ignored; before the framework starts (it installs a SIGINT
    // handler of its own).
    static void noteIgnoredSignals();

    // Installs the handlers and watches the pipe; once the message loop exists, before it runs.
    static void install();

private:
    static void handle (int signalNumber);
    static void readSignals (int descriptor);
};
