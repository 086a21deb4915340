/*
 * Decodes an MP3 stream to floating-point samples through libmpg123. Opening makes a Decoder,
 * which fixes one sample rate and channel count, then takes the length from an earlier scan, the
 * LAME header or a scan made on the spot. readSamples seeks only when a request does not continue
 * at decodePosition, decodes into `interleaved` and spreads the result over the caller's channels.
 * decodePosition and the handle's own position must move together, so -1 marks a position that is
 * no longer known.
 */
#include "readers/Mpg123Reader.h"

#include <cstring>

#include <mpg123.h>

#include "readers/FileBuffering.h"

namespace
{
// libmpg123 reads the juce::InputStream: a file through a buffer (it asks for a few hundred bytes
// per frame), a block of memory directly.
ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    size_t done = 0;

    // A stream may hand over less than asked, so reading goes on until the request is filled or
    // nothing more comes. A short count, or zero, tells libmpg123 that the data has ended. Each
    // piece is capped at 1 << 30 bytes because InputStream::read takes an int.
    while (done < bytes)
    {
        const auto chunk = static_cast<int> (juce::jmin<size_t> (bytes - done, 1 << 30));
        const auto got = stream->read (static_cast<char*> (buffer) + done, chunk);

        if (got <= 0)
            break;

        done += static_cast<size_t> (got);
    }

    return static_cast<ssize_t> (done);
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    const auto base = whence == SEEK_CUR ? stream->getPosition()
                    : whence == SEEK_END ? stream->getTotalLength()
                                         : 0;
    // For SEEK_END the offset is normally negative: -128 in a stream of 1000 bytes gives 872. A
    // target before the start is refused here and never reaches the stream.
    const auto target = base + offset;

    if (target < 0 || ! stream->setPosition (target))
        return -1;

    return static_cast<off_t> (target);
}

constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 48000;
} // namespace

// The first handle libmpg123 makes fills its tables (milliseconds); that is done here once, so
// no song's opening pays for it.
bool Mpg123Reader::prepareLibrary()
{
    // A static local is initialised once even when several threads arrive together; later calls
    // return the stored result, a failure included.
    static const bool ready = []
    {
        if (mpg123_init() != MPG123_OK)
            return false;

        mpg123_delete (mpg123_new (nullptr, nullptr));
        return true;
    }();

    return ready;
}

// One libmpg123 handle with the stream it reads.
struct Mpg123Reader::Decoder
{
    // libmpg123 reads through `stream`, which is the buffer where one was made and the source
    // itself otherwise. The source is only borrowed and must outlive the Decoder.
    explicit Decoder (juce::InputStream& source) : buffered (bufferUnlessInMemory (source)), stream (buffered != nullptr ? *buffered : source) {}

    ~Decoder()
    {
        if (handle != nullptr)
            mpg123_delete (handle);
    }

    bool open()
    {
        if (! prepareLibrary())
            return false;

        int error = 0;
        handle = mpg123_new (nullptr, &error);

        if (handle == nullptr)
            return false;

        // Gapless: the encoder's delay and padding named in the LAME header are cut. No
        // resampling, no format change within a file (the output buffer is sized for one).
        mpg123_param (handle, MPG123_FLAGS,
                      MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN, 0.0);
        mpg123_format_none (handle);

        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);

        // The list was emptied above, so float is the one encoding left, offered at every native
        // rate in mono and stereo. The stream's own rate and channel count are then kept.
        for (size_t i = 0; i < numRates; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        // No cleanup function is given: deleting the handle leaves the stream to its owner.
        if (mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, &stream) != MPG123_OK)
            return false;

        int encoding = 0;

