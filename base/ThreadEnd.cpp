/*
 * Ends threads by request and wait, never by force; `await` first tries `ask`.
 */
#include "base/ThreadEnd.h"

#include "base/Trace.h"

bool ThreadEnd::ask (juce::Thread& thread, int timeoutMs)
{
    // The flag goes first, so a woken thread sees it.
    thread.signalThreadShouldExit();
    thread.notify();
    return thread.waitForThreadToExit (timeoutMs);
}

void ThreadEnd::await (juce::Thread& thread, int patienceMs, const std::string& slowLine)
{
    if (ask (thread, patienceMs))
        return;

    Trace::line (slowLine);
    thread.waitForThreadToExit (-1);
}
