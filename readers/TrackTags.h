#pragma once

#include <juce_core/juce_core.h>

// The texts a set-list row takes from an audio file's tag, read with TagLib. Texts keep every
// character (UTF-8 all the way), so non-Latin titles survive.
struct TrackTags
{
    juce::String title, artist, comment;
    // The file's own key tag, as DJ and key-detection programs write it: ID3 TKEY, Vorbis and
    // FLAC INITIALKEY or KEY, MP4 ----:com.apple.iTunes:initialkey. Empty when there is none.
    juce::String keyTag;
    bool readable = false; // TagLib opened the file and found a tag
    int seconds = -1;      // the length TagLib reads from the audio, -1 when it cannot

    // The key text: the comment before its first " - " (all of it when there is none).
    juce::String keyText() const;

    static TrackTags read (const juce::File& file);
    static juce::String keyTextOf (const juce::String& comment);
};
