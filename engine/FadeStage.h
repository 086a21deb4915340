#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>

#include "base/Nonblocking.h"

// The last stage of every block: lowers every channel of the device's buffer together, either to
// silence over a fade's time on an equal-power curve (the gain is cos of a quarter turn), or at
// once, from wherever the gain stands, over `quickSeconds` on the same curve (short enough to be
// a cut, long enough not to click). Idle, it leaves the block untouched.
//
// Once silent the stage holds the silence while the engine plays; the first block the engine ends
// stopped sets it back to its full level, so a song started afterwards is heard at its own level
// whatever the fade was doing. A stop (a pause, a switch to another song) also abandons a fade.
//
// Threads: the message thread asks (fadeOut, silence); each request crosses as one atomic word
// (a counter, the kind and the fade's length). The audio thread alone runs `process` and owns the
// gain: no lock, no allocation.
class FadeStage
{
public:
    // Message thread. A fade while one is under way silences at once, as `silence` does.
    void fadeOut (double seconds) noexcept;
    void silence() noexcept;
    // The engine starts: a request its audio thread has not taken yet belongs to what played
    // before, and is dropped.
    void cancel() noexcept;

    // Audio thread: applies the stage to frames [start, start + numFrames) of every channel.
    // `playing`: whether the engine still plays at the end of this block. True in the block in
    // which the output reaches silence.
    bool process (juce::AudioBuffer<float>& buffer, int start, int numFrames, double sampleRate,
                  bool playing) noexcept LUMORA_NONBLOCKING;

    // The gain `frame` frames into a ramp of `length` frames that starts at `from` (0 from `length` on).
    static double curve (double from, double frame, double length) noexcept;

    static constexpr double quickSeconds = 0.002;

private:
    enum class Kind : juce::uint32
    {
        none,
        fade,
        silence
    };

    enum class Phase
    {
        idle,
        ramping,
        silent
    };

    void ask (Kind kind, juce::uint32 milliseconds) noexcept;
    void take (juce::uint64 word, double sampleRate) noexcept;
    void startRamp (double frames) noexcept;
    void applyRamp (juce::AudioBuffer<float>& buffer, int start, int numFrames) noexcept;

    // counter << 32 | kind << 30 | milliseconds: written by the message thread only.
    std::atomic<juce::uint64> request{0};
    juce::uint32 asked = 0; // message thread: the counter of the last request

    // Audio thread.
    juce::uint32 seen = 0;
    Phase phase = Phase::idle;
    double rampFrom = 1.0, rampAt = 0.0, rampLength = 1.0;
    float gain = 1.0f;
    static constexpr int chunk = 256;
    float gains[chunk]{};
};
