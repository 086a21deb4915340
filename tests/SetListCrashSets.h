#pragma once

#include "model/SetListFile.h"

// The two sets the saving helper writes in turn while the crash test kills it: different
// lengths and texts, so that any mix of the two, or a cut, is told apart from either.
inline std::vector<SetListFile::Entry> crashTestSet (bool second, const juce::File& folder)
{
    std::vector<SetListFile::Entry> set;
    const auto count = second ? 350 : 420;

    for (int i = 0; i < count; ++i)
    {
        SetListFile::Entry entry;
        const auto n = juce::String (i);
        entry.file =
            folder.getChildFile ((second ? "b songs/" : "a songs/") + n + juce::String::fromUTF8 (" Ünïcode song.wav"));
        entry.seconds = second ? 1000 + i : i;
        entry.artist = (second ? "Second Band " : "First Band ") + n;
        entry.title = "A title long enough to make the list a few pages " + n;
        set.push_back (entry);
    }

    return set;
}
