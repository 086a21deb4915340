#pragma once

#include <string>

#include <juce_core/juce_core.h>

// Ends our own threads without juce::Thread::stopThread's last resort: a thread killed inside a
// reader, or while it holds the output's or the trace's lock, aborts the program or leaves the
// lock held for good. Called from the thread that owns the ending thread.
class ThreadEnd
{
public:
    // Asks the thread to end, wakes it and waits up to timeoutMs; true once it has ended.
    static bool ask (juce::Thread& thread, int timeoutMs);

    // As ask(), then, past patienceMs, traces `slowLine` once and waits for as long as it takes.
    static void await (juce::Thread& thread, int patienceMs, const std::string& slowLine);
};
