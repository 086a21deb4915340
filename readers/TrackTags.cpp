/*
 * Reads a song's title, artist, comment and length through TagLib, and takes the key text from the
 * comment. read() fills the fields from the file's main tag first and, for WAV, completes the
 * empty ones from the INFO chunk.
 */
#include "readers/TrackTags.h"

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>

namespace
{
juce::String fromTagLib (const TagLib::String& text)
{
    return juce::String::fromUTF8 (text.toCString (true));
}
} // namespace

juce::String TrackTags::keyTextOf (const juce::String& comment)
{
    // The first separator counts: "8A - 124 - x" gives "8A", and a comment without one is returned
    // whole.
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
    const TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), true, TagLib::AudioProperties::Average);

    // `readable` is set only past this point, so a file TagLib cannot open is told apart from one
    // with empty tags.
    if (ref.isNull() || ref.tag() == nullptr)
        return tags;

    if (const auto* properties = ref.audioProperties())
        tags.seconds = properties->lengthInSeconds();

    const auto* tag = ref.tag();
    tags.title = fromTagLib (tag->title());
    tags.artist = fromTagLib (tag->artist());
    tags.comment = fromTagLib (tag->comment());
    tags.readable = true;

    // For WAV, TagLib's file reference gives only the ID3 chunk; many tools write the RIFF INFO
    // chunk instead, so its fields fill in what the ID3 chunk leaves empty.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (ref.file()); wav != nullptr && wav->hasInfoTag())
    {
        const auto* info = wav->InfoTag();

        // Each field is decided by itself, so the title may come from one chunk and the artist
        // from the other.
        if (tags.title.isEmpty())
            tags.title = fromTagLib (info->title());
        if (tags.artist.isEmpty())
            tags.artist = fromTagLib (info->artist());
        if (tags.comment.isEmpty())
            tags.comment = fromTagLib (info->comment());
    }

    return tags;
}
