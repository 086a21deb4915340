#include "ui/HeldKeys.h"

bool HeldKeys::pressed (int keyCode, juce::int64 nowMs)
{
    released();

    // A key event that came from no keyboard (another window's forwarding of it, a test) is a
    // press of its own.
    if (!juce::KeyPress::isKeyCurrentlyDown (keyCode))
        return false;

    const auto found = down.find (keyCode);
    const auto repeats = found != down.end() && nowMs - found->second <= longestRepeatGapMs;
    down[keyCode] = nowMs;
    return repeats;
}

void HeldKeys::released()
{
    for (auto it = down.begin(); it != down.end();)
        it = juce::KeyPress::isKeyCurrentlyDown (it->first) ? std::next (it) : down.erase (it);
}
