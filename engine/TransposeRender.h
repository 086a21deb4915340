#pragma once

#include <atomic>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

// One song rendered shifted by whole semitones through Rubber Band's R3 engine in offline mode:
// the whole file is studied, then processed, into a 32-bit float WAV of exactly the source's
// length in frames and aligned to it frame for frame. Channels not to be shifted (a click) are
// copied as they are. The render is written beside its target and renamed onto it once whole,
// so a target that exists is always a complete render.
//
// Threads: `run` on the renderer's thread; progress, the written frames and the stop flag are
// atomics any thread reads or sets.
class TransposeRender
{
public:
    struct Job
    {
        juce::File source, target;
        int semitones = 0;
        bool keepFormants = false;
        // Per channel of the source: false for a channel copied unshifted; empty: all shifted.
        std::vector<bool> shifted;
    };

    explicit TransposeRender (Job job);

    // Renders; false when the source cannot be read, the target not written, or `stop` was asked.
    bool run (juce::AudioFormatManager& formats);
    void stop() noexcept { stopping.store (true); }

    const Job& getJob() const noexcept { return job; }
    // 0..1 of the whole render, study and processing together.
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    // Frames of the target's output rendered so far, of `getLength` (known once running).
    juce::int64 getFramesDone() const noexcept { return framesDone.load (std::memory_order_relaxed); }
    juce::int64 getLength() const noexcept { return length.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getChannels() const noexcept { return channelCount.load (std::memory_order_relaxed); }

    // While it runs, what is rendered is also kept in memory (for songs up to maxHeldBytes), so a
    // song can play from a render still being made: frames [from, from + frames) as far as they
    // are rendered, into `dest`; the count copied. Any thread; the frames copied never change.
    int readRendered (float* const* dest, int channels, juce::int64 from, int frames) const noexcept;
    bool isHeldInMemory() const noexcept { return held.load (std::memory_order_acquire); }
    // Output frames rendered per second since processing began (0 before it has).
    double framesPerSecond() const noexcept;
    // The render is at least `leadFrames` ahead of a song started now at its first frame, and at
    // its pace stays so to its end (a song played in real time at `rate` frames a second).
    bool staysAhead (double rate, juce::int64 leadFrames) const noexcept;

    static constexpr juce::int64 maxHeldBytes = 1LL << 30;

    // Names the engine in the cache's keys: a new library version renders again.
    static juce::String engineVersion();

    static constexpr int blockFrames = 4096;
    // Studying costs a small part of the render; the progress gives it this share.
    static constexpr float studyShare = 0.1f;

private:
    bool render (juce::AudioFormatReader& reader, juce::AudioFormatReader& plain, juce::AudioFormatWriter& writer);
    bool isShifted (int channel) const;

    const Job job;
    std::atomic<bool> stopping{false};
    std::atomic<float> progress{0.0f};
    std::atomic<juce::int64> framesDone{0}, length{0};
    std::atomic<double> sampleRate{0.0};
    std::atomic<double> processStartedMs{0.0};
    std::atomic<int> channelCount{0};
    // Written by the render's thread below framesDone (release) and read below it (acquire).
    juce::AudioBuffer<float> memory;
    std::atomic<bool> held{false};
};