        // Asking for the format makes libmpg123 read up to the first frame, so data without MPEG
        // audio is turned away here.
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_FLOAT_32 || (channels != 1 && channels != 2)
            || rate < minSampleRate || rate > maxSampleRate)
            return false;

        // From here only the rate and channel count just found are accepted as output, so later
        // blocks keep the layout that readSamples and its buffer count on.
        mpg123_format_none (handle);
        mpg123_format (handle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32);
        return true;
    }

    bool hasLameHeader() const
    {
        // Starting at -1 makes a delay that was not found count as no header, while a delay of 0
        // still counts as one.
        long delay = -1;
        mpg123_getstate (handle, MPG123_ENC_DELAY, &delay, nullptr);
        return delay >= 0 && mpg123_framelength (handle) > 0;
    }

    // Walks every frame header, after which the length is exact and the index covers the file.
    // When no index comes back the entry still carries the length, and open() leaves out the index
    // for it.
    std::shared_ptr<const Mp3ScanCache::Entry> scan()
    {
        if (mpg123_scan (handle) != MPG123_OK)
            return nullptr;

        auto entry = std::make_shared<Mp3ScanCache::Entry>();
        entry->lengthInSamples = mpg123_length (handle);

        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;

        if (mpg123_index (handle, &offsets, &step, &fill) == MPG123_OK && offsets != nullptr && step > 0)
        {
            // The offsets belong to the handle, so they are copied for an entry that outlives it.
            entry->frameOffsets.assign (offsets, offsets + fill);
            entry->step = step;
        }

        return entry;
    }

    mpg123_handle* handle = nullptr;
    // Must stay declared before `stream`, whose initialiser looks at it.
    std::unique_ptr<juce::BufferedInputStream> buffered;
    juce::InputStream& stream;
    long rate = 0;
    int channels = 0;
};

std::unique_ptr<Mpg123Reader> Mpg123Reader::open (juce::InputStream* stream,
                                                  std::shared_ptr<const Mp3ScanCache::Entry> scan)
{
    if (stream == nullptr)
        return nullptr;

    // From here the base class holds the stream and would delete it with the reader, so each
    // failure below has to pass through the one exit that clears `input`.
    std::unique_ptr<Mpg123Reader> reader (new Mpg123Reader (stream));
    auto& decoder = *reader->decoder;

    const auto opened = [&]
    {
        if (! decoder.open())
            return false;

        if (scan != nullptr)
        {
            reader->lengthInSamples = scan->lengthInSamples;

            // libmpg123 copies the index (allocating here, on the opening thread).
            if (! scan->frameOffsets.empty())
                mpg123_set_index (decoder.handle, const_cast<off_t*> (scan->frameOffsets.data()),
                                  scan->step, scan->frameOffsets.size());
        }
        else if (decoder.hasLameHeader())
        {
            reader->lengthInSamples = mpg123_length (decoder.handle);
            reader->lengthFromHeader = true;
        }
        else
        {
            // Without a LAME header only the frames themselves tell the length.
            reader->scanMadeAtOpening = decoder.scan();

            if (reader->scanMadeAtOpening == nullptr)
                return false;

            reader->lengthInSamples = reader->scanMadeAtOpening->lengthInSamples;
        }

        // Back to the first sample after the header or the scan has been read, to agree with
        // decodePosition, which starts at 0. A length of zero counts as a failed opening.
        return reader->lengthInSamples > 0 && mpg123_seek (decoder.handle, 0, SEEK_SET) == 0;
    }();

    if (! opened)
    {
        reader->input = nullptr; // the caller keeps the stream
        return nullptr;
    }

    reader->sampleRate = static_cast<double> (decoder.rate);
    reader->numChannels = static_cast<unsigned int> (decoder.channels);
    // The largest block readSamples asks for, so it never has to grow there: 2048 stereo frames
    // take 4096 floats.
    reader->interleaved.resize (static_cast<size_t> (bufferFrames * decoder.channels));
    return reader;
}

