#include "readers/Mp4EditList.h"

namespace
{
struct Box
{
    juce::uint32 type = 0;
    juce::int64 payload = 0, end = 0;
};

constexpr juce::uint32 fourCC (const char (&name)[5])
{
    return (juce::uint32) (juce::uint8) name[0] << 24 | (juce::uint32) (juce::uint8) name[1] << 16 |
           (juce::uint32) (juce::uint8) name[2] << 8 | (juce::uint32) (juce::uint8) name[3];
}

// A file of boxes nested deeper than this, or with more boxes in one than this, is no song.
constexpr int maxBoxesPerLevel = 4096;

bool readBox (juce::InputStream& in, juce::int64 at, juce::int64 limit, Box& box)
{
    if (at + 8 > limit || !in.setPosition (at))
        return false;

    auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();
    box.type = (juce::uint32) in.readIntBigEndian();
    box.payload = at + 8;

    if (size == 1)
    {
        size = in.readInt64BigEndian();
        box.payload = at + 16;
    }
    else if (size == 0)
    {
        size = limit - at; // to the end of what holds it
    }

    if (size < box.payload - at || size > limit - at)
        return false;

    box.end = at + size;
    return true;
}

std::optional<Box> findChild (juce::InputStream& in, const Box& parent, juce::uint32 type)
{
    Box box;
    auto at = parent.payload;

    for (int i = 0; i < maxBoxesPerLevel && readBox (in, at, parent.end, box); ++i, at = box.end)
        if (box.type == type)
            return box;

    return std::nullopt;
}

// A full box's fields after its version and flags: one 32- or 64-bit field chosen by version.
juce::int64 readSized (juce::InputStream& in, int version)
{
    return version == 1 ? in.readInt64BigEndian() : (juce::int64) (juce::uint32) in.readIntBigEndian();
}

// The 32-bit field after a full box's version, flags and two times (created, modified): the
// track's ID in a tkhd, the movie's time scale in an mvhd.
std::optional<juce::int64> fieldAfterTimes (juce::InputStream& in, const std::optional<Box>& box)
{
    if (!box || !in.setPosition (box->payload) || box->end - box->payload < 28)
        return std::nullopt;

    const auto version = in.readByte();
    in.skipNextBytes (3);
    readSized (in, version); // created
    readSized (in, version); // modified
    return (juce::int64) (juce::uint32) in.readIntBigEndian();
}

std::optional<juce::int64> trackIdOf (juce::InputStream& in, const Box& trak)
{
    return fieldAfterTimes (in, findChild (in, trak, fourCC ("tkhd")));
}

std::optional<juce::int64> movieTimeScaleOf (juce::InputStream& in, const Box& moov)
{
    const auto scale = fieldAfterTimes (in, findChild (in, moov, fourCC ("mvhd")));
    return scale.value_or (0) > 0 ? scale : std::nullopt;
}

// The first edit that presents media; an empty edit (a pause before the track) is passed over.
std::optional<Mp4EditList> firstEditOf (juce::InputStream& in, const Box& trak, juce::int64 movieTimeScale)
{
    const auto edts = findChild (in, trak, fourCC ("edts"));
    const auto elst = edts ? findChild (in, *edts, fourCC ("elst")) : std::nullopt;

    if (!elst || !in.setPosition (elst->payload))
        return std::nullopt;

    const auto version = in.readByte();
    in.skipNextBytes (3);
    const auto entries = (juce::int64) (juce::uint32) in.readIntBigEndian();
    const auto entrySize = version == 1 ? 20 : 12;

    for (juce::int64 i = 0; i < juce::jmin<juce::int64> (entries, maxBoxesPerLevel); ++i)
    {
        if (elst->payload + 8 + (i + 1) * entrySize > elst->end)
            break;

        Mp4EditList edit;
        edit.movieTimeScale = movieTimeScale;
        edit.duration = readSized (in, version);
        edit.mediaStart = version == 1 ? in.readInt64BigEndian() : (juce::int64) in.readIntBigEndian();
        in.skipNextBytes (4); // rate

        if (edit.mediaStart >= 0)
            return edit.duration > 0 ? std::optional<Mp4EditList> (edit) : std::nullopt;
    }

    return std::nullopt;
}
} // namespace

std::optional<Mp4EditList> Mp4EditList::find (juce::InputStream& in, juce::int64 trackId)
{
    const Box file{0, 0, in.getTotalLength()};
    const auto moov = findChild (in, file, fourCC ("moov"));
    const auto scale = moov ? movieTimeScaleOf (in, *moov) : std::nullopt;

    if (!scale)
        return std::nullopt;

    Box trak;
    auto at = moov->payload;

    for (int i = 0; i < maxBoxesPerLevel && readBox (in, at, moov->end, trak); ++i, at = trak.end)
        if (trak.type == fourCC ("trak") && trackIdOf (in, trak) == trackId)
            return firstEditOf (in, trak, *scale);

    return std::nullopt;
}
