#pragma once

#include <juce_core/juce_core.h>

// Why the last reader asked on this thread refused its file, in words for the trace ("it holds
// MP3 audio, not FLAC"). Each thread has its own: songs are opened on several at once. Readers
// note a reason as they refuse; whoever asked takes it once the format manager gives up.
class ReaderRefusal
{
public:
    static void note (const juce::String& reason);
    // The reason noted since the last take (empty when none), forgotten as it is taken.
    static juce::String take();

    // What the first bytes of a file say it is ("MP3", "FLAC", "Ogg", "MP4", "WAV", "AIFF"),
    // empty when they name none of these: a refusal can then say what the file really holds.
    static juce::String sniff (juce::InputStream& stream);
};
