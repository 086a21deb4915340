/*
 * Writes each line and passes it to the sink under one mutex, so both receive the lines in the
 * same order.
 */
#include "app/Trace.h"

#include <iostream>
#include <mutex>

#include <juce_core/juce_core.h>

namespace
{
std::mutex& traceMutex()
{
    static std::mutex m;
    return m;
}

Trace::Sink& traceSink()
{
    static Trace::Sink sink;
    return sink;
}
} // namespace

void Trace::line (const juce::String& text)
{
    line (text.toStdString());
}

void Trace::line (const std::string& bytes)
{
    const std::lock_guard<std::mutex> lock (traceMutex());
    std::cout.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
    std::cout << '\n';
    std::cout.flush();

    // The lock is still held here, so a sink must not call `line` or `setSink` itself.
    if (traceSink())
        traceSink() (bytes);
}

void Trace::setSink (Sink sink)
{
    const std::lock_guard<std::mutex> lock (traceMutex());
    traceSink() = std::move (sink);
}
