#pragma once

#include <juce_events/juce_events.h>

#include "harness/OwnTime.h"

// Ticks on the message thread every few milliseconds and keeps the two longest times between two
// ticks: how long the message thread was kept from its messages (by its own work or waits, not by
// a neighbour that held the cores).
struct GapMeter : juce::Timer
{
    GapMeter() { startTimer (5); }
    ~GapMeter() override { stopTimer(); }

    void timerCallback() override
    {
        const auto now = OwnTime::nowMs();

        if (last > 0.0)
        {
            const auto gap = now - last;

            if (gap > longest)
            {
                secondLongest = longest;
                longest = gap;
            }
            else if (gap > secondLongest)
            {
                secondLongest = gap;
            }
        }

        last = now;
    }

    double last = 0.0, longest = 0.0, secondLongest = 0.0;
};
