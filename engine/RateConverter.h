#pragma once

#include <array>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

struct soxr;

// A song's frames at one rate made into frames at another by libsoxr at its very high quality:
// a linear-phase filter flat to 91 % of the lower rate's half and 170 dB down beyond it. The
// output is in time with the input: output frame j of a run falls on input frame j x ratio of it.
//
// Threads: built (it allocates) on any thread but the audio one; from then on the audio thread
// alone feeds and reads it, and nothing it does there allocates, locks or calls the system: the
// library's buffers are grown to their size once, here, and its state is cleared by zeros.
class RateConverter
{
public:
    // `numChannels` (1 to maxChannels) are converted together, sample-locked.
    RateConverter (double inputRate, double outputRate, int numChannels = 2);
    ~RateConverter();

    bool converts (double inputRate, double outputRate) const noexcept;
    // Input frames per output frame.
    double getRatio() const noexcept { return ratio; }
    int getNumChannels() const noexcept { return channels; }
    static constexpr int maxChannels = 32;

    //==============================================================================
    // Audio thread.

    // The next frame pushed starts a run of its own. `holdFirst`: the run goes on from that
    // frame held still before it, as a join from a song at another rate does, instead of from
    // silence; the work is done at that first push.
    void restart (bool holdFirst) noexcept;
    void push (float left, float right) noexcept;
    // One frame of getNumChannels() values.
    void push (const float* frame) noexcept;
    // Whether a frame can be pulled now without more input.
    bool hasOutput() noexcept;
    void pull (float& left, float& right) noexcept;
    void pull (float* frame) noexcept;
    // Makes frames up to the run's frame `end` (in input frames) with nothing more pushed: the
    // last frame pushed is held still beyond it. False when none is left before `end`.
    bool pullUntil (juce::int64 end, float* frame) noexcept;

    // Of the run: frames pushed, and where the next output frame falls in input frames.
    juce::int64 getPushed() const noexcept { return pushed; }
    double getOutputTime() const noexcept { return (double) (nextOutput() - origin) * ratio; }

    // Frames a block takes in at a time.
    static constexpr int chunkFrames = 64;

private:
    void process (int frames) noexcept;
    void feedStaged (int frames) noexcept;
    void stageHeld (const float* frame) noexcept;
    void flush (const float* frame, juce::int64 frames) noexcept;
    void startRun() noexcept;
    juce::int64 nextOutput() const noexcept;

    double inRate, outRate, ratio;
    int channels;
    soxr* resampler = nullptr;
    // What the library needs to forget a run: frames fed after its last sound until its output
    // is silent again.
    juce::int64 memoryFrames = 0;
    juce::int64 period = 1; // input frames in which both rates' frames coincide again

    // Counted from the library's start, in its own frames.
    juce::int64 fedTotal = 0, madeTotal = 0;
    juce::int64 origin = 0; // the output frame the run's first input frame falls on
    juce::int64 pushed = 0; // input frames of this run
    bool pendingRestart = false, holdPending = false;
    std::array<float, maxChannels> last {};

    // Per channel: the frames staged for the library, and what it made.
    std::vector<std::vector<float>> in, out;
    int staged = 0, outCount = 0, outUsed = 0;
    bool libraryHoldsMore = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RateConverter)
};
