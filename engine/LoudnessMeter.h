#pragma once

#include <map>
#include <mutex>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

// A song's loudness as EBU R128 measures it (libebur128), for levelling songs against each
// other: the integrated loudness in LUFS and the true peak in dBTP. A mono song counts as played
// on both speakers (dual mono), as the player plays it.
//
// Measuring decodes the whole song through the given formats: seconds per song, so it runs on a
// worker thread, never the message or the audio thread. Results are kept on disk, in a small text
// file in the cache folder, keyed by the file's path, size and modification time; a song changed
// since is measured again. Any thread; the cache's lock is held only to look up or note a line.
class LoudnessMeter
{
public:
    struct Measurement
    {
        double integratedLufs = 0.0;
        double truePeakDbtp = 0.0;
    };

    explicit LoudnessMeter (const juce::File& cacheFolder = defaultCacheFolder());

    // Blocking: the cached measurement, else decodes and measures the song and keeps the result.
    // Nothing for a file no reader takes, or silence (which has no integrated loudness).
    std::optional<Measurement> measure (juce::AudioFormatManager& formats, const juce::File& song);

    // The measurement kept for the song as it is now on disk, without decoding anything.
    std::optional<Measurement> cached (const juce::File& song);

    // The measurement alone, without the cache.
    static std::optional<Measurement> measureNow (juce::AudioFormatManager& formats, const juce::File& song);

    // $XDG_CACHE_HOME/lumora-trova, or ~/.cache/lumora-trova.
    static juce::File defaultCacheFolder();

    juce::File getCacheFile() const { return cacheFile; }

private:
    struct Key
    {
        juce::int64 size = -1, modifiedNs = -1;
    };

    struct Kept
    {
        Key key;
        Measurement measurement;
    };

    static std::optional<Key> keyOf (const juce::File& song);
    void loadOnce();
    void keep (const juce::File& song, const Key& key, const Measurement& measurement);

    const juce::File cacheFile;

    std::mutex lock; // guards everything below
    bool loaded = false;
    std::map<juce::String, Kept> kept; // by full path
};
