#include "app/SignalQuit.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "base/Trace.h"

namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

// Read by the handler: lock-free atomics, safe to read in a signal handler.
std::atomic<int> pipeWriteEnd { -1 };
static_assert (std::atomic<int>::is_always_lock_free);

// Main thread only, before and while the handlers are installed.
bool ignoredAtStart[NSIG] {};
bool installed = false;

const char* nameOf (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
} // namespace

void SignalQuit::ignoreBrokenPipe()
{
    signal (SIGPIPE, SIG_IGN);
}

void SignalQuit::noteIgnoredSignals()
{
    for (const auto signalNumber : quitSignals)
    {
        struct sigaction current {};

        if (sigaction (signalNumber, nullptr, &current) == 0)
            ignoredAtStart[signalNumber] = current.sa_handler == SIG_IGN;
    }
}

void SignalQuit::install()
{
    if (installed)
        return;

    int ends[2] = { -1, -1 };

    // Non-blocking both ways: the handler never waits on a full pipe (a quit is pending then
    // anyway), and the message thread reads only what is there.
    if (pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    installed = true;
    pipeWriteEnd = ends[1];
    juce::LinuxEventLoop::registerFdCallback (ends[0], [] (int descriptor) { readSignals (descriptor); });

    struct sigaction action {};
    action.sa_handler = &SignalQuit::handle;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : quitSignals)
        sigaddset (&action.sa_mask, signalNumber);

    for (const auto signalNumber : quitSignals)
    {
        if (ignoredAtStart[signalNumber])
            signal (signalNumber, SIG_IGN); // the framework's SIGINT handler replaced it
        else
            sigaction (signalNumber, &action, nullptr);
    }
}

// In the signal handler: write(2) only, errno left as it was.
void SignalQuit::handle (int signalNumber)
{
    const auto savedErrno = errno;
    const auto byte = static_cast<unsigned char> (signalNumber);
    [[maybe_unused]] const auto written = ::write (pipeWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}

// On the message thread, called by the message loop when the pipe has something to read.
void SignalQuit::readSignals (int descriptor)
{
    unsigned char byte = 0;
    auto received = 0;

    while (::read (descriptor, &byte, 1) == 1)
        received = byte;

    if (received == 0)
        return;

    Trace::line (juce::String ("Quit on ") + nameOf (received));

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
