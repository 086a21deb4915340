/*
 * Decodes WAV, AIFF and FLAC through libsndfile, whose file access goes through callbacks to a
 * juce::InputStream. `open` lets libsndfile parse the header, then turns away a wrong container,
 * an unplayable header or an empty file and leaves the reason in ReaderRefusal. After that
 * `readSamples` seeks when a request does not continue at `filePosition`, decodes blocks of floats
 * into `interleaved`, and has `spread` copy them out to the channels. `seekTo` decodes into the
 * same buffer, so nothing in it may be relied on across a seek.
 */
#include "readers/SndfileReader.h"

#include <optional>

#include <sndfile.h>

#include "readers/FileBuffering.h"
#include "readers/ReaderRefusal.h"
#include "readers/SndfileAudioFormat.h"

namespace
{
// libsndfile reads through the juce::InputStream the format manager opened.
sf_count_t streamLength (void* user)
{
    return static_cast<juce::InputStream*> (user)->getTotalLength();
}

sf_count_t streamSeek (sf_count_t offset, int whence, void* user)
{
    auto* stream = static_cast<juce::InputStream*> (user);
    const auto base = whence == SEEK_CUR ? stream->getPosition()
                    : whence == SEEK_END ? stream->getTotalLength()
                                         : 0;

    // SEEK_END with offset -128 in a stream of 1000 bytes gives 872. A target before byte 0, or a
    // move the stream refuses, is answered with -1.
    if (base + offset < 0 || ! stream->setPosition (base + offset))
        return -1;

    return stream->getPosition();
}

sf_count_t streamRead (void* buffer, sf_count_t count, void* user)
{
    auto* stream = static_cast<juce::InputStream*> (user);
    sf_count_t done = 0;

    // InputStream::read takes an int; libsndfile may ask for more at once.
    while (done < count)
    {
        const auto chunk = static_cast<int> (juce::jmin<sf_count_t> (count - done, 1 << 30));
        const auto got = stream->read (static_cast<char*> (buffer) + done, chunk);

        // A read may return less than was asked for, so only 0 or an error ends the loop;
        // libsndfile then gets the shorter count.
        if (got <= 0)
            break;

        done += got;
    }

    return done;
}

sf_count_t streamWrite (const void*, sf_count_t, void*)
{
    // Handles are opened with SFM_READ, so this only fills its slot in the callback table.
    return 0;
}

sf_count_t streamTell (void* user)
{
    return static_cast<juce::InputStream*> (user)->getPosition();
}

using Container = SndfileReader::Container;

std::optional<Container> containerOf (int format)
{
    // The mask drops the subtype and byte order, so 16-bit and float WAV give the same answer. A
    // type not listed gives nullopt, which differs from either Container and is therefore refused
    // in `open`.
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
            return Container::wavAiff;
        case SF_FORMAT_FLAC:
            return Container::flac;
        default:
            return std::nullopt;
    }
}

// What libsndfile found, in words for a refusal.
juce::String describeFormat (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;

    // The fallback is worded to fit the sentence built in `open`: "it holds another kind of audio,
    // not FLAC".
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) != 0 || info.name == nullptr)
        return "another kind of";

    return info.name;
}

// Describes the source only: samples are delivered as floats whatever this returns. Subtypes not
// listed, 16-bit PCM among them, count as 16.
unsigned int bitsOf (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 32;
        case SF_FORMAT_DOUBLE: return 64;
        default: return 16;
    }
}

// Everything a song must be, its length and its container aside.
bool isAcceptableHeader (const SF_INFO& info)
{
    // The channel limit also bounds the decoding buffer: 2048 frames of 32 channels make 65536
    // floats.
    return containerOf (info.format).has_value() && info.channels >= 1 &&
           info.channels <= SndfileAudioFormat::maxChannels && info.samplerate >= SndfileAudioFormat::minSampleRate &&
           info.samplerate <= SndfileAudioFormat::maxSampleRate;
}

