// Set-list files beside the way chosen files are added, on a warm cache, medians of five runs:
//  - opening a 1,000-song list alone (read, parse, every song checked on disk), and with each
//    song's tags read as the window shows them, beside reading the same files' tags with
//    TrackTags::read as SONG SELECT does;
//  - saving a 1,000-song list (temporary file, fsync, rename);
//  - the autosave of a 1,000-song set: how long the calling thread is held up per change (its
//    wall time when it waited, else its CPU time), over 200 changes with the writer busy.

#include <thread>

#include "BenchTable.h"
#include "readers/TrackTags.h"
#include "harness/SetListAutosaveTiming.h"
#include "harness/TaggedFiles.h"
#include "harness/TestAudioFiles.h"
#include "model/SetListAutosave.h"
#include "model/SetListFile.h"

namespace
{
template <typename Work>
double medianMs (Work&& work)
{
    std::vector<double> runs;

    for (int i = 0; i < 5; ++i)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        work();
        runs.push_back (juce::Time::getMillisecondCounterHiRes() - started);
    }

    return percentile (runs, 0.5);
}

size_t readTags (const std::vector<juce::File>& files)
{
    size_t characters = 0;

    for (const auto& file : files)
    {
        const auto tags = TrackTags::read (file);
        characters += static_cast<size_t> (tags.title.length() + tags.artist.length() + tags.keyText().length());
    }

    return characters;
}
} // namespace

void runSetListFileBench()
{
    TestAudioFiles::Folder folder;
    const auto source = TaggedFiles::write (folder.file ("source.wav"), TaggedFiles::Kind::wavId3,
                                            { "A Title Of Some Length", "An Artist", "8A - 6" }, 0.01);
    std::vector<juce::File> files;
    std::vector<SetListFile::Entry> set;

    for (int i = 0; i < 1000; ++i)
    {
        const auto copy = folder.file ("songs/song " + juce::String (i) + ".wav");
        copy.getParentDirectory().createDirectory();
        source.copyFileTo (copy);
        files.push_back (copy);

        SetListFile::Entry entry;
        entry.file = copy;
        entry.seconds = 1;
        entry.artist = "An Artist";
        entry.title = "A Title Of Some Length";
        set.push_back (entry);
    }

    const auto list = folder.file ("set.m3u8");
    const auto saveMs = medianMs ([&] { SetListFile::save (list, set); });
    size_t sink = readTags (files); // warms the cache

    const auto tagsMs = medianMs ([&] { sink += readTags (files); });
    const auto openMs = medianMs ([&] { sink += SetListFile::open (list).entries.size(); });
    const auto openAndTagsMs = medianMs (
        [&]
        {
            std::vector<juce::File> songs;
            for (const auto& entry : SetListFile::open (list).entries)
                if (! entry.missing)
                    songs.push_back (entry.file);
            sink += readTags (songs);
        });
    juce::ignoreUnused (sink);

    row ("reading 1,000 files' tags as SONG SELECT adds them", juce::String (tagsMs, 1) + " ms", "");
    row ("opening a 1,000-song set list (parse, songs checked)",
         juce::String (openMs, 1) + " ms (" + juce::String (openMs / tagsMs, 2) + " x reading the tags)", "");
    row ("opening a 1,000-song set list and reading its songs' tags",
         juce::String (openAndTagsMs, 1) + " ms (" + juce::String (openAndTagsMs / tagsMs, 2) + " x reading the tags)",
         "<= 1.5 x reading the tags");
    row ("saving a 1,000-song set list (fsync, rename)", juce::String (saveMs, 1) + " ms", "");

    SetListAutosave autosave (folder.file ("state"));
    std::vector<double> blockedMs;
    double worstWallMs = 0.0;

    for (int i = 0; i < 200; ++i)
    {
        const auto call = SetListAutosaveTiming::measure ([&] { autosave.setChanged (set); });
        blockedMs.push_back (call.blockedMs);
        worstWallMs = juce::jmax (worstWallMs, call.wallMs);
        std::this_thread::sleep_for (std::chrono::microseconds (500 + (i * 37) % 2000));
    }

    autosave.flush();
    row ("autosave of a 1,000-song set: calling thread held up, worst of 200 changes",
         juce::String (percentile (blockedMs, 1.0), 3) + " ms (median " + juce::String (percentile (blockedMs, 0.5), 3)
             + " ms; worst wall time " + juce::String (worstWallMs, 3) + " ms; "
             + juce::String (autosave.getSavesWritten()) + " saves)",
         "<= 2 ms");
}
