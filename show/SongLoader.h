#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "model/SetListFile.h"
#include "model/SongRecord.h"

// Turns what the musician hands the player (songs, folders, set lists) into rows, on a thread of
// its own: the folder walk, the set-list file, one tag read and one file check per song can take
// seconds on a slow stick, and the window and the remote must go on meanwhile. Rows go back to
// the message thread in batches, in the order asked for; requests are served one after another.
//
// Threads: requests and deliveries on the message thread; the reading on the loader's thread.
// A batch is handed over as a posted call that does nothing once the loader is gone.
class SongLoader : private juce::Thread
{
public:
    struct Batch
    {
        // An opened list replaces the set before its first rows go in (`listFile` names it).
        bool replacesSet = false;
        juce::File listFile;
        // The rows go in before the row with this id; 0: at the end.
        juce::int64 beforeId = 0;
        std::vector<std::unique_ptr<SongRecord>> rows;
        // One line per row, in order: what its tags said (the trace of every file added).
        juce::StringArray tagLines;
        // What could not be added, told once, with the request's last batch.
        juce::StringArray problems;
        bool last = false;
        // An opened list's `#LUMORA-SET:` line, with the list's last batch; nothing when it has none.
        // Added songs that named a set list (`namesList`) carry the first such list's line, for a
        // set the list becomes.
        std::optional<Levelling> levelling;
        bool namesList = false;
    };

    using Delivery = std::function<void (Batch&)>;

    explicit SongLoader (Delivery onBatch);
    ~SongLoader() override;

    // Songs, folders (their songs, in name order, all the way down) and set lists, in this order.
    void add (const juce::StringArray& paths, juce::int64 beforeId = 0);
    // A set list that replaces the set.
    void open (const juce::File& listFile);

    // Stops reading: requests not yet served are dropped. Message thread.
    void cancel();

    // Nothing asked for is still being read or waiting for the message thread.
    bool isIdle() const noexcept { return receiver->outstanding.load() <= 0; }

    static bool isSong (const juce::File& file);

    // What a song's stems are like, in words for its row (StemCheck); loader's thread. Set before
    // the first request.
    std::function<juce::String (const juce::File& song, const std::vector<SongSettings::Stem>& stems)> describeStems;

    // Test seam: runs on the loader's thread before each song's file is looked at.
    std::function<void (const juce::File&)> beforeEachSong;

    // A batch goes when it holds this many rows, or when its first row waited this long; the wait
    // grows with the rows a request has delivered (a millisecond per eight rows, up to
    // maxBatchMs), since the views lay out the whole list for every batch.
    static constexpr int batchRows = 256;
    static constexpr int batchMs = 40;
    static constexpr int maxBatchMs = 250;

private:
    struct Request
    {
        juce::StringArray paths;
        juce::File listFile; // an opened list when not empty
        juce::int64 beforeId = 0;
    };

    // Shared with the posted calls, which deliver only while `alive` (message thread).
    struct Receiver
    {
        Delivery deliver;
        bool alive = true;
        // Requests asked for and not yet fully delivered, and batches posted and not delivered.
        std::atomic<int> outstanding { 0 };
    };

    void run() override;
    void serve (const Request& request);
    // The first set list met, and its levelling line (nothing when it has none).
    struct FirstList
    {
        bool found = false;
        std::optional<Levelling> levelling;
    };
    void expand (const juce::File& file, std::vector<SetListFile::Entry>& into, juce::StringArray& problems,
                 FirstList& firstList) const;
    std::unique_ptr<SongRecord> makeRow (const SetListFile::Entry& entry, juce::String& tagLine);
    void post (std::unique_ptr<Batch> batch);
    void enqueue (Request request);

    const std::shared_ptr<Receiver> receiver;
    std::mutex lock;
    std::deque<Request> requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongLoader)
};
