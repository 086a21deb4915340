#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

// What our formats share: they read mono and stereo (and more), write nothing, and hand a reader
// over as the format manager expects.
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

protected:
    // On success the reader owns the stream; on failure it stays with the caller unless told.
    template <typename Reader>
    static juce::AudioFormatReader* handOver (std::unique_ptr<Reader> reader, juce::InputStream* stream,
                                              bool deleteStreamIfOpeningFails)
    {
        if (reader == nullptr && deleteStreamIfOpeningFails)
            delete stream;

        return reader.release();
    }
};
