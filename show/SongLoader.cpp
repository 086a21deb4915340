/*
 * Reads songs on a background thread and hands finished rows to the message thread. add() and
 * open() queue a request through enqueue(), which starts or wakes the thread; run() takes requests
 * one by one, and serve() turns each into entries, rows and then posted batches. The receiver is
 * shared with the posted calls and holds the callback, the alive flag and the count isIdle()
 * reads, so a late call still has something to check once the loader is gone. cancel() is final:
 * with alive false, enqueue() ignores new requests.
 */
#include "show/SongLoader.h"

#include "base/Guarded.h"

#include "base/ThreadEnd.h"
#include "model/KeyNotation.h"
#include "readers/TrackTags.h"

#include <juce_events/juce_events.h>

SongLoader::SongLoader (Delivery onBatch)
    : juce::Thread ("song loader"),
      receiver (std::make_shared<Receiver>())
{
    receiver->deliver = std::move (onBatch);
}

SongLoader::~SongLoader()
{
    // Marks the receiver dead before the wait below. The thread must have ended before the queue,
    // the mutex and the hooks it uses are destroyed.
    cancel();
    // A tag read in progress finishes first: TagLib cannot be interrupted.
    ThreadEnd::await (*this, 2000, "Song loader slow to stop: waiting for the file it reads");
}

namespace
{
bool namesKey (const juce::String& text)
{
    return ! KeyNotation::longKeyName (text.toStdString()).empty();
}

// The comment's key text; when it names no key, the file's key tag if that names one.
juce::String keyOf (const TrackTags& tags)
{
    const auto fromComment = tags.keyText();
    // The key tag wins only when it names a key and the comment does not; when neither does, the
    // comment's text stays.
    return ! namesKey (fromComment) && namesKey (tags.keyTag) ? tags.keyTag : fromComment;
}
} // namespace

bool SongLoader::isSong (const juce::File& file)
{
    // Goes by the extension alone, in upper or lower case; the file need not exist.
    return file.hasFileExtension (".wav;.mp3;.aiff;.aif;.flac;.ogg;.oga;.opus;.m4a");
}

void SongLoader::add (const juce::StringArray& paths, juce::int64 beforeId)
{
    if (paths.isEmpty())
        return;

    enqueue ({ paths, {}, beforeId });
}

void SongLoader::open (const juce::File& listFile)
{
    enqueue ({ {}, listFile, 0 });
}

void SongLoader::enqueue (Request request)
{
    if (! receiver->alive)
        return;

    // Counted before it is queued, so the thread cannot count it down first and isIdle() sees it
    // at once.
    ++receiver->outstanding;

    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.push_back (std::move (request));
    }

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);

    // The signal is kept when the thread is not waiting yet, so a request queued just before
    // wait() is not slept through.
    notify();
}

void SongLoader::cancel()
{
    signalThreadShouldExit();

    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.clear();
    }

    // Batches already posted find no one to deliver to.
    receiver->alive = false;
    // A posted call that finds the receiver dead returns without counting down, so the count is
    // cleared here.
    receiver->outstanding.store (0);
}

void SongLoader::run()
{
    while (! threadShouldExit())
    {
        std::optional<Request> request;

        {
            // Held just long enough to take one request, so queueing another does not wait for
            // files to be read.
            const std::lock_guard<std::mutex> guard (lock);

            if (! requests.empty())
            {
                request = std::move (requests.front());
                requests.pop_front();
            }
        }

        if (! request.has_value())
        {
            wait (-1);
            continue;
        }

        // A request that threw still ends with its last batch, so the show hears it finished.
        if (! guarded ("Song loader", [&] { serve (*request); }))
        {
            // Rows posted before the throw stay delivered, and replacesSet stays false, so this
            // batch does not clear them.
            auto failed = std::make_unique<Batch>();
            failed->problems.add ("Some songs could not be read.");
            failed->last = true;
            post (std::move (failed));
        }

        // Comes after serve() has posted its batches, which post() counts separately, so the
        // loader does not look idle between reading and delivery.
        --receiver->outstanding;
    }
}

