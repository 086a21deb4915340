#pragma once

// What every reader's fuzz target does with its input: a reader is refused or made, and a made
// one reads its whole (capped) length and seeks without fault, in bounded time.
//
// Each input reads its first LUMORA_FUZZ_MAX_FRAMES frames (4096 unless the build defines it):
// a few kilobytes of input hold no more, and reading up to 2^18 ran three times fewer inputs a
// second without reaching anything new in 75 s.
#include <cstddef>
#include <cstdint>

#include <juce_audio_formats/juce_audio_formats.h>

#ifndef LUMORA_FUZZ_MAX_FRAMES
#define LUMORA_FUZZ_MAX_FRAMES 4096
#endif

inline void readThrough (juce::AudioFormat& format, const std::uint8_t* data, std::size_t size)
{
    auto* stream = new juce::MemoryInputStream (data, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));

    if (reader == nullptr)
        return;

    if (reader->numChannels < 1 || reader->numChannels > 32 || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        __builtin_trap();

    constexpr int block = 256;
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), block);
    const auto length = juce::jmin<juce::int64> (reader->lengthInSamples, LUMORA_FUZZ_MAX_FRAMES);

    for (juce::int64 at = 0; at < length; at += block)
        reader->read (&buffer, 0, block, at, true, true);

    // A seek back into the middle and a read past the end are part of playing a song.
    reader->read (&buffer, 0, block, length / 2, true, true);
    reader->read (&buffer, 0, block, reader->lengthInSamples + 10, true, true);
}
