#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

// One M4A file (AAC or ALAC in MP4) or Ogg file (Vorbis or Opus) demuxed by libavformat and
// decoded by libavcodec's own decoders, to exactly the frames the encoder was given. In an M4A,
// the track's edit list says where they start and how many there are; without one, the iTunSMPB
// tag (priming and frame count, as iTunes writes it); else the track's own duration. In an Ogg
// file, they start after Opus's pre-skip and end at the granule position of the stream's last
// page. Reads from any frame give what a straight decode gives there: a seek lands a few packets
// early and decodes up to the frame.
// Created on an opening thread; read on a read-ahead thread (FFmpeg allocates as it decodes, so
// never on the audio thread).
class FfmpegReader : public juce::AudioFormatReader
{
public:
    enum class Container
    {
        m4a, // AAC or ALAC
        ogg  // Vorbis or Opus
    };

    enum class LengthFrom
    {
        editList,
        iTunSMPB,
        stream,
        lastGranule
    };

    // Null when the stream is no file of the container with audio of its codecs that decodes
    // (ReaderRefusal says why). On success the reader owns the stream; on failure the caller
    // keeps it.
    static std::unique_ptr<FfmpegReader> open (juce::InputStream* stream, Container container = Container::m4a);

    static const char* formatNameOf (Container container);

    ~FfmpegReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    LengthFrom getLengthSource() const noexcept { return lengthFrom; }
    // Frames of the track's media before the song's first frame.
    juce::int64 getPrimingFrames() const noexcept;

private:
    struct Decoder;

    FfmpegReader (juce::InputStream* stream, Container container);

    bool readFrom (juce::int64 mediaFrame, int* const* destChannels, int numDestChannels, int offset, int numFrames);

    std::unique_ptr<Decoder> decoder;
    LengthFrom lengthFrom = LengthFrom::stream;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegReader)
};
