#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace juce
{
class String;
}

// The diagnostic trace on standard output, one whole line per call, in the order of the calls.
// Lines are handed to a writer thread of their own: no caller waits on the output, and when the
// output is blocked and the queue full, lines are dropped and their number written later.
// Never called from the audio callback.
class Trace
{
public:
    static void line (const juce::String& text);
    static void line (const std::string& bytes);

    // Lets a test read the lines as they are written; standard output still gets them.
    using Sink = std::function<void (const std::string&)>;
    static void setSink (Sink sink);

    // Waits until every queued line is written (at shutdown); false if the output stays blocked.
    static bool flush (int timeoutMs);

    static constexpr size_t queueCapacity = 1 << 14;
};
