#include "readers/TrackTags.h"

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

namespace
{
juce::String fromTagLib (const TagLib::String& text)
{
    return juce::String::fromUTF8 (text.toCString (true));
}

// TagLib's property map gives ID3's TKEY and the Xiph comment's INITIALKEY as INITIALKEY; MP4's
// freeform atom is asked for by its own name.
juce::String keyTagOf (TagLib::File& file)
{
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file); mp4 != nullptr && mp4->hasMP4Tag())
    {
        const auto item = mp4->tag()->item ("----:com.apple.iTunes:initialkey");

        if (item.isValid() && ! item.toStringList().isEmpty())
            return fromTagLib (item.toStringList().front()).trim();
    }

    const auto properties = file.properties();

    for (const char* name : { "INITIALKEY", "KEY" })
        if (const auto found = properties.find (name); found != properties.end() && ! found->second.isEmpty())
            return fromTagLib (found->second.front()).trim();

    return {};
}
} // namespace

juce::String TrackTags::keyTextOf (const juce::String& comment)
{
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

    if (ref.isNull() || ref.tag() == nullptr)
        return tags;

    if (const auto* properties = ref.audioProperties())
        tags.seconds = properties->lengthInSeconds();

    const auto* tag = ref.tag();
    tags.title = fromTagLib (tag->title());
    tags.artist = fromTagLib (tag->artist());
    tags.comment = fromTagLib (tag->comment());
    tags.keyTag = keyTagOf (*ref.file());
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