sf_private_tag* openVirtual (juce::InputStream& stream, SF_INFO& info)
{
    SF_VIRTUAL_IO io { streamLength, streamSeek, streamRead, streamWrite, streamTell };
    // The stream's address comes back to the callbacks as `user`, so the stream must stay alive
    // and in place until sf_close.
    return sf_open_virtual (&io, SFM_READ, &info, &stream);
}
} // namespace

const char* SndfileReader::formatNameOf (Container container)
{
    switch (container)
    {
        case Container::flac:
            return "FLAC file";
        case Container::wavAiff:
            break;
    }

    return "WAV/AIFF file";
}

namespace
{
// Called when libsndfile could not open the stream. MP3 data offered as FLAC gives "it holds MP3
// audio, not FLAC"; a broken WAV offered as WAV/AIFF is of the wanted kind, so libsndfile's own
// error is given, which sf_strerror keeps for failed opens under a null handle.
juce::String refusalOf (juce::InputStream& stream, Container wanted)
{
    const auto holds = ReaderRefusal::sniff (stream);
    const auto name = juce::String (SndfileReader::formatNameOf (wanted)).upToLastOccurrenceOf (" file", false, false);

    if (holds.isNotEmpty() && ! name.contains (holds))
        return "it holds " + holds + " audio, not " + name;

    return "libsndfile: " + juce::String (sf_strerror (nullptr));
}
} // namespace

std::unique_ptr<SndfileReader> SndfileReader::open (juce::InputStream* stream, Container wanted)
{
    if (stream == nullptr)
        return nullptr;

    auto buffered = bufferUnlessInMemory (*stream);
    SF_INFO info {};
    auto* file = openVirtual (buffered != nullptr ? *buffered : *stream, info);

    if (file == nullptr)
    {
        ReaderRefusal::note (refusalOf (*stream, wanted));
        return nullptr;
    }

    const auto container = containerOf (info.format);
    const auto holds = [&] { return container != wanted ? ReaderRefusal::sniff (*stream) : juce::String(); }();
    // The first test that fails supplies the reason. Once the container matches,
    // `isAcceptableHeader` can fail only on channels or rate.
    const auto refusal = container != wanted
                             ? "it holds " + (holds.isNotEmpty() ? holds : describeFormat (info.format)) + " audio, not "
                                   + juce::String (formatNameOf (wanted)).upToLastOccurrenceOf (" file", false, false)
                         : ! isAcceptableHeader (info) ? juce::String ("its header names no playable audio")
                         : info.frames <= 0            ? juce::String ("it holds no audio frames")
                                                       : juce::String();

    if (refusal.isNotEmpty())
    {
        // Closed while `buffered` still exists, since it is destroyed on return; `stream` stays
        // with the caller.
        sf_close (file);
        ReaderRefusal::note (refusal);
        return nullptr;
    }

    // Moving the unique_ptr leaves the buffered stream at the address libsndfile was given, so
    // `file` stays usable.
    return std::unique_ptr<SndfileReader> (new SndfileReader (stream, std::move (buffered), file, wanted, info.format,
                                                              info.channels, info.samplerate, info.frames));
}

bool SndfileReader::holdsNoFrames (juce::InputStream& stream)
{
    SF_INFO info{};
    auto* file = openVirtual (stream, info);

    if (file == nullptr)
        return false;

    sf_close (file);
    return isAcceptableHeader (info) && info.frames == 0;
}

SndfileReader::SndfileReader (juce::InputStream* stream, std::unique_ptr<juce::BufferedInputStream> bufferedStream,
                              sf_private_tag* sndfile, Container containerRead, int format, int channels, double rate,
                              juce::int64 frames)
    : juce::AudioFormatReader (stream, formatNameOf (containerRead)),
      buffered (std::move (bufferedStream)),
      file (sndfile),
      interleaved (static_cast<size_t> (bufferFrames * channels))
{
    sampleRate = rate;
    numChannels = static_cast<unsigned int> (channels);
    lengthInSamples = frames;
    bitsPerSample = bitsOf (format);
    // JUCE passes int pointers for both sample kinds; this flag says that the destination holds
    // floats, which is what `spread` writes.
    usesFloatingPointData = true;
}

