#include "readers/FfmpegReader.h"

#include <cstdlib>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "readers/FileBuffering.h"
#include "readers/Mp4EditList.h"
#include "readers/OggPages.h"
#include "readers/ReaderRefusal.h"

namespace
{
constexpr int ioBufferBytes = 1 << 16;
constexpr int maxChannels = 32;
// Decoded before the frame a read starts at after a seek, so that a lossy decoder's overlap
// from earlier packets is there (AAC and Vorbis need one packet; HE-AAC's filter banks a few
// more; Opus 80 ms).
constexpr int lossyPrerollFrames = 8192;
// Frames decoded after an Ogg seek to find two whose timestamps agree (see seekInOgg).
constexpr int maxFramesToAnchor = 64;
// FFmpeg's timestamps of the packets on an Ogg stream's last page agree among themselves but
// not with the stream; a seek lands before that page. A page holds at most 255 packets, of up
// to 1024 frames each in any Vorbis or Opus file met in practice.
constexpr juce::int64 oggEndLeadFrames = 255 * 1024 + lossyPrerollFrames;

// What each container is to FFmpeg and in the words of a refusal.
struct ContainerTraits
{
    const char* demuxer;
    const char* name;    // "it holds FLAC audio, not Ogg"
    const char* sniffed; // what ReaderRefusal::sniff says of a file of the container
    const char* codecs;
    AVCodecID first, second;
};

const ContainerTraits& traitsOf (FfmpegReader::Container container)
{
    static const ContainerTraits m4a{"mp4", "M4A", "MP4", "AAC or ALAC", AV_CODEC_ID_AAC, AV_CODEC_ID_ALAC};
    static const ContainerTraits ogg{"ogg", "Ogg", "Ogg", "Vorbis or Opus", AV_CODEC_ID_VORBIS, AV_CODEC_ID_OPUS};
    return container == FfmpegReader::Container::ogg ? ogg : m4a;
}

int readPacket (void* user, uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*> (user);
    const auto got = stream->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekStream (void* user, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (user);

    if ((whence & AVSEEK_SIZE) != 0)
        return stream->getTotalLength();

    whence &= ~AVSEEK_FORCE;
    const auto base = whence == SEEK_CUR ? stream->getPosition() : whence == SEEK_END ? stream->getTotalLength() : 0;

    if (base + offset < 0 || !stream->setPosition (base + offset))
        return -1;

    return stream->getPosition();
}

bool isReadableSampleFormat (int format)
{
    switch (format)
    {
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_S32:
            return true;
        default:
            return false;
    }
}

template <typename Sample>
void convert (const Sample* source, int stride, float scale, float* dest, int count)
{
    for (int i = 0; i < count; ++i)
        dest[i] = (float) source[i * stride] * scale;
}

// Frames `from` to `from + count` of channel `ch` of a decoded frame, as floats.
void copyChannel (const AVFrame& frame, int channels, int ch, int from, int count, float* dest)
{
    const auto planar = av_sample_fmt_is_planar ((AVSampleFormat) frame.format) != 0;
    const auto* plane = frame.extended_data[planar ? ch : 0];
    const auto stride = planar ? 1 : channels;
    const auto first = planar ? from : from * channels + ch;

    switch (frame.format)
    {
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_FLT:
            convert (reinterpret_cast<const float*> (plane) + first, stride, 1.0f, dest, count);
            break;
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S16:
            convert (reinterpret_cast<const int16_t*> (plane) + first, stride, 1.0f / 32768.0f, dest, count);
            break;
        default:
            // Exact for 24-bit ALAC: its samples fill the top 24 bits.
            convert (reinterpret_cast<const int32_t*> (plane) + first, stride, 1.0f / 2147483648.0f, dest, count);
            break;
    }
}

bool isProtected (const AVCodecParameters& codec)
{
    for (const auto tag : {MKTAG ('d', 'r', 'm', 's'), MKTAG ('d', 'r', 'm', 'i'), MKTAG ('e', 'n', 'c', 'a')})
        if (codec.codec_tag == (unsigned int) tag)
            return true;

    return false;
}

// The priming and frame count iTunes writes: " 00000000 00000840 000001C4 0000000000A1B2C3 ...".
std::optional<std::pair<juce::int64, juce::int64>> parseSmpb (const AVDictionary* metadata)
{
    const auto* entry = av_dict_get (metadata, "iTunSMPB", nullptr, 0);

    if (entry == nullptr || entry->value == nullptr)
        return std::nullopt;

    const auto fields = juce::StringArray::fromTokens (juce::String (entry->value).trim(), " ", "");

    if (fields.size() < 4 || !fields[1].containsOnly ("0123456789abcdefABCDEF") ||
        !fields[3].containsOnly ("0123456789abcdefABCDEF") || fields[1].length() > 8 || fields[3].length() > 16)
        return std::nullopt;

    const auto priming = fields[1].getHexValue64();
    const auto frames = fields[3].getHexValue64();

    if (priming < 0 || frames <= 0)
        return std::nullopt;

    return std::make_pair (priming, frames);
}
} // namespace

//==============================================================================
// The demuxer and decoder of one file, with the decoded frame being read out.
struct FfmpegReader::Decoder
{
    explicit Decoder (juce::InputStream& source)
        : buffered (bufferUnlessInMemory (source))
        , stream (buffered != nullptr ? *buffered : source)
    {
    }

