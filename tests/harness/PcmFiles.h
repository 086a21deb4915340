#pragma once

#include <juce_core/juce_core.h>

// WAV and AIFF files written byte by byte here, independently of any reader under test, with
// a known value in every sample; and files with crafted headers that a reader must refuse.
namespace PcmFiles
{
enum class Container
{
    wav,
    wavExtensible,
    aiff
};

struct Layout
{
    Container container = Container::wav;
    int bits = 16;         // 16, 24 or 32
    bool isFloat = false;  // 32-bit IEEE float (WAV only)
    int channels = 2;
    int sampleRate = 44100;
};

// Sample `frame` of `channel`: a multiple of 1/32768, exact in every layout above, different
// on every channel and repeating only after 32749 frames.
float expectedSample (int channel, juce::int64 frame);

juce::File write (const juce::File& file, const Layout& layout, int numFrames);

// A WAV whose fmt chunk carries exactly these fields, followed by `dataBytes` of zeros.
juce::File writeCraftedWav (const juce::File& file, int formatTag, int channels, juce::uint32 sampleRate,
                            juce::uint32 bytesPerSecond, int blockAlign, int bits, int dataBytes);

// An AIFF with these COMM fields, followed by `dataBytes` of zeros.
juce::File writeCraftedAiff (const juce::File& file, int channels, juce::uint32 numFrames, int bits,
                             double sampleRate, int dataBytes);

juce::File writeRandom (const juce::File& file, int numBytes, juce::int64 seed, const juce::MemoryBlock& prefix = {});
} // namespace PcmFiles
