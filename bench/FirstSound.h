#pragma once

#include "harness/AppHarness.h"

// The first frame from `from` on that the virtual device played as sound, waiting up to 2 s for
// it; -1 when none came.
inline juce::int64 waitForFirstSound (AppHarness& h, juce::int64 from)
{
    juce::int64 firstSound = -1;
    AppHarness::waitUntil ([&] {
        for (auto f = from; f < h.audio().getFramesRecorded(); ++f)
            if (h.audio().sample (0, f) != 0.0f)
            {
                firstSound = f;
                return true;
            }
        return false;
    }, 2000);
    return firstSound;
}
