#pragma once

#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

// Test audio whose every sample tells where it came from: frame i of track t holds
// t/8 + i/2^23 on the left and its negation on the right (32-bit float WAV, exact).
namespace TestAudioFiles
{
constexpr int maxFrames = 1 << 20;

juce::File writeMarkedWav (const juce::File& file, int track, int numFrames,
                           double sampleRate = 44100.0, int numChannels = 2);

// A WAV of constant value (left = value, right = -value), 16 bit.
juce::File writeConstantWav (const juce::File& file, float value, int numFrames,
                             double sampleRate = 44100.0);

// The header of a 16-bit stereo WAV (44.1 kHz unless told) whose sizes say `dataBytes` of frames follow.
void writeWavHeader (juce::OutputStream& out, juce::uint32 dataBytes, int sampleRate = 44100);

// Any frames, as a 32-bit float WAV (exact).
juce::File writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

// A WAV's frames, all of them (none when it cannot be read), and its rate.
juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr);

float markedValue (int track, int frame);

struct Mark
{
    int track = 0;  // 0: silence
    int frame = -1;
};

Mark decode (float left);

// Where songs start in a recording's left channel: each marked first frame, in output order.
struct Start
{
    int track;
    juce::int64 frame;
};

std::vector<Start> startsIn (const std::vector<float>& left);

// A temporary folder removed with the object.
struct Folder
{
    Folder();
    ~Folder();
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::File dir;
};
} // namespace TestAudioFiles
