#pragma once

#include <map>

#include <juce_gui_basics/juce_gui_basics.h>

// Tells a held key's auto-repeat from a new press of it. The windowing system repeats a held
// key's press with no release between (the framework folds the releases an auto-repeat sends),
// so a press of a key that is still down, and was pressed lately, repeats the press before it.
// A key released where this could not hear it (in another window) counts as up again once
// `longestRepeatGapMs` has passed without a repeat. Message thread.
class HeldKeys
{
public:
    // True when this press of `keyCode` at `nowMs` repeats one still held.
    bool pressed (int keyCode, juce::int64 nowMs);

    // A key went up: the keys that are no longer down are released.
    void released();

    // Longer than any repeat delay a desktop offers.
    static constexpr int longestRepeatGapMs = 1100;

private:
    std::map<int, juce::int64> down; // key code, last press
};
