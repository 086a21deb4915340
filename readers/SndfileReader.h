#pragma once

#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

struct sf_private_tag;

// One WAV or AIFF file read through libsndfile. Created on the message thread; read on the
// audio thread, where it neither allocates nor locks: libsndfile converts into a buffer sized
// here, which is spread over the caller's channels.
class SndfileReader : public juce::AudioFormatReader
{
public:
    // The containers one format takes: a file whose name says FLAC must hold FLAC.
    enum class Container
    {
        wavAiff,
        flac
    };

    // Null when libsndfile refuses the stream, it is not the container wanted or it holds no
    // playable song (ReaderRefusal says why). On success the reader owns the stream; on failure
    // the caller keeps it.
    static std::unique_ptr<SndfileReader> open (juce::InputStream* stream, Container wanted = Container::wavAiff);

    static const char* formatNameOf (Container container);

    // True when the stream is a file of any of the containers that `open` would take but for
    // holding no frame of audio (a recording stopped before it started, a header written and
    // nothing after).
    static bool holdsNoFrames (juce::InputStream& stream);

    ~SndfileReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    SndfileReader (juce::InputStream* stream, std::unique_ptr<juce::BufferedInputStream> buffered,
                   sf_private_tag* file, Container container, int format, int channels, double rate, juce::int64 frames);

    void seekTo (juce::int64 frame);
    void spread (int* const* destChannels, int numDestChannels, int offset, int numFrames);

    static constexpr int bufferFrames = 2048;

    // libsndfile reads a file through this view of it (null for a block of memory).
    std::unique_ptr<juce::BufferedInputStream> buffered;
    sf_private_tag* file = nullptr;
    std::vector<float> interleaved;
    juce::int64 filePosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SndfileReader)
};
