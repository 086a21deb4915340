// Any bytes as a set list handed to the player: opened, and when it opens, saved elsewhere and
// opened again. A list either opens or says why with no entries; every entry that cannot be
// played says why; and the saved list names the same playable songs in the same order, with the
// same stems and routes. The same bytes as the machine's outputs.xml: what is read is written and
// read back the same, with nothing left to say.
//
// The list lies in a folder of its own (in memory when /dev/shm is there: saves fsync) beside a
// song, a folder, a list named inside it and a symbolic link to a folder, so that relative names,
// "..", lists inside lists and folder entries are all reachable.
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include "model/OutputBuses.h"
#include "model/SetListFile.h"

namespace
{
juce::File makeFolder()
{
    const auto shm = juce::File ("/dev/shm");
    const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = base.getChildFile ("lumora-fuzz-setlist-" + juce::String (static_cast<int> (getpid())));
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("out").createDirectory();
    folder.getChildFile ("song.wav").replaceWithText ("RIFF");
    folder.getChildFile ("click.wav").replaceWithText ("RIFF");
    folder.getChildFile ("sub/other song.mp3").replaceWithText ("ID3");
    folder.getChildFile ("inner.m3u").replaceWithText ("#EXTM3U\n#EXTINF:3,A - B\nsong.wav\nsub/other song.mp3\n");
    [[maybe_unused]] const auto linked = ::symlink (folder.getChildFile ("sub").getFullPathName().toRawUTF8(),
                                                    folder.getChildFile ("link").getFullPathName().toRawUTF8());
    return folder;
}

// Each playable song's file with its stems (`#LUMORA-STEM:` lines), which a save keeps.
std::vector<std::pair<juce::File, std::vector<SongSettings::Stem>>> playable (const std::vector<SetListFile::Entry>& entries)
{
    std::vector<std::pair<juce::File, std::vector<SongSettings::Stem>>> songs;

    for (const auto& entry : entries)
        if (! entry.missing)
            songs.emplace_back (entry.file, entry.settings.stems);

    return songs;
}

void checkOutputs (const std::uint8_t* data, std::size_t size)
{
    juce::StringArray problems;
    const auto outputs = OutputBuses::parse (juce::String::fromUTF8 ((const char*) data, (int) size), problems);
    juce::StringArray none;

    if (outputs.find ("pa") == nullptr || OutputBuses::parse (outputs.format(), none) != outputs || ! none.isEmpty())
        __builtin_trap();
}

std::vector<std::vector<SongSettings::RoutePair>> routes (const std::vector<SetListFile::Entry>& entries)
{
    std::vector<std::vector<SongSettings::RoutePair>> all;

    for (const auto& entry : entries)
        if (! entry.missing)
            all.push_back (entry.settings.route);

    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    checkOutputs (data, size);
    static const auto folder = makeFolder();
    const auto list = folder.getChildFile ("list.m3u8");
    const auto again = folder.getChildFile ("out/again.m3u8");
    again.deleteFile(); // each input starts from the same folder: the last save is not there to name
    list.replaceWithData (data, size);

    const auto opened = SetListFile::open (list);

    if (! opened.ok())
    {
        if (! opened.entries.empty())
            __builtin_trap();

        return 0;
    }

    for (const auto& entry : opened.entries)
        if (entry.missing == entry.problem.isEmpty() || (! entry.missing && entry.file == juce::File()))
            __builtin_trap();

    if (SetListFile::save (again, opened.entries).failed())
        __builtin_trap();

    const auto reopened = SetListFile::open (again);

    if (! reopened.ok() || playable (reopened.entries) != playable (opened.entries)
        || routes (reopened.entries) != routes (opened.entries))
        __builtin_trap();

    return 0;
}
