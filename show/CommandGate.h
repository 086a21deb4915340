#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

// One gate for the transport commands of every remote source together (MIDI pedals, keys, and
// whatever sends commands from afar): a command within `intervalMs` of the last one let through
// is dropped, so a chattering pedal, or two pedals and a key pressed at once, act once. Times are
// milliseconds of a monotonic clock, taken by each source as its command arrives. Any thread: the
// time of the last command let through is one atomic.
class CommandGate
{
public:
    // True, and the gate closes for `intervalMs` from `nowMs`, when the command may act.
    bool pass (juce::int64 nowMs) noexcept;

    // The last time a command was let through; 0 before the first.
    juce::int64 lastPassed() const noexcept { return last.load(); }

    // Milliseconds of the monotonic clock (never set back, unlike the wall clock).
    static juce::int64 now() noexcept;

    static constexpr int intervalMs = 50;

private:
    std::atomic<juce::int64> last { 0 };
};
