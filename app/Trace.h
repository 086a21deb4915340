#pragma once

#include <functional>
#include <string>

namespace juce
{
class String;
}

// The diagnostic trace on standard output. Every call writes one whole line and flushes it,
// under one lock, so lines written from several threads never mix. Never called from the
// audio callback.
class Trace
{
public:
    static void line (const juce::String& text);
    static void line (const std::string& bytes);

    // Lets a test read the lines as they are written; standard output still gets them.
    using Sink = std::function<void (const std::string&)>;
    static void setSink (Sink sink);
};
