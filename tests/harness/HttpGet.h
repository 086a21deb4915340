#pragma once

#include <juce_core/juce_core.h>

// One HTTP/1.1 request to 127.0.0.1 over a socket of its own, its target sent exactly as given
// (no client tidies "/../" or "%2e%2e" away first), and the answer read to the end.
// Any thread.
class HttpGet
{
public:
    struct Answer
    {
        int status = 0; // 0: no answer
        juce::String headers, body;
    };

    static Answer get (int port, const juce::String& target, int timeoutMs = 5000);
    // Another method and a body (WebDriver's JSON).
    static Answer request (int port, const juce::String& method, const juce::String& target, const juce::String& body,
                           int timeoutMs = 30000);
};
