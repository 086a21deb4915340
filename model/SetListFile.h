#pragma once

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "model/Levelling.h"
#include "model/SongSettings.h"

// Set lists on disk as extended M3U playlists. Saving writes UTF-8 (`.m3u8`) atomically; opening
// reads what other players write (relative and absolute paths, file:// URIs, CRLF, a byte-order
// mark, Latin-1). Plain functions of their arguments: callable from any thread, no shared state.
class SetListFile
{
public:
    // One song of a set list.
    struct Entry
    {
        juce::File file;            // empty for a location that is not a file on this computer, or a
                                    // path through a folder that is not there ("gone/../a.wav")
        juce::String url;           // that location as the list wrote it, so that a save keeps it
        int seconds = -1;           // length in whole seconds, -1 when unknown
        juce::String artist, title; // as the list's #EXTINF line gives them (empty when it has none)

        // Set by `open`: the list names the song, but it cannot be played (not there, not
        // readable, not a local file). The entry is kept so that the program can show the hole.
        bool missing = false;
        juce::String problem; // why, in words for the window; empty when not missing

        // The list's `#LUMORA-SONG:` line before the song's path (defaults when it has none).
        SongSettings settings;
    };

    // What `open` read: the entries in the list's order, or an error and no entries.
    struct Contents
    {
        std::vector<Entry> entries;
        juce::String error; // empty when the list was read
        // The list's `#LUMORA-SET:` line; nothing when it has none.
        std::optional<Levelling> levelling;
        // Values of the player's own lines that were not understood, one per bad pair, in words.
        juce::StringArray warnings;

        bool ok() const { return error.isEmpty(); }
    };

    // Reads `.m3u` and `.m3u8` lists. A set list named inside the list is expanded in its
    // place, one level deep; one named deeper becomes a missing entry. Relative paths start
    // from the list's folder and ".." steps out of a folder as the system does (through a
    // symbolic link, to the parent of its target). A comment or tag line over maxLineBytes is
    // skipped. Junk, another line over maxLineBytes, a list naming itself (directly or through
    // the list inside it), a song path that is a folder, or a list that cannot be read give an
    // error and no entries.
    static Contents open (const juce::File& listFile);

    // Writes `#EXTM3U` and per entry `#EXTINF:<seconds>,<artist> - <title>` and its path:
    // relative to the list's folder when the song is under it, absolute otherwise. The list is
    // replaced atomically (temporary file beside it, fsync, rename): a crash at any moment
    // leaves the old or the new list. On failure the previous file is untouched.
    // A song whose settings differ from the defaults gets its `#LUMORA-SONG:` line after its
    // #EXTINF line; `levelling`, when given, its `#LUMORA-SET:` line after #EXTM3U.
    static juce::Result save (const juce::File& listFile, const std::vector<Entry>& entries,
                              const std::optional<Levelling>& levelling = std::nullopt);

    // `.m3u` or `.m3u8`, whatever the case: files a drop or the command line opens as lists.
    static bool isSetListFile (const juce::File& file);

    // One line per stem of a song, after its `#LUMORA-SONG:` line: `#LUMORA-STEM:<bus>:<path>`,
    // the path written and read as the song's own.
    static constexpr const char* stemTag = "#LUMORA-STEM:";

    static constexpr size_t maxLineBytes = 64 * 1024;
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
};
