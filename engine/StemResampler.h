#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

struct soxr;

// One stem's frames made into frames at its song's rate by libsoxr at its very high quality, as
// a song's are for the device: output frame j falls on the stem's frame j x ratio. Reads go on
// from where the last one ended; a read from anywhere else starts a run of its own on a frame
// where both rates' frames coincide (for rates not in whole hertz, on the nearest frame),
// fed from far enough before it that the filter has forgotten the silence before the run.
// Beyond the stem's last frame it makes silence, for as long as it is asked.
//
// Threads: whoever reads the song (the opening thread, then the read-ahead thread), one at a time.
class StemResampler
{
public:
    StemResampler (juce::AudioFormatReader& source, double outputRate);
    ~StemResampler();

    // Frames [start, start + numFrames) at the output rate, one channel per channel of the source.
    void read (float* const* into, int numFrames, juce::int64 start);

    // Input frames fed before a run's first wanted frame.
    static constexpr int primingFrames = 16384;

private:
    void restartAt (juce::int64 start);
    // Output frames made into `into` (nullptr: thrown away) until `wanted` of them are made.
    void produce (float* const* into, int wanted);
    const float* const* inputAt (juce::int64 frame, int& available);

    juce::AudioFormatReader& source;
    const int channels;
    const double ratio; // input frames per output frame
    soxr* resampler = nullptr;
    juce::int64 periodIn = 0, periodOut = 0; // 0: the rates share no short period

    juce::int64 nextIn = 0, nextOut = 0;
    // The source's frames [inputStart, inputStart + inputCount), read once for as many calls as need them.
    juce::AudioBuffer<float> input, discard;
    juce::int64 inputStart = 0;
    int inputCount = 0;
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;

    static constexpr int chunkFrames = 8192;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemResampler)
};
