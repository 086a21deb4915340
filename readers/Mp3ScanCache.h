#pragma once

#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

// What a full scan of an MP3's frame headers found: its exact length in samples (after the
// encoder's delay and padding are removed) and libmpg123's frame index (byte offset of every
// `step`-th frame), which makes any later seek cheap. A scan reads the whole file, so it is done
// once per file and kept here, keyed by path, size and modification time; a file changed on disk
// gets a new key. Used from the message thread and the scanning thread, never the audio thread.
class Mp3ScanCache
{
public:
    struct Entry
    {
        juce::int64 lengthInSamples = 0;
        std::vector<off_t> frameOffsets;
        off_t step = 1;
    };

    static juce::String keyFor (const juce::File& file);

    std::shared_ptr<const Entry> find (const juce::String& key) const;
    void store (const juce::String& key, std::shared_ptr<const Entry> entry);

    // True for the first caller only, so one file is scanned once however often it is opened.
    bool claimScan (const juce::String& key);

    // Many hundreds of songs fit; past that the oldest entries go.
    static constexpr size_t capacity = 1024;

private:
    mutable std::mutex mutex;
    std::map<juce::String, std::shared_ptr<const Entry>> entries;
    std::vector<juce::String> order;
    std::set<juce::String> claimed;
};
