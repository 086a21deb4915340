#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

// One M4A file (AAC or ALAC in MP4) demuxed by libavformat and decoded by libavcodec, to exactly
// the frames the encoder was given: the track's edit list says where they start and how many
// there are; without one, the iTunSMPB tag (priming and frame count, as iTunes writes it); else
// the track's own duration. Reads from any frame give what a straight decode gives there: a seek
// lands a few packets early and decodes up to the frame.
// Created on an opening thread; read on a read-ahead thread (FFmpeg allocates as it decodes, so
// never on the audio thread).
class FfmpegReader : public juce::AudioFormatReader
{
public:
    enum class LengthFrom
    {
        editList,
        iTunSMPB,
        stream
    };

    // Null when the stream is no MP4 with AAC or ALAC audio that decodes (ReaderRefusal says
    // why). On success the reader owns the stream; on failure the caller keeps it.
    static std::unique_ptr<FfmpegReader> open (juce::InputStream* stream);

    ~FfmpegReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    LengthFrom getLengthSource() const noexcept { return lengthFrom; }
    // Frames of the track's media before the song's first frame.
    juce::int64 getPrimingFrames() const noexcept;

private:
    struct Decoder;

    explicit FfmpegReader (juce::InputStream* stream);

    bool readFrom (juce::int64 mediaFrame, int* const* destChannels, int numDestChannels, int offset, int numFrames);

    std::unique_ptr<Decoder> decoder;
    LengthFrom lengthFrom = LengthFrom::stream;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegReader)
};
