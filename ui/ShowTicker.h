#pragma once

#include <functional>

#include <juce_events/juce_events.h>

#include "show/Show.h"

// Tells a view showing the time when to read it again: after every change of the show, and every
// tickMs while a song plays. Once the show stops playing it ticks only until the heard frame has
// settled (the last blocks still come out of the device), then no timer runs: an idle or paused
// view costs nothing. Message thread.
class ShowTicker : private juce::Timer,
                   private Show::Listener
{
public:
    ShowTicker (Show& show, std::function<void()> onTick);
    ~ShowTicker() override;

    static constexpr int tickMs = 100;
    bool isTicking() const noexcept { return isTimerRunning(); }

private:
    void showChanged (int changes) override;
    void timerCallback() override;
    bool isPlaying() const noexcept;

    Show& show;
    std::function<void()> tick;
    juce::int64 lastHeard = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowTicker)
};
