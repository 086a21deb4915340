#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Turns a stream of song frames at one rate into frames at the device's rate, two channels, by
// four-point Lagrange interpolation. Its state (the last input frames and the position between
// them) carries over from one call to the next and from one song to the next, so songs joined
// in one stream join without a seam. At equal rates it copies every input frame exactly.
// Downsampling passes the input through a low-pass filter first. Audio thread only; no
// allocation.
class Resampler
{
public:
    // Forgets the past: the next input frame is the first of a new stream.
    void reset() noexcept;

    // The ratio of input to output rate for the input that follows.
    void setRatio (double inputPerOutput) noexcept;
    double getRatio() const noexcept { return ratio; }

    // Input frames the next output frame still needs before it can be made.
    bool needsInput() const noexcept { return position >= 1.0; }
    void push (float left, float right) noexcept;

    // Makes one output frame from the frames pushed; call only when no input is needed.
    void pull (float& left, float& right) noexcept;

    // Frames pushed beyond the one an output frame is made at (the interpolation's lookahead).
    static constexpr int lookahead = 2;

    // Of the frames pushed so far, how many the output has passed (where it stands now).
    juce::int64 framesPassed (juce::int64 pushed) const noexcept
    {
        return juce::jmax ((juce::int64) 0, pushed - lookahead - 1 + (juce::int64) position);
    }

private:
    double ratio = 1.0;
    // Where the next output frame falls, in input frames after history[1].
    double position = lookahead + 1.0;
    float history[2][4] {};

    // A second-order low-pass (transposed direct form II) whose state can be set: switched on
    // between two songs it starts settled on the last frame rather than from silence.
    struct LowPass
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
        float process (float x) noexcept;
        void settleOn (float x) noexcept;
        double delayAtLowFrequencies() const noexcept;
    };

    LowPass lowPass[2];
    bool filtering = false;
};