void SongLoader::serve (const Request& request)
{
    std::vector<SetListFile::Entry> entries;
    juce::StringArray problems;
    std::optional<Levelling> levelling;
    FirstList firstList;
    const auto opening = request.listFile != juce::File();

    if (opening)
    {
        auto contents = SetListFile::open (request.listFile);

        // A list that cannot be read leaves the set as it was.
        if (! contents.ok())
        {
            auto failed = std::make_unique<Batch>();
            failed->problems.add (contents.error);
            failed->last = true;
            post (std::move (failed));
            return;
        }

        entries = std::move (contents.entries);
        levelling = contents.levelling;
        problems.addArray (contents.warnings);
    }
    else
    {
        for (const auto& path : request.paths)
            expand (juce::File (path), entries, problems, firstList);

        levelling = firstList.levelling;
    }

    auto batch = std::make_unique<Batch>();
    // Set on the first batch only; those made in the loop leave it false, or each would replace
    // the rows before it. A list with no entries still sends it, with the last batch.
    batch->replacesSet = opening;
    batch->listFile = request.listFile;
    auto firstRowAt = juce::Time::getMillisecondCounter();
    int delivered = 0;

    for (const auto& entry : entries)
    {
        if (threadShouldExit())
            return;

        juce::String tagLine;
        auto row = makeRow (entry, tagLine);

        if (batch->rows.empty())
            firstRowAt = juce::Time::getMillisecondCounter();

        batch->rows.push_back (std::move (row));
        batch->tagLines.add (tagLine);

        // Time runs from when the batch's first row was ready and is checked only after a row is
        // made. With 800 rows delivered, patience is 800 / 8 = 100 ms; at 320 or fewer it is 40,
        // from 2000 on it is 250.
        const auto waited = (int) (juce::Time::getMillisecondCounter() - firstRowAt);
        const auto patience = juce::jlimit (batchMs, maxBatchMs, delivered / 8);

        if ((int) batch->rows.size() >= batchRows || waited >= patience)
        {
            delivered += (int) batch->rows.size();
            // Each batch names the same row, so inserting them before it one after another keeps
            // the order.
            batch->beforeId = request.beforeId;
            post (std::move (batch));
            batch = std::make_unique<Batch>();
        }
    }

    // Sent even when no rows are left over, since the problems, the levelling and the end of the
    // request travel with it.
    batch->beforeId = request.beforeId;
    batch->problems = problems;
    batch->levelling = levelling;
    batch->namesList = firstList.found;
    batch->last = true;
    post (std::move (batch));
}

// A folder gives its songs in name order, all the way down; a set list its songs; anything else
// that is not a song is told about rather than added. A song that is not there becomes a row
// marked as one that cannot be read.
void SongLoader::expand (const juce::File& file, std::vector<SetListFile::Entry>& into, juce::StringArray& problems,
                         FirstList& firstList) const
{
    if (file.isDirectory())
    {
        // Without noCycles, a link back to a parent folder could be walked over and over. The
        // natural order below puts "2" before "10".
        auto songs = file.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
        songs.removeIf ([] (const juce::File& f) { return ! isSong (f); });
        std::sort (songs.begin(), songs.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareNatural (b.getFullPathName()) < 0;
        });

        for (const auto& song : songs)
            into.push_back ({ song });

        return;
    }

    if (SetListFile::isSetListFile (file))
    {
        auto contents = SetListFile::open (file);

        if (! contents.ok())
            problems.add (contents.error);
        else if (contents.entries.empty())
            problems.add ("\"" + file.getFullPathName() + "\" names no song");

        problems.addArray (contents.warnings);

        // A list that failed to open does not count as the first, so a later readable one can.
        if (contents.ok() && ! firstList.found)
            firstList = { true, contents.levelling };

        for (auto& entry : contents.entries)
            into.push_back (std::move (entry));

        return;
    }

    if (isSong (file) || ! file.exists())
        into.push_back ({ file });
    else
        problems.add ("\"" + file.getFullPathName() + "\" is neither a song nor a set list");
}

// A song a set list names but that cannot be read shows what the list says of it.
std::unique_ptr<SongRecord> SongLoader::makeRow (const SetListFile::Entry& entry, juce::String& tagLine)
{
    const auto path = entry.file != juce::File() ? entry.file.getFullPathName() : entry.url;

    if (beforeEachSong)
        beforeEachSong (entry.file);

    auto tags = entry.missing ? TrackTags() : TrackTags::read (entry.file);
    tagLine = tags.readable ? tags.title + " by " + tags.artist + " Key: " + tags.comment : "No tag read: " + path;

    if (! tags.readable && tags.artist.isEmpty() && tags.title.isEmpty())
    {
        tags.artist = entry.artist;
        tags.title = entry.title;
    }

    auto row = std::make_unique<SongRecord> (tags.artist, tags.title, keyOf (tags), path);
    // A negative tag length falls back to the list's; a length of 0 is kept.
    row->lengthSeconds = tags.seconds >= 0 ? tags.seconds : entry.seconds;
    row->unreadable = entry.missing || ! entry.file.existsAsFile();
    row->settings = entry.settings;

    if (describeStems && ! entry.settings.stems.empty())
        row->stemNote = describeStems (entry.file, entry.settings.stems);

    return row;
}

void SongLoader::post (std::unique_ptr<Batch> batch)
{
    ++receiver->outstanding;
    // callAsync takes a std::function, which needs a copyable lambda, so the batch moves from a
    // unique to a shared pointer.
    std::shared_ptr<Batch> shared (batch.release());

    juce::MessageManager::callAsync ([target = receiver, shared] {
        if (! target->alive)
            return;

        target->deliver (*shared);
        --target->outstanding;
    });
}
