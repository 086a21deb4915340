#include "readers/OggPages.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{
constexpr int headerBytes = 27;
constexpr int maxPageBytes = headerBytes + 255 + 255 * 255;
constexpr int maxBeginningPages = 16;
constexpr int tailStepBytes = 1 << 16;
// How far back from the end the last page is looked for: a chain of streams, whose last pages
// are another stream's, is not looked through (nor any file made to look like one).
constexpr juce::int64 maxTailBytes = 4 << 20;
constexpr std::uint8_t firstPageOfStream = 0x02;
constexpr std::uint8_t lastPageOfStream = 0x04;
constexpr int maxHeaderPages = 64;

std::uint32_t readLE32 (const std::uint8_t* b)
{
    return (std::uint32_t) b[0] | (std::uint32_t) b[1] << 8 | (std::uint32_t) b[2] << 16 | (std::uint32_t) b[3] << 24;
}

juce::int64 readLE64 (const std::uint8_t* b)
{
    return (juce::int64) ((std::uint64_t) readLE32 (b) | (std::uint64_t) readLE32 (b + 4) << 32);
}

// The CRC Ogg puts in every page: polynomial 0x04c11db7, unreflected, over the page with its
// own CRC field as zeros.
std::uint32_t pageCrc (const std::uint8_t* page, int size)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t{};

        for (std::uint32_t i = 0; i < 256; ++i)
        {
            auto r = i << 24;

            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;

            t[i] = r;
        }

        return t;
    }();

    std::uint32_t crc = 0;

    for (int i = 0; i < size; ++i)
    {
        const auto byte = i >= 22 && i < 26 ? std::uint8_t (0) : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }

    return crc;
}

// The size of the page at `page` when a whole page with a good CRC lies there within `available`
// bytes; 0 otherwise.
int pageSizeAt (const std::uint8_t* page, int available)
{
    if (available < headerBytes || std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
        return 0;

    const int segments = page[26];

    if (available < headerBytes + segments)
        return 0;

    auto size = headerBytes + segments;

    for (int i = 0; i < segments; ++i)
        size += page[headerBytes + i];

    return size <= available && pageCrc (page, size) == readLE32 (page + 22) ? size : 0;
}

std::optional<OggPages::AudioStream> audioOf (const std::uint8_t* page, int size)
{
    const auto* packet = page + headerBytes + page[26];
    const auto length = (int) (page + size - packet);
    const auto serial = readLE32 (page + 14);

    if (length >= 7 && std::memcmp (packet, "\x01vorbis", 7) == 0)
        return OggPages::AudioStream{serial, OggPages::Codec::vorbis, 0};

    if (length >= 19 && std::memcmp (packet, "OpusHead", 8) == 0)
        return OggPages::AudioStream{serial, OggPages::Codec::opus, (int) packet[10] | (int) packet[11] << 8};

    return std::nullopt;
}

// Restores the stream's position as it goes out of scope.
struct KeptPosition
{
    explicit KeptPosition (juce::InputStream& s)
        : stream (s)
        , position (s.getPosition())
    {
    }
    ~KeptPosition() { stream.setPosition (position); }

    juce::InputStream& stream;
    const juce::int64 position;
};
} // namespace

namespace
{
// The page at `at` into `page`; its size, 0 when there is none.
int readPage (juce::InputStream& stream, juce::int64 at, std::vector<std::uint8_t>& page)
{
    const auto got = stream.setPosition (at) ? stream.read (page.data(), maxPageBytes) : 0;
    return got > 0 ? pageSizeAt (page.data(), got) : 0;
}

// Whether the first page of stream `serial` after `at` that ends a packet of audio (its headers'
// pages have granule position 0) is the stream's last.
bool firstAudioPageIsLast (juce::InputStream& stream, juce::int64 at, std::uint32_t serial,
                           std::vector<std::uint8_t>& page)
{
    for (int i = 0; i < maxHeaderPages; ++i)
    {
        const auto size = readPage (stream, at, page);

        if (size == 0)
            return false;

        const auto granule = readLE64 (page.data() + 6);

        if (readLE32 (page.data() + 14) == serial && granule != 0 && granule != -1)
            return (page[5] & lastPageOfStream) != 0;

        at += size;
    }

    return false;
}
} // namespace

std::optional<OggPages::AudioStream> OggPages::findAudio (juce::InputStream& stream)
{
    const KeptPosition kept (stream);
    std::vector<std::uint8_t> page ((size_t) maxPageBytes);
    juce::int64 at = 0;

    // The streams of a file all begin on its first pages, one page each.
    for (int i = 0; i < maxBeginningPages; ++i)
    {
        const auto size = readPage (stream, at, page);

        if (size == 0 || (page[5] & firstPageOfStream) == 0)
            break;

        if (auto audio = audioOf (page.data(), size))
        {
            audio->onePage = firstAudioPageIsLast (stream, at + size, audio->serial, page);
            return audio;
        }

        at += size;
    }

    return std::nullopt;
}

std::optional<juce::int64> OggPages::lastGranule (juce::InputStream& stream, std::uint32_t serial)
{
    const KeptPosition kept (stream);
    const auto total = stream.getTotalLength();
    std::vector<std::uint8_t> window;

    // Back from the end, a step at a time; each window reaches a whole page past its step so
    // that a page starting in the step is seen whole.
    for (auto stepEnd = total; stepEnd > 0 && total - stepEnd < maxTailBytes;)
    {
        const auto stepStart = juce::jmax<juce::int64> (0, stepEnd - tailStepBytes);
        const auto windowEnd = juce::jmin (total, stepEnd + maxPageBytes);
        window.resize ((size_t) (windowEnd - stepStart));

        if (!stream.setPosition (stepStart))
            return std::nullopt;

        const auto got = stream.read (window.data(), (int) window.size());

        for (auto i = (int) juce::jmin<juce::int64> (got, stepEnd - stepStart) - 1; i >= 0; --i)
        {
            const auto* page = window.data() + i;

            if (page[0] != 'O' || got - i < headerBytes || readLE32 (page + 14) != serial ||
                pageSizeAt (page, got - i) == 0)
                continue;

            if (const auto granule = readLE64 (page + 6); granule != -1)
                return granule;
        }

        stepEnd = stepStart;
    }

    return std::nullopt;
}

bool OggPages::holdsNoFrames (juce::InputStream& stream)
{
    const auto audio = findAudio (stream);

    if (!audio.has_value())
        return false;

    const KeptPosition kept (stream);
    std::vector<std::uint8_t> page ((size_t) maxPageBytes);
    const auto headerPackets = audio->codec == Codec::opus ? 2 : 3;
    int packets = 0;
    juce::int64 at = 0;

    for (int i = 0; i < maxHeaderPages; ++i)
    {
        const auto size = readPage (stream, at, page);

        if (size == 0)
            return at == stream.getTotalLength() && packets >= headerPackets;

        const auto granule = readLE64 (page.data() + 6);

        if (readLE32 (page.data() + 14) == audio->serial)
        {
            if (granule != 0 && granule != -1)
                return false; // a page of audio

            for (int s = 0; s < page[26]; ++s)
                packets += page[(size_t) headerBytes + (size_t) s] < 255 ? 1 : 0;
        }

        at += size;
    }

    return false;
}
