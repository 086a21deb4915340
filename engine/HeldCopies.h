#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

#include "engine/HeldFile.h"

class SongStream;

// The copies of songs' files the engine holds in memory, by the file they were copied from. A
// song opened while another song in play holds its file (the same path, size and modification
// time: a one-song set that loops, a song prepared to follow itself) reads that copy instead of
// holding a second one. A copy goes, and its memory returns to the budget, when the last song
// reading it lets go.
//
// Threads: any but the audio thread (whoever opens and closes songs); a lock guards the index.
class HeldCopies
{
public:
    // The held copy of `file` as it is now (`size` bytes, its modification time) that a song
    // still open (ready, not let go) lends, or none.
    std::shared_ptr<HeldFile> find (const juce::File& file, juce::int64 size);
    // `lender`, held whole, reads `file` through `copy` until it forgets it.
    void add (const juce::File& file, const std::shared_ptr<HeldFile>& copy, const SongStream& lender);
    void forget (const SongStream& lender);

private:
    struct Entry
    {
        juce::String path;
        juce::int64 size;
        juce::Time modified;
        std::weak_ptr<HeldFile> copy;
        const SongStream* lender;
    };

    std::mutex lock;
    std::vector<Entry> entries;
};
