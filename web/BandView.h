#pragma once

#include <functional>

#include <juce_events/juce_events.h>

#include "show/Show.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

// The band view: the web server as the musician set it, fed with the show's state. The state is
// made here, on the message thread, on every change of the show and ten times a second while a
// song plays, and published to the server as text; the server's threads never read the show.
// Message thread only.
class BandView : private Show::Listener, private juce::Timer
{
public:
    explicit BandView (Show& show);
    ~BandView() override;

    // Starts, moves or stops the server for `settings`; false when it should run and cannot
    // (the reason in getStatus()). The settings are kept through `keep` when they changed.
    bool apply (const WebSettings& settings);
    void stop();

    const WebSettings& getSettings() const noexcept { return settings; }
    WebServer& getServer() noexcept { return server; }

    // What the band view's dialog and the window say of it: the address phones open, or why
    // there is none.
    juce::String getAddress() const;
    juce::String getStatus() const;
    bool failed() const noexcept { return settings.enabled && !server.isRunning(); }

    std::function<void (const WebSettings&)> keep;
    // Told after every apply, with the status.
    std::function<void()> onChange;

    static constexpr int pushIntervalMs = 100;

private:
    void showChanged (int changes) override;
    void timerCallback() override;
    void pushState();
    void pushRows();

    Show& show;
    WebServer server;
    WebSettings settings;
    juce::String lastRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandView)
};
