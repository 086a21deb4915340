#pragma once

#include <memory>

#include <juce_core/juce_core.h>

#include "harness/SpawnedProcess.h"

// Debian's headless chromium, driven through chromedriver over WebDriver's HTTP and JSON, all on
// 127.0.0.1: a fresh, empty profile, no network of its own (no updates, no sync, no QUIC).
// `available` is false when either program is missing. Test thread only.
class WebDriver
{
public:
    WebDriver();
    ~WebDriver();

    bool available() const noexcept { return session.isNotEmpty(); }
    juce::String getError() const { return error; }

    bool open (const juce::String& url);
    // Runs `script` (a function body) in the page and gives back what it returns.
    juce::var run (const juce::String& script);
    // Runs `script` until it returns true, or until the timeout.
    bool waitFor (const juce::String& script, int timeoutMs = 5000);

    static constexpr const char* chromium = "/usr/bin/chromium";
    static constexpr const char* chromedriver = "/usr/bin/chromedriver";

private:
    juce::var call (const juce::String& method, const juce::String& path, const juce::var& body);

    int port = 0;
    std::unique_ptr<SpawnedProcess> driver;
    juce::TemporaryFile profile{".chromium-profile"};
    juce::String session, error;
};