SndfileReader::~SndfileReader()
{
    // Runs before the members and the base class are destroyed, so both the buffered view and the
    // stream beneath it still exist while libsndfile closes.
    sf_close (file);
}

void SndfileReader::spread (int* const* destChannels, int numDestChannels, int offset, int numFrames)
{
    const auto channels = static_cast<int> (numChannels);
    const auto* src = interleaved.data();

    // Stereo, the common case, in one pass over the interleaved frames.
    if (channels == 2 && numDestChannels >= 2 && destChannels[0] != nullptr && destChannels[1] != nullptr)
    {
        auto* left = reinterpret_cast<float*> (destChannels[0]) + offset;
        auto* right = reinterpret_cast<float*> (destChannels[1]) + offset;

        for (int i = 0; i < numFrames; ++i)
        {
            left[i] = src[2 * i];
            right[i] = src[2 * i + 1];
        }

        return;
    }

    // Other layouts, and stereo with a destination missing, take one channel at a time: with 6
    // channels, frame 3 of channel 2 is src[20]. Null destinations are skipped.
    for (int ch = 0; ch < juce::jmin (channels, numDestChannels); ++ch)
    {
        if (destChannels[ch] == nullptr)
            continue;

        auto* dest = reinterpret_cast<float*> (destChannels[ch]) + offset;

        for (int i = 0; i < numFrames; ++i)
            dest[i] = src[i * channels + ch];
    }
}

// A seek that lands before the frame decodes up to it.
void SndfileReader::seekTo (juce::int64 frame)
{
    // If a seek to frame 5000 lands on 0, the loop decodes and drops 2048, 2048 and 904 frames. A
    // failed seek, a short read or a landing past the target all end with `filePosition` at -1.
    filePosition = sf_seek (file, frame, SEEK_SET);

    while (filePosition >= 0 && filePosition < frame)
    {
        const auto wanted = (int) juce::jmin<juce::int64> (bufferFrames, frame - filePosition);
        const auto got = (int) sf_readf_float (file, interleaved.data(), wanted);
        filePosition = got == wanted ? filePosition + got : -1;
    }

    if (filePosition != frame)
        filePosition = -1; // unknown: the next read seeks again
}

bool SndfileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // `numSamples` is taken by reference and cut to what the file still has: with a length of
    // 1000, a read of 512 from frame 800 goes on with 200, and the rest is silence.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    const auto channels = static_cast<int> (numChannels);

    for (int ch = channels; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            juce::zeromem (destChannels[ch] + startOffsetInDestBuffer, sizeof (float) * (size_t) numSamples);

    if (numSamples <= 0)
        return true;

    // Playback that runs straight on skips the seek, and with it any decoding up to the target.
    if (startSampleInFile != filePosition)
        seekTo (startSampleInFile);

    auto offset = startOffsetInDestBuffer;
    auto remaining = numSamples;

    while (remaining > 0 && filePosition >= 0)
    {
        // A block never exceeds `bufferFrames`, the size `interleaved` was given in the
        // constructor, so nothing is allocated here.
        const auto wanted = juce::jmin (remaining, bufferFrames);
        const auto got = static_cast<int> (sf_readf_float (file, interleaved.data(), wanted));

        spread (destChannels, numDestChannels, offset, got);
        filePosition += got;
        offset += got;
        remaining -= got;

        if (got < wanted)
            break; // the file is shorter than its header said
    }

    // If 1000 frames are asked for at 8000 and 600 are decoded, the last 400 are zeroed and the
    // length drops to 8600.
    if (remaining > 0)
    {
        for (int ch = 0; ch < juce::jmin (channels, numDestChannels); ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (reinterpret_cast<float*> (destChannels[ch]) + offset, sizeof (float) * (size_t) remaining);

        // The data ends here (the file was cut short, or its header promised more): the length
        // becomes what was found, and the read says it came up short.
        lengthInSamples = juce::jmin (lengthInSamples, startSampleInFile + (numSamples - remaining));
        filePosition = -1;
        return false;
    }

    return true;
}