    ~Decoder() { close(); }

    void close()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);

        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }

    juce::String open (Container container);
    void takeLength (juce::int64 trackId, LengthFrom& from);
    void takeOggLength (LengthFrom& from);
    bool seekTo (juce::int64 mediaFrame);
    bool seekInOgg (juce::int64 mediaFrame);
    bool landNear (juce::int64 mediaFrame);
    bool anchor();
    bool rewind();
    bool decodeNext();

    juce::int64 frameEnd() const noexcept { return frameStart + (haveFrame ? frame->nb_samples : 0); }

    std::unique_ptr<juce::BufferedInputStream> buffered;
    juce::InputStream& stream;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int rate = 0, channels = 0, preroll = 0;

    juce::int64 priming = 0, length = 0;
    bool haveFrame = false, draining = false;
    juce::int64 frameStart = 0; // media frame of the decoded frame's first sample
    // In Ogg, the frames' places are counted on from one found sure (FFmpeg's Ogg timestamps
    // are now and then off by part of a packet inside a page); in M4A, each has its own.
    bool ogg = false, followsOn = false;
    juce::int64 streamStart = 0; // media frame of the stream's first decoded sample
    juce::int64 firstStamp = 0;  // where FFmpeg's timestamp put it
};

// Empty when the file opened and its first frame decoded; else why not.
juce::String FfmpegReader::Decoder::open (Container container)
{
    const auto& traits = traitsOf (container);
    auto* buffer = static_cast<uint8_t*> (av_malloc (ioBufferBytes));
    io = buffer != nullptr ? avio_alloc_context (buffer, ioBufferBytes, 0, &stream, readPacket, nullptr, seekStream)
                           : nullptr;
    format = avformat_alloc_context();
    packet = av_packet_alloc();
    frame = av_frame_alloc();

    if (io == nullptr || format == nullptr || packet == nullptr || frame == nullptr)
    {
        if (io == nullptr)
            av_free (buffer);

        return "out of memory";
    }

    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Timestamps stay those of the media: the edit list is applied here, from its own boxes.
    if (container == Container::m4a)
        av_dict_set (&options, "ignore_editlist", "1", 0);

    const auto opened = avformat_open_input (&format, nullptr, av_find_input_format (traits.demuxer), &options);
    av_dict_free (&options);

    if (opened < 0)
    {
        format = nullptr; // freed by the failed open
        const auto holds = ReaderRefusal::sniff (stream);
        return holds.isNotEmpty() && holds != traits.sniffed
                   ? "it holds " + holds + " audio, not " + traits.name
                   : "it is no " + juce::String (traits.sniffed) + " file, or it is cut short or damaged";
    }

    streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

    if (streamIndex < 0)
    {
        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                return "it holds video only, no audio";

        return "it holds no audio";
    }

    auto* st = format->streams[streamIndex];
    const auto& parameters = *st->codecpar;

    if (isProtected (parameters))
        return "its audio is protected by DRM";

    if (parameters.codec_id != traits.first && parameters.codec_id != traits.second)
        return "its audio is " + juce::String (avcodec_get_name (parameters.codec_id)) + ", not " + traits.codecs;

    const auto* decoderFound = avcodec_find_decoder (parameters.codec_id);
    codec = decoderFound != nullptr ? avcodec_alloc_context3 (decoderFound) : nullptr;

    if (codec == nullptr || avcodec_parameters_to_context (codec, &parameters) < 0)
        return "FFmpeg has no decoder for its audio";

    codec->thread_count = 1; // no threads of FFmpeg's own per song
    // The priming is cut here, by frame position: the decoder must not cut what iTunSMPB names
    // on its own as well.
    codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    codec->pkt_timebase = st->time_base;

    if (avcodec_open2 (codec, decoderFound, nullptr) < 0)
        return "its audio decoder would not start";

    for (unsigned int i = 0; i < format->nb_streams; ++i)
        if ((int) i != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    timeBase = st->time_base;
    preroll = parameters.codec_id == AV_CODEC_ID_ALAC ? 0 : lossyPrerollFrames;

    // The decoded frames say what the song really is (HE-AAC decodes at twice its stream's rate).
    if (!decodeNext())
        return "its audio does not decode";

    rate = frame->sample_rate;
    channels = frame->ch_layout.nb_channels;

    if (rate < 4000 || rate > 768000 || channels < 1 || channels > maxChannels ||
        !isReadableSampleFormat (frame->format))
        return "its audio has a layout the player does not read";

    return {};
}

void FfmpegReader::Decoder::takeLength (juce::int64 trackId, LengthFrom& from)
{
    const auto toFrames = [this] (juce::int64 value, AVRational scale) {
        return av_rescale_q (value, scale, AVRational{1, rate});
    };
    const auto position = stream.getPosition();
    const auto edit = Mp4EditList::find (stream, trackId);
    stream.setPosition (position);

    const auto* st = format->streams[streamIndex];
    const auto mediaFrames = st->duration != AV_NOPTS_VALUE ? toFrames (st->duration, timeBase) : -1;

    if (edit.has_value())
    {
        from = LengthFrom::editList;
        priming = toFrames (edit->mediaStart, timeBase);
        const auto movieScale = (int) juce::jlimit<juce::int64> (1, INT32_MAX, edit->movieTimeScale);
        length = toFrames (edit->duration, AVRational{1, movieScale});

        // An edit's duration is in the movie's time scale, often milliseconds: coarser than a
        // frame. The track's media, in its own scale, ends on the frame; when it ends within one
        // tick of the edit, it is what the edit meant.
        const auto tick = ((juce::int64) rate + movieScale - 1) / movieScale;

        if (tick > 1 && mediaFrames > priming && std::abs (mediaFrames - priming - length) <= tick)
            length = mediaFrames - priming;

        return;
    }

    if (const auto smpb = parseSmpb (format->metadata))
    {
        from = LengthFrom::iTunSMPB;
        priming = smpb->first;
        length = smpb->second;
        return;
    }

    from = LengthFrom::stream;
    priming = 0;
    length = juce::jmax<juce::int64> (0, mediaFrames);
}

// An Ogg stream's frames start after Opus's pre-skip (as its OpusHead says), counted from the
// first decoded frame, and end at its last page's granule position (less the pre-skip, as
// FFmpeg's timestamps are). A file whose last pages are not found (a chain of streams, a damaged
// end) is taken at the length FFmpeg found.
void FfmpegReader::Decoder::takeOggLength (LengthFrom& from)
{
    const auto audio = OggPages::findAudio (stream);
    const auto opus = codec->codec_id == AV_CODEC_ID_OPUS;
    const auto preSkip = audio.has_value() && (audio->codec == OggPages::Codec::opus) == opus ? audio->preSkip : 0;
    const auto last = audio.has_value() ? OggPages::lastGranule (stream, audio->serial) : std::nullopt;
    const auto* st = format->streams[streamIndex];
    // FFmpeg places a stream's first frame from its first page of audio, except when that is the
    // stream's last too: such a stream starts where any does, at granule position 0.
    firstStamp = frameStart;
    streamStart = audio.has_value() && audio->onePage ? -preSkip : frameStart;
    frameStart = streamStart;
    followsOn = true;
    priming = frameStart + preSkip;

    if (last.has_value())
    {
        from = LengthFrom::lastGranule;
        length = av_rescale_q (*last - preSkip, timeBase, AVRational{1, rate}) - priming;
        return;
    }

    from = LengthFrom::stream;
    length = st->duration != AV_NOPTS_VALUE ? av_rescale_q (st->duration, timeBase, AVRational{1, rate}) - preSkip : 0;
}

// The next decoded frame into `frame`; false at the end of the stream or when it cannot go on.
bool FfmpegReader::Decoder::decodeNext()
{
    const auto start = frameEnd();
    haveFrame = false;

    for (;;)
    {
        const auto received = avcodec_receive_frame (codec, frame);

        if (received == 0)
        {
            // A frame of another layout than the first is not read (the buffers are sized for one).
            if (rate != 0 && (frame->sample_rate != rate || frame->ch_layout.nb_channels != channels ||
                              !isReadableSampleFormat (frame->format)))
                return false;

            const auto pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            frameStart = pts != AV_NOPTS_VALUE && !followsOn
                             ? av_rescale_q (pts, timeBase, AVRational{1, rate != 0 ? rate : frame->sample_rate})
                             : start;
            haveFrame = frame->nb_samples > 0;

            if (haveFrame)
                return true;

            continue;
        }

        if (received != AVERROR (EAGAIN) || draining)
            return false;

        const auto read = av_read_frame (format, packet);

        if (read < 0)
        {
            draining = true;
            avcodec_send_packet (codec, nullptr);
            continue;
        }

        if (packet->stream_index == streamIndex)
            avcodec_send_packet (codec, packet); // a damaged packet is passed over

        av_packet_unref (packet);
    }
}

bool FfmpegReader::Decoder::seekTo (juce::int64 mediaFrame)
{
    if (format == nullptr || codec == nullptr || packet == nullptr || frame == nullptr)
        return false; // opening again failed

    if (ogg)
        return seekInOgg (mediaFrame);

    const auto target = juce::jmax<juce::int64> (0, mediaFrame - preroll);
    const auto ts = av_rescale_q (target, AVRational{1, rate}, timeBase);

    if (av_seek_frame (format, streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame (format, streamIndex, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;

    avcodec_flush_buffers (codec);
    draining = false;
    frameStart = 0;
    return decodeNext() && frameStart <= mediaFrame;
}

// An Ogg seek lands on a page before the frame (and before the last page), ever earlier when it
// landed past it, and from the stream's start when that is near.
bool FfmpegReader::Decoder::seekInOgg (juce::int64 mediaFrame)
{
    const auto latest = priming + length - oggEndLeadFrames;

    for (const auto lead : {1, 8, 64})
    {
        const auto target = juce::jmin (latest, mediaFrame - (juce::int64) lead * preroll);

        if (target <= streamStart)
            break;

        if (landNear (target) && anchor() && frameStart <= mediaFrame)
            return true;
    }

    return rewind() && frameStart <= mediaFrame;
}

bool FfmpegReader::Decoder::landNear (juce::int64 mediaFrame)
{
    const auto ts = av_rescale_q (mediaFrame, AVRational{1, rate}, timeBase);

    if (av_seek_frame (format, streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;

    avcodec_flush_buffers (codec);
    draining = followsOn = haveFrame = false;
    return true;
}

// Decodes on until a frame's timestamp is where the frame before it ends: both are then taken to
// be right (a timestamp that is off is off alone), and the frames after are counted on from it.
bool FfmpegReader::Decoder::anchor()
{
    if (!decodeNext())
        return false;

    for (int i = 0; i < maxFramesToAnchor; ++i)
    {
        const auto expected = frameEnd();

        if (!decodeNext())
            return false;

        if (frameStart == expected)
        {
            followsOn = true;
            return true;
        }
    }

    return false;
}

// Back to the stream's first frame, whose place was found when the file was opened: opened again,
// FFmpeg stamps it as it did then (a seek there may not).
bool FfmpegReader::Decoder::rewind()
{
    close();
    draining = followsOn = haveFrame = false;

    if (!stream.setPosition (0) || open (Container::ogg).isNotEmpty() || frameStart != firstStamp)
        return false;

    frameStart = streamStart;
    followsOn = true;
    return true;
}

//==============================================================================
const char* FfmpegReader::formatNameOf (Container container)
{
    return container == Container::ogg ? "Ogg Vorbis/Opus file" : "M4A file";
}

std::unique_ptr<FfmpegReader> FfmpegReader::open (juce::InputStream* stream, Container container)
{
    if (stream == nullptr)
        return nullptr;

    static const bool quiet = []
    {
        av_log_set_level (AV_LOG_QUIET); // standard error is for what the musician must know
        return true;
    }();
    juce::ignoreUnused (quiet);

    std::unique_ptr<FfmpegReader> reader (new FfmpegReader (stream, container));
    auto& decoder = *reader->decoder;
    decoder.ogg = container == Container::ogg;
    auto refusal = decoder.open (container);

    if (refusal.isEmpty())
    {
        if (container == Container::ogg)
            decoder.takeOggLength (reader->lengthFrom);
        else
            decoder.takeLength (decoder.format->streams[decoder.streamIndex]->id, reader->lengthFrom);

        if (decoder.length <= 0 || decoder.priming < 0)
            refusal = "its length is unknown";
    }

    if (refusal.isNotEmpty())
    {
        ReaderRefusal::note (refusal);
        reader->decoder.reset();
        reader->input = nullptr; // the caller keeps the stream
        return nullptr;
    }

    reader->sampleRate = decoder.rate;
    reader->numChannels = (unsigned int) decoder.channels;
    reader->lengthInSamples = decoder.length;
    reader->bitsPerSample = decoder.codec->codec_id == AV_CODEC_ID_ALAC && decoder.codec->bits_per_raw_sample > 0
                                ? (unsigned int) decoder.codec->bits_per_raw_sample
                                : 32;
    return reader;
}

FfmpegReader::FfmpegReader (juce::InputStream* stream, Container container)
    : juce::AudioFormatReader (stream, formatNameOf (container))
    , decoder (std::make_unique<Decoder> (*stream))
{
    usesFloatingPointData = true;
}

FfmpegReader::~FfmpegReader()
{
    decoder.reset(); // before the base class deletes the stream it reads
}

juce::int64 FfmpegReader::getPrimingFrames() const noexcept
{
    return decoder->priming;
}

bool FfmpegReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    for (int ch = (int) numChannels; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            juce::zeromem (destChannels[ch] + startOffsetInDestBuffer, sizeof (float) * (size_t) numSamples);

    if (numSamples <= 0)
        return true;

    return readFrom (startSampleInFile + decoder->priming, destChannels, numDestChannels, startOffsetInDestBuffer,
                     numSamples);
}

bool FfmpegReader::readFrom (juce::int64 media, int* const* destChannels, int numDestChannels, int offset,
                             int numFrames)
{
    auto& d = *decoder;
    const auto sequential = d.haveFrame && media >= d.frameStart && media <= d.frameEnd();
    auto ok = sequential || d.seekTo (media);
    auto remaining = numFrames;

    while (ok && remaining > 0)
    {
        if (media >= d.frameEnd())
        {
            if (!d.decodeNext())
                break;

            continue; // frames before the one asked for are decoded and passed over
        }

        if (media < d.frameStart)
            break; // the stream skipped frames: what is missing cannot be had

        const auto from = (int) (media - d.frameStart);
        const auto count = (int) juce::jmin<juce::int64> (remaining, d.frameEnd() - media);

        for (int ch = 0; ch < juce::jmin ((int) numChannels, numDestChannels); ++ch)
            if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                copyChannel (*d.frame, d.channels, ch, from, count, dest + offset);

        media += count;
        offset += count;
        remaining -= count;
    }

    if (remaining == 0)
        return true;

    for (int ch = 0; ch < juce::jmin ((int) numChannels, numDestChannels); ++ch)
        if (destChannels[ch] != nullptr)
            juce::zeromem (destChannels[ch] + offset, sizeof (float) * (size_t) remaining);

    // The media ends here (cut short, or its length was promised longer): the length becomes
    // what was found, and the read says it came up short.
    lengthInSamples = juce::jmin (lengthInSamples, media - d.priming);
    return false;
}
