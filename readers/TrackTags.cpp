/*
 * Reads a song's title, artist, comment, musical key and length through TagLib. `read` opens the
 * file, copies the common fields, asks `keyTagOf` for the key in whichever tag the file type uses,
 * and for WAV fills gaps from the INFO chunk. `keyText` works separately, on the stored comment
 * alone.
 */
#include "readers/TrackTags.h"

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace
{
juce::String fromTagLib (const TagLib::String& text)
{
    // The `true` asks for UTF-8, to match fromUTF8. The pointer belongs to `text`, so it is
    // converted at once and not kept.
    return juce::String::fromUTF8 (text.toCString (true));
}

juce::String firstOf (const TagLib::StringList& values)
{
    return values.isEmpty() ? juce::String() : fromTagLib (values.front()).trim();
}

juce::String keyOf (const TagLib::Ogg::XiphComment* xiph)
{
    if (xiph == nullptr)
        return {};

    const auto& fields = xiph->fieldListMap();

    // INITIALKEY wins when both fields are present.
    for (const char* name : {"INITIALKEY", "KEY"})
        if (const auto found = fields.find (name); found != fields.end() && !found->second.isEmpty())
            return firstOf (found->second);

    return {};
}

juce::String keyOf (const TagLib::ID3v2::Tag* id3)
{
    if (id3 == nullptr)
        return {};

    const auto& frames = id3->frameListMap();
    const auto found = frames.find ("TKEY");
    return found != frames.end() && !found->second.isEmpty() ? fromTagLib (found->second.front()->toString()).trim()
                                                             : juce::String();
}

// The key tag is looked up in the tag itself: TagLib's property map would convert every field of
// every file to find one.
juce::String keyTagOf (TagLib::File& file, TagLib::Tag* tag)
{
    // The static type is only TagLib::File, so casts find the real one. The has... checks matter
    // because TagLib may hand out a tag object even when the file contains no such tag.
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file))
    {
        const auto item =
            mp4->hasMP4Tag() ? mp4->tag()->item ("----:com.apple.iTunes:initialkey") : TagLib::MP4::Item();
        return item.isValid() ? firstOf (item.toStringList()) : juce::String();
    }

    // An ID3v2 tag in a FLAC file is consulted only when there is no Xiph comment at all, not when
    // the comment merely lacks a key.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (&file))
        return flac->hasXiphComment() ? keyOf (flac->xiphComment())
                                      : keyOf (flac->hasID3v2Tag() ? flac->ID3v2Tag() : nullptr);

    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (&file))
        return keyOf (mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);

    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (&file))
        return keyOf (wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);

    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (&file))
        return keyOf (aiff->hasID3v2Tag() ? aiff->tag() : nullptr);

    // For any other kind of tag the cast gives null, which `keyOf` turns into an empty string.
    return keyOf (dynamic_cast<TagLib::Ogg::XiphComment*> (tag)); // Ogg Vorbis, Opus, FLAC in Ogg
}
} // namespace

juce::String TrackTags::keyTextOf (const juce::String& comment)
{
    // The first separator counts: "8A - 125 - live" gives "8A", and a comment without one is
    // returned whole.
    const auto separator = comment.indexOf (" - ");
    return separator < 0 ? comment : comment.substring (0, separator);
}

juce::String TrackTags::keyText() const
{
    return keyTextOf (comment);
}

TrackTags TrackTags::read (const juce::File& file)
{
    TrackTags tags;
    // `ref` owns the file and its tags, so the pointers taken below are good only until this
    // function returns; the result holds copies.
    const TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), true, TagLib::AudioProperties::Average);

    if (ref.isNull() || ref.tag() == nullptr)
        return tags;

    if (const auto* properties = ref.audioProperties())
        tags.seconds = properties->lengthInSeconds();

    const auto* tag = ref.tag();
    tags.title = fromTagLib (tag->title());
    tags.artist = fromTagLib (tag->artist());
    tags.comment = fromTagLib (tag->comment());
    tags.keyTag = keyTagOf (*ref.file(), ref.tag());
    // Set only once a tag was found; the early return above leaves it at its initial value.
    tags.readable = true;

    // For WAV, TagLib's file reference gives only the ID3 chunk; many tools write the RIFF INFO
    // chunk instead, so its fields fill in what the ID3 chunk leaves empty.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (ref.file()); wav != nullptr && wav->hasInfoTag())
    {
        const auto* info = wav->InfoTag();

        if (tags.title.isEmpty())
            tags.title = fromTagLib (info->title());
        if (tags.artist.isEmpty())
            tags.artist = fromTagLib (info->artist());
        if (tags.comment.isEmpty())
            tags.comment = fromTagLib (info->comment());
    }

    return tags;
}