// Works on the raw bytes without libmpg123 and leaves the stream's position moved. A stream that
// does not begin with a whole ID3v2 header gives false, even an empty one.
bool Mpg123Reader::holdsNoFrames (juce::InputStream& stream)
{
    unsigned char header[10]{};

    if (! stream.setPosition (0) || stream.read (header, sizeof (header)) != (int) sizeof (header) ||
        std::memcmp (header, "ID3", 3) != 0)
        return false;

    // The tag's size: four 7-bit bytes, without its header and its footer (flag 0x10).
    juce::int64 tagEnd = 10 + ((juce::int64) (header[6] & 0x7F) << 21) + ((header[7] & 0x7F) << 14) +
                         ((header[8] & 0x7F) << 7) + (header[9] & 0x7F) + ((header[5] & 0x10) != 0 ? 10 : 0);
    // Size bytes 0, 0, 2, 1 mean (2 << 7) + 1 = 257, so tagEnd is 267, or 277 with a footer.
    auto end = stream.getTotalLength();
    char lastTag[3]{};

    // The last 128 bytes count as an ID3v1 tag only if they begin at or after tagEnd, so text
    // inside the first tag is not mistaken for one. With tagEnd 267, a 395-byte stream ends up at
    // 267 and holds no frames; one more byte gives 268 and the answer is false.
    if (end - 128 >= tagEnd && stream.setPosition (end - 128) && stream.read (lastTag, 3) == 3 &&
        std::memcmp (lastTag, "TAG", 3) == 0)
        end -= 128;

    // "Less than" covers a stream cut off inside the tag itself.
    return end <= tagEnd;
}

std::shared_ptr<const Mp3ScanCache::Entry> Mpg123Reader::scanFile (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return nullptr;

    // Has its own stream and handle, so it shares no position with a reader playing the same file.
    // Declared after `stream`, it is destroyed first.
    Decoder decoder (stream);
    return decoder.open() ? decoder.scan() : nullptr;
}

Mpg123Reader::Mpg123Reader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "MP3 file"),
      decoder (std::make_unique<Decoder> (*stream))
{
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

Mpg123Reader::~Mpg123Reader()
{
    decoder.reset(); // before the base class deletes the stream it reads
}

bool Mpg123Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    // Silences what lies past the length and shortens numSamples to match: with a length of 1000,
    // a request for 300 from 900 leaves 100 to decode.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    const auto channels = static_cast<int> (numChannels);

    for (int ch = channels; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            juce::zeromem (destChannels[ch] + startOffsetInDestBuffer, sizeof (float) * (size_t) numSamples);

    if (numSamples <= 0)
        return true;

    // Requests that follow on from each other skip the seek, which would make libmpg123 reposition
    // and decode again up to the target.
    if (startSampleInFile != decodePosition)
    {
        const auto landed = mpg123_seek (decoder->handle, static_cast<off_t> (startSampleInFile), SEEK_SET);
        decodePosition = landed == startSampleInFile ? startSampleInFile : -1;
    }

    auto offset = startOffsetInDestBuffer;
    auto remaining = numSamples;
    const auto frameBytes = sizeof (float) * (size_t) channels;
    auto emptyReads = 0;

    while (remaining > 0 && decodePosition >= 0)
    {
        const auto wanted = juce::jmin (remaining, bufferFrames);
        size_t bytes = 0;
        const auto result = mpg123_read (decoder->handle, interleaved.data(), (size_t) wanted * frameBytes, &bytes);
        // Samples are taken before `result` is looked at, because a block can arrive together with
        // a code other than MPG123_OK. The count is in bytes: 4096 bytes of stereo are 512 frames.
        const auto got = static_cast<int> (bytes / frameBytes);

        for (int ch = 0; ch < juce::jmin (channels, numDestChannels); ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;

            // JUCE passes int pointers even for float data; usesFloatingPointData tells it what
            // the memory holds.
            auto* dest = reinterpret_cast<float*> (destChannels[ch]) + offset;
            const auto* src = interleaved.data() + ch;

            for (int i = 0; i < got; ++i)
                dest[i] = src[i * channels];
        }

        decodePosition += got;
        offset += got;
        remaining -= got;

        // A new-format notice comes with no samples once; anything else without samples is the end.
        if (got == 0 && (result != MPG123_NEW_FORMAT || ++emptyReads > 1))
            break;
    }

    if (remaining > 0)
    {
        for (int ch = 0; ch < juce::jmin (channels, numDestChannels); ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (reinterpret_cast<float*> (destChannels[ch]) + offset, sizeof (float) * (size_t) remaining);

        // The stream ends here: the length becomes what was decoded, and the read says it came
        // up short.
        lengthInSamples = juce::jmin (lengthInSamples, startSampleInFile + (numSamples - remaining));
        // A request for 512 samples from 10000 that leaves 200 missing brings the length down to
        // 10312. No valid start equals -1, so the next read seeks again.
        decodePosition = -1;
        return false;
    }

    return true;
}
