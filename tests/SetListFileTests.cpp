/*
 * Checks that SetListFile::save and SetListFile::open agree with each other and with other
 * players' list files, and that bad input or an interrupted save loses nothing. The tests work in
 * a temporary folder: small helpers write songs and raw list bytes, open or save runs on them, and
 * sameSongs or filesOf compares the entries that come back. One table of awkward file names drives
 * three tests, which match songs by index, so its order runs through the saved set and the
 * results. sameSongs leaves out whether a song was found, so tests that care check that apart. The
 * last tests cover threads, a killed helper process, symbolic links, long comments and NULs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>
#include <tuple>

#include <sys/stat.h>

#include "SetListCrashSets.h"
#include "harness/SpawnedProcess.h"
#include "harness/TestAudioFiles.h"
#include "model/SetListFile.h"

namespace
{
using Entry = SetListFile::Entry;

// The literals here hold UTF-8 bytes, while juce::String's plain char constructor expects ASCII,
// so names with accents have to come through here.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Creates the parent folders first, so a test can name "encore/a.wav" without making "encore"
// itself. The returned file goes straight into the expected entries.
juce::File writeSong (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return TestAudioFiles::writeConstantWav (file, 0.25f, 64);
}

// Writes a list without going through SetListFile::save, so a test controls each byte: line ends,
// byte-order mark, encoding. The length comes from the string, so NULs inside the junk list are
// written too.
juce::File writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

// Reads raw bytes with no text decoding, so a comparison also notices changed line ends or
// encoding.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

// The defaults are what open gives a song that has no #EXTINF line: length -1 and empty texts. A
// bare entry (file) can therefore be used as the expected value for such a song.
Entry entry (const juce::File& file, int seconds = -1, const juce::String& artist = {}, const juce::String& title = {})
{
    Entry e;
    e.file = file;
    e.seconds = seconds;
    e.artist = artist;
    e.title = title;
    return e;
}

::testing::AssertionResult sameSongs (const std::vector<Entry>& got, const std::vector<Entry>& expected)
{
    // The sizes are compared first because the loop below indexes both vectors with the same i.
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " entries, expected " << expected.size();

    // Stops at the first entry that differs and prints both sides. The fields missing and problem
    // are not compared: a set whose songs do not exist on disk still counts as the same set.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].file != expected[i].file || got[i].seconds != expected[i].seconds
            || got[i].artist != expected[i].artist || got[i].title != expected[i].title)
            return ::testing::AssertionFailure()
                   << "entry " << i << ": got '" << got[i].file.getFullPathName() << "' " << got[i].seconds << " '"
                   << got[i].artist << "' '" << got[i].title << "', expected '" << expected[i].file.getFullPathName()
                   << "' " << expected[i].seconds << " '" << expected[i].artist << "' '" << expected[i].title << "'";

    return ::testing::AssertionSuccess();
}

std::vector<juce::File> filesOf (const std::vector<Entry>& entries)
{
    std::vector<juce::File> files;
    for (const auto& e : entries)
        files.push_back (e.file);
    return files;
}

// Every byte but letters, digits and '/' escaped, as careful writers do.
juce::String fileUri (const juce::File& file)
{
    juce::String uri ("file://");

    // Walks the UTF-8 bytes rather than the characters, so "ü" becomes the two escapes "%c3%bc".
    for (const auto c : file.getFullPathName().toStdString())
    {
        // A plain char may be negative for bytes above 127. That is outside what std::isalnum
        // accepts, and it would also turn into an eight-digit hex number instead of two digits.
        const auto byte = static_cast<unsigned char> (c);
        // A space (0x20) gives "%20". A line break (0x0a) gives the single digit "a", which the
        // padding makes "%0a"; an escape needs two digits.
        uri += std::isalnum (byte) || byte == '/'
                   ? juce::String::charToString (static_cast<juce::juce_wchar> (byte))
                   : "%" + juce::String::toHexString (static_cast<int> (byte)).paddedLeft ('0', 2);
    }

    return uri;
}

// Lists what else lies directly in the folder, hidden files included and subfolders left out. The
// saving tests use it to find temporary files that a save left behind.
std::vector<juce::File> otherFilesIn (const juce::File& folder, const juce::File& except)
{
    std::vector<juce::File> others;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (f != except)
            others.push_back (f);
    return others;
}

// The songs of the round-trip table, under a test folder: the list lives in "set/".
struct RoundTripRow
{
    const char* what;
    const char* path; // under the test folder
    int seconds;
    const char* artist;
    const char* title;
    bool relative = true; // written relative to the list's folder (moves with it)
};

// A name with a line break or trailing blanks cannot be a plain line, which readers trim: it is
// written as an absolute file:// URI. A name holding '#', '?' or '%' is written whole: players
// that read a relative line as a URI reference would take them for a fragment, a query or an
// escape.
const RoundTripRow roundTripRows[] = {
    { "plain name", "set/plain.wav", 215, "Artist", "Title" },
    { "Unicode", "set/Ünïcødé 日本語 ♪.wav", 3, "Björk", "Jóga ää" },
    { "colons", "set/Time: 10:45 pm.wav", 0, "AC: DC", "Back: In Black" },
    { "comma in the artist", "set/september.wav", 215, "Earth, Wind & Fire", "September" },
    { "spaces in folders", "set/sub folder/deeper one/song.wav", 60, "Sub", "Folder" },
    { "outside the list's folder", "elsewhere/outside song.wav", 61, "Out", "Side", false },
    { "name starting with #", "set/#1 hit.wav", 62, "Hash", "Mark", false },
    { "# and ? inside the name", "set/sub/song #2 (why?).wav", 62, "Hash", "Inside", false },
    { "name starting with ~", "set/~tilde.wav", 63, "Tilde", "Name" },
    { "percent and ampersand", "set/100% live & loud.wav", 64, "Per", "Cent", false },
    { "ampersand", "set/live & loud.wav", 64, "Amper", "Sand" },
    { "leading space", "set/ leading space.wav", 65, "Lead", "Space" },
    { "trailing space", "set/trailing space ", 66, "Trail", "Space", false },
    { "line break in the name", "set/line\nbreak.wav", 67, "Line", "Break", false },
    { "folder named like a URI scheme", "set/file:/named like a uri.wav", 68, "File", "Colon" },
    { "unknown length, no artist", "set/untagged.wav", -1, "", "Only A Title" },
};

// Creates each song of the table and returns the entries in table order. The tests rely on entry i
// belonging to roundTripRows[i], both for the messages and for the relative flag.
std::vector<Entry> writeRoundTripSongs (const juce::File& root)
{
    std::vector<Entry> entries;

    for (const auto& row : roundTripRows)
        entries.push_back (
            entry (writeSong (root.getChildFile (utf8 (row.path))), row.seconds, utf8 (row.artist), utf8 (row.title)));

    return entries;
}
} // namespace

// Saves the table, reads it back, then renames the list's folder and reads it again. The second
// reading tells relative lines from absolute ones, which the first cannot do.
TEST (SetListFile, RoundTripTableReadsBackEverySongAndTheListMovesWithItsFolder)
{
    TestAudioFiles::Folder folder;
    const auto songs = writeRoundTripSongs (folder.dir);
    const auto list = folder.file ("set/list.m3u8");

    const auto saved = SetListFile::save (list, songs);
    ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();

    const auto text = bytesOf (list);
    // rfind with position 0 can match at the very start and nowhere else, so the result 0 means
    // "starts with". The expected text is the header plus the first table row.
    EXPECT_EQ (text.rfind ("#EXTM3U\n#EXTINF:215,Artist - Title\nplain.wav\n", 0), 0u) << text;

    const auto opened = SetListFile::open (list);
    ASSERT_TRUE (opened.ok()) << opened.error;
    EXPECT_TRUE (sameSongs (opened.entries, songs));

    // sameSongs passes even when a song was not found, so this checks that each path also leads to
    // the file written above.
    for (size_t i = 0; i < opened.entries.size(); ++i)
        EXPECT_FALSE (opened.entries[i].missing) << roundTripRows[i].what << ": " << opened.entries[i].problem;

    // Songs under the list's folder were written relative to it: they move with the folder; the
    // others are named where they are.
    ASSERT_TRUE (folder.file ("set").moveFileTo (folder.file ("moved set")));
    auto expected = songs;

    // Rows written relative to the list get the new folder: substring (4) drops "set/", so
    // "set/plain.wav" is expected at "moved set/plain.wav". The path is joined as text because
    // getChildFile takes a name starting with '~' as an absolute path, which would break the
    // "~tilde.wav" row. The other rows keep their old path.
    for (size_t i = 0; i < expected.size(); ++i)
        if (roundTripRows[i].relative)
            expected[i].file = juce::File (folder.file ("moved set").getFullPathName() + "/"
                                           + utf8 (roundTripRows[i].path).substring (4));

    const auto moved = SetListFile::open (folder.file ("moved set/list.m3u8"));
    ASSERT_TRUE (moved.ok()) << moved.error;
    // This holds for the songs that are gone as well, since their entries keep the old path.
    // Whether they are found is checked below: "set/#1 hit.wav" is missing after the move,
    // "elsewhere/outside song.wav" is not.
    EXPECT_TRUE (sameSongs (moved.entries, expected));

    // The absolute ones that named the old folder are holes now, shown as such.
    for (size_t i = 0; i < moved.entries.size(); ++i)
        EXPECT_EQ (moved.entries[i].missing,
                   ! roundTripRows[i].relative && utf8 (roundTripRows[i].path).startsWith ("set/"))
            << roundTripRows[i].what << ": " << moved.entries[i].problem;
}

// The songs a player finds that resolves each line of a list as a URI reference against the
// list's own location (an absolute path as a path, a file: URI decoded, anything else relative
// with its '#' fragment and '?' query dropped and its escapes decoded), as many players do.
std::vector<juce::File> readAsUriReferences (const juce::File& list)
{
    std::vector<juce::File> songs;

    for (const auto& line : juce::StringArray::fromLines (list.loadFileAsString()))
    {
        // A line starting with '#' is a tag or a comment to such a player, so a song written as
        // "#1 hit.wav" would vanish here.
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithChar ('/'))
            songs.push_back (juce::File (line));
        else if (line.startsWith ("file://"))
            songs.push_back (juce::File (juce::URL::removeEscapeChars (line.substring (7))));
        else
            songs.push_back (list.getParentDirectory().getChildFile (
                juce::URL::removeEscapeChars (line.upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false))));
    }

    return songs;
}

// Reads the saved list with the independent reader above instead of SetListFile::open, because a
// mistake that save and open share would cancel out in a round trip.
TEST (SetListFile, AListSavedHereReadsBackTheSameWhereLinesAreUriReferences)
{
    TestAudioFiles::Folder folder;
    const auto songs = writeRoundTripSongs (folder.dir);
    const auto list = folder.file ("set/list.m3u8");
    ASSERT_TRUE (SetListFile::save (list, songs).wasOk());

    const auto found = readAsUriReferences (list);
    // Ends the test on a wrong count, since the loop below indexes found by the positions in
    // songs.
    ASSERT_EQ (found.size(), songs.size());

    for (size_t i = 0; i < songs.size(); ++i)
        EXPECT_EQ (found[i], songs[i].file) << roundTripRows[i].what;
}

// A raw break would end the #EXTINF line early, and "Lines - Carriage" would then be read as a
// song's path. Each break has to come back as one space, and the second entry shows that nothing
// after it has shifted.
TEST (SetListFile, LineBreaksInArtistOrTitleStayInsideTheirEntry)
{
    TestAudioFiles::Folder folder;
    const auto a = writeSong (folder.file ("a.wav"));
    const auto b = writeSong (folder.file ("b.wav"));
    ASSERT_TRUE (SetListFile::save (folder.file ("list.m3u8"),
                                    { entry (a, 1, "Two\nLines", "Carriage\rReturn"), entry (b, 2, "B", "B") })
                     .wasOk());

    const auto opened = SetListFile::open (folder.file ("list.m3u8"));
    ASSERT_TRUE (opened.ok()) << opened.error;
    EXPECT_TRUE (sameSongs (opened.entries, { entry (a, 1, "Two Lines", "Carriage Return"), entry (b, 2, "B", "B") }));
}

TEST (SetListFile, AListSavedHereIsPlayedByMpvWithTheSameSongsInTheSameOrder)
{
    const auto mpv = juce::File ("/usr/bin/mpv");
    // A machine without mpv fails this test rather than skipping it, so a missing player is
    // noticed.
    ASSERT_TRUE (mpv.existsAsFile()) << "mpv is not installed: scripts/install-deps.sh installs it";

    TestAudioFiles::Folder folder;
    const auto songs = writeRoundTripSongs (folder.dir);
    const auto list = folder.file ("set/list.m3u8");
    ASSERT_TRUE (SetListFile::save (list, songs).wasOk());

    // mpv announces each entry as it starts it; the markers find paths that hold line breaks.
    SpawnedProcess player ({ mpv.getFullPathName().toStdString(), "--no-config", "--ao=null", "--vo=null", "--idle=no",
                             "--length=0.01", "--msg-level=all=no,term-msg=info", "--term-playing-msg=<<${path}>>",
                             "--playlist=" + list.getFullPathName().toStdString() });
    std::string output, line;

    // readLine hands over one line at a time, so the line break is put back. A path that holds a
    // break is then whole again in output and can be found between its markers.
    while (player.readLine (line, 30000))
        output += line + "\n";

    EXPECT_EQ (player.wait (30000), 0) << output;

    std::vector<juce::File> played;

    // Takes each path between "<<" and ">>" in the order mpv printed them, which is the order of
    // playing.
    for (size_t start = output.find ("<<"); start != std::string::npos; start = output.find ("<<", start))
    {
        const auto end = output.find (">>", start);
        ASSERT_NE (end, std::string::npos) << output;
        // Skips the two marker characters and leaves them out of the length: for "<<ab>>" start is
        // 0 and end is 4, so two characters are read from offset 2.
        auto path = juce::String::fromUTF8 (output.data() + start + 2, static_cast<int> (end - start - 2));

        // mpv may print an entry as the URI the list holds, so it is decoded to a path before it
        // is compared.
        if (path.startsWith ("file://"))
            path = juce::URL::removeEscapeChars (path.substring (7));

        played.push_back (juce::File (path));
        start = end;
    }

    // Compares device and inode numbers instead of text, because mpv may spell a path differently
    // from the test and still play the right file. A path that does not exist matches nothing.
    const auto same = [] (const juce::File& a, const juce::File& b)
    {
        struct stat x, y;
        return ::stat (a.getFullPathName().toRawUTF8(), &x) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &y) == 0
               && x.st_ino == y.st_ino && x.st_dev == y.st_dev;
    };

    ASSERT_EQ (played.size(), songs.size()) << output;

    for (size_t i = 0; i < songs.size(); ++i)
        EXPECT_TRUE (same (played[i], songs[i].file))
            << roundTripRows[i].what << ": mpv played '" << played[i].getFullPathName() << "'";
}

namespace
{
struct ForeignListRow
{
    const char* what;
    const char* listName;
    std::string bytes; // "@" stands for the test folder's path, "%@" for it as a file:// URI
    // The songs that open must return, in this order, as paths under the test folder.
    std::vector<const char*> songs;
    // Length, artist and title for each song, by the same index as songs.
    std::vector<std::tuple<int, const char*, const char*>> infos; // empty: not checked
};
} // namespace

// Each row is a list as another program might write it, together with the files it must lead to.
// The rows share one set of songs, so a row differs from the others just in how its list spells
// them.
TEST (SetListFile, ListsWrittenTheWaysOtherPlayersWriteThemReadBackToTheSameFiles)
{
    TestAudioFiles::Folder folder;

    for (const auto* name : { "Song One.wav", "Café Señor.wav", "It’s – here.wav", "sub/Ünï.wav", "sub/Two Words.wav" })
        writeSong (folder.file (utf8 (name)));

    // Some expected values are derived. A length of 0.6 is rounded to 1 and 200.4 to 200. The
    // comma inside tvg-name="x, y" does not end the attributes, so the artist is "Band" and not
    // part of the quoted text. In the same row "Song One.wav" has no #EXTINF and gets -1 and empty
    // texts. The .m3u rows with single-byte accents are not valid UTF-8, so they have to be read
    // in the older encoding.
    const ForeignListRow rows[] = {
        { "CRLF line ends",
          "crlf.m3u8",
          "#EXTM3U\r\n#EXTINF:123,Artist One - Song One\r\nSong One.wav\r\n#EXTINF:5,Other - Two Words\r\nsub/Two "
          "Words.wav\r\n",
          { "Song One.wav", "sub/Two Words.wav" },
          { { 123, "Artist One", "Song One" }, { 5, "Other", "Two Words" } } },
        { "CR line ends (classic Mac)",
          "cr.m3u",
          "#EXTM3U\r#EXTINF:123,Artist One - Song One\rSong One.wav\r\r#EXTINF:5,Other - Two Words\rsub/Two "
          "Words.wav",
          { "Song One.wav", "sub/Two Words.wav" },
          { { 123, "Artist One", "Song One" }, { 5, "Other", "Two Words" } } },
        { "byte-order mark",
          "bom.m3u8",
          "\xEF\xBB\xBF#EXTM3U\n#EXTINF:0.6,A - \xC3\x9Cn\xC3\xAF\nsub/\xC3\x9Cn\xC3\xAF.wav\n",
          { "sub/Ünï.wav" },
          { { 1, "A", "Ünï" } } },
        { "file URIs with escapes",
          "uris.m3u8",
          "#EXTM3U\n%@/Song%20One.wav\nfile://localhost@/sub/%C3%9Cn%C3%AF.wav\nfile:@/sub/Two Words.wav\n",
          { "Song One.wav", "sub/Ünï.wav", "sub/Two Words.wav" },
          {} },
        { "Latin-1 .m3u",
          "latin1.m3u",
          "#EXTM3U\n#EXTINF:7,Se\xF1or - Caf\xE9\nCaf\xE9 Se\xF1or.wav\n",
          { "Café Señor.wav" },
          { { 7, "Señor", "Café" } } },
        { "Windows-1252 punctuation in a .m3u", "windows.m3u", "It\x92s \x96 here.wav\r\n", { "It’s – here.wav" }, {} },
        { "comments, unknown tags, blank lines, indentation",
          "tags.m3u8",
          "#EXTM3U\n\n# my set for Friday\n#PLAYLIST:Friday\n#EXTGRP:opening\n  Song One.wav  \n\n\n#EXTALB:x\n"
          "#EXTINF:200.4 tvg-name=\"x, y\",Band - Encore\nsub/Two Words.wav\n\n",
          { "Song One.wav", "sub/Two Words.wav" },
          { { -1, "", "" }, { 200, "Band", "Encore" } } },
        { "plain list: absolute path and ../",
          "sub/plain.m3u",
          "../Song One.wav\n@/sub/Two Words.wav",
          { "Song One.wav", "sub/Two Words.wav" },
          {} },
        { "Windows folder separators",
          "windows-separators.m3u8",
          "sub\\Two Words.wav\r\n",
          { "sub/Two Words.wav" },
          {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto root = folder.dir.getFullPathName().toStdString();
        auto bytes = row.bytes;

        // "%@" has to be replaced before the plain "@": the other way round, its "@" would be
        // filled in first and leave a stray '%' before the path. The loop ends because fileUri
        // writes '@' as "%40", so no new "%@" appears.
        for (size_t at; (at = bytes.find ("%@")) != std::string::npos;)
            bytes.replace (at, 2, fileUri (folder.dir).toStdString());

        for (size_t at; (at = bytes.find ('@')) != std::string::npos;)
            bytes.replace (at, 1, root);

        // The list's own folder matters: "sub/plain.m3u" lies one level down, so its "../Song
        // One.wav" leads back to the test folder.
        const auto list = writeBytes (folder.file (row.listName), bytes);
        const auto opened = SetListFile::open (list);
        ASSERT_TRUE (opened.ok()) << opened.error;

        std::vector<juce::File> expected;
        for (const auto* song : row.songs)
            expected.push_back (folder.file (utf8 (song)));

        // The comparison is by path text, so "../Song One.wav" must come back with the ".."
        // resolved and "sub\\Two Words.wav" with forward slashes.
        EXPECT_EQ (filesOf (opened.entries), expected);

        for (const auto& e : opened.entries)
            EXPECT_FALSE (e.missing) << e.file.getFullPathName() << ": " << e.problem;

        // Bounded by both sizes: rows without infos skip the loop, and too few entries were
        // already reported above without ending the test.
        for (size_t i = 0; i < row.infos.size() && i < opened.entries.size(); ++i)
        {
            EXPECT_EQ (opened.entries[i].seconds, std::get<0> (row.infos[i]));
            EXPECT_EQ (opened.entries[i].artist, utf8 (std::get<1> (row.infos[i])));
            EXPECT_EQ (opened.entries[i].title, utf8 (std::get<2> (row.infos[i])));
        }
    }
}

// A list that is partly unusable still opens. The gaps keep their place, so the set can be saved
// again without losing a song that is just not there at the moment.
TEST (SetListFile, SongsThatAreNotThereStayInTheListAsMissingEntriesAndSurviveASave)
{
    TestAudioFiles::Folder folder;
    const auto first = writeSong (folder.file ("first.wav"));
    const auto last = writeSong (folder.file ("last.wav"));
    // Five entries: a song that exists, one whose file is gone, a web address, a file URI on
    // another host, and a second song that exists. The last one shows that reading goes on after
    // the gaps.
    const auto list = writeBytes (folder.file ("set.m3u8"),
                                  "#EXTM3U\n#EXTINF:10,A - First\nfirst.wav\n#EXTINF:20,B - Gone\ngone.wav\n"
                                  "#EXTINF:-1,Radio\nhttps://example.invalid/stream.mp3\n"
                                  "file://otherhost/music/song.wav\n#EXTINF:30,C - Last\nlast.wav\n");

    const auto opened = SetListFile::open (list);
    ASSERT_TRUE (opened.ok()) << opened.error;
    ASSERT_EQ (opened.entries.size(), 5u);

    const bool missing[] = { false, true, true, true, false };

    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (opened.entries[i].missing, missing[i]) << i;
        // A problem text is expected exactly where the song is missing, so the two fields must not
        // disagree.
        EXPECT_EQ (opened.entries[i].problem.isNotEmpty(), missing[i]) << i << ": " << opened.entries[i].problem;
    }

    EXPECT_EQ (opened.entries[0].file, first);
    EXPECT_EQ (opened.entries[1].file, folder.file ("gone.wav"));
    EXPECT_EQ (opened.entries[1].title, "Gone");
    // "#EXTINF:-1,Radio" has no " - " to split at, so the whole text becomes the title.
    EXPECT_EQ (opened.entries[2].title, "Radio");
    EXPECT_EQ (opened.entries[4].file, last);

    // Saved again (the set as the window shows it), every hole is still there, in its place.
    const auto again = folder.file ("again.m3u8");
    ASSERT_TRUE (SetListFile::save (again, opened.entries).wasOk());
    const auto reopened = SetListFile::open (again);
    ASSERT_TRUE (reopened.ok()) << reopened.error;
    // Covers the web address and the other host too: their length and texts must survive being
    // written out and read back although they name no local file.
    EXPECT_TRUE (sameSongs (reopened.entries, opened.entries));

    for (size_t i = 0; i < 5 && i < reopened.entries.size(); ++i)
        EXPECT_EQ (reopened.entries[i].missing, missing[i]) << i;
}

// The set names encore.m3u8, which names deeper.m3u. The first is replaced by its songs in the
// place where it stood; the second is one level too deep and stays as a missing entry.
TEST (SetListFile, AListNamedInsideIsExpandedInPlaceOneLevelDeep)
{
    TestAudioFiles::Folder folder;
    const auto before = writeSong (folder.file ("before.wav"));
    const auto after = writeSong (folder.file ("after.wav"));
    const auto a = writeSong (folder.file ("encore/a.wav"));
    const auto b = writeSong (folder.file ("encore/b.wav"));
    writeSong (folder.file ("deeper/c.wav"));
    writeBytes (folder.file ("deeper/deeper.m3u"), "c.wav\n");
    // Lines in an inner list count from that list's own folder: "a.wav" means encore/a.wav, and
    // "../deeper" is the folder beside encore.
    writeBytes (folder.file ("encore/encore.m3u8"), "#EXTM3U\na.wav\nb.wav\n../deeper/deeper.m3u\n");
    const auto list = writeBytes (folder.file ("set.m3u8"), "#EXTM3U\nbefore.wav\nencore/encore.m3u8\nafter.wav\n");

    const auto opened = SetListFile::open (list);
    ASSERT_TRUE (opened.ok()) << opened.error;
    // The fourth file is the deeper list itself, not its song c.wav, which shows that it was not
    // opened.
    EXPECT_EQ (filesOf (opened.entries),
               (std::vector<juce::File>{ before, a, b, folder.file ("deeper/deeper.m3u"), after }));

    // The comparison above reports a wrong count but lets the test go on, so the size is checked
    // before entries are read by index.
    if (opened.entries.size() == 5)
    {
        EXPECT_TRUE (opened.entries[3].missing);
        EXPECT_TRUE (opened.entries[3].problem.isNotEmpty());
        EXPECT_FALSE (opened.entries[1].missing || opened.entries[2].missing || opened.entries[4].missing);
    }
}

TEST (SetListFile, BadInputGivesAClearErrorAndNoEntries)
{
    TestAudioFiles::Folder folder;
    writeSong (folder.file ("song.wav"));
    folder.file ("a folder").createDirectory();

    // A fixed seed gives the same junk bytes in each run, so a failure can be repeated.
    std::mt19937 random (7);
    std::string junk (4096, '\0');
    for (auto& c : junk)
        c = static_cast<char> (random());

    std::string controls;
    // Every third byte is 'a', the others are 1 + i % 30 and lie between 2 and 30, so there is no
    // NUL. A line feed (10) or carriage return (13) would need i % 30 to be 9 or 12, but those i
    // are multiples of 3 and give 'a'. The whole text is therefore one line.
    for (int i = 0; i < 2000; ++i)
        controls += static_cast<char> (i % 3 == 0 ? 'a' : 1 + i % 30);

    const auto megabyteLine = "#EXTM3U\nsong.wav\n" + std::string (1 << 20, 'a') + ".wav\nsong.wav\n";

    // Two lists that name each other. Opening the first must notice that the second leads back to
    // it, even though that line is spelled with "./".
    writeBytes (folder.file ("loop/first.m3u8"), "#EXTM3U\n../song.wav\nsecond.m3u8\n");
    writeBytes (folder.file ("loop/second.m3u8"), "#EXTM3U\n../song.wav\n./first.m3u8\n");
    folder.file ("a list that is a folder.m3u8").createDirectory();
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. The kind of file has to be checked first, or the test would hang.
    const auto fifo = folder.file ("pipe.m3u8");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Row
    {
        const char* what;
        juce::File list;
        // Text the error must hold besides the list's file name, so that a refusal for the wrong
        // reason also fails the test.
        const char* says;
    };

    const Row rows[] = {
        { "binary junk", writeBytes (folder.file ("junk.m3u8"), junk), "binary" },
        { "control characters, no NUL", writeBytes (folder.file ("controls.m3u"), controls), "not text" },
        { "a megabyte line", writeBytes (folder.file ("long.m3u8"), megabyteLine), "line 3" },
        { "names itself", writeBytes (folder.file ("self.m3u8"), "#EXTM3U\nsong.wav\nself.m3u8\n"), "itself" },
        { "names itself by an absolute path",
          writeBytes (folder.file ("self2.m3u"), folder.file ("self2.m3u").getFullPathName().toStdString() + "\n"),
          "itself" },
        { "names itself through the list it names", folder.file ("loop/first.m3u8"), "second.m3u8" },
        { "names a folder", writeBytes (folder.file ("folder.m3u8"), "#EXTM3U\nsong.wav\na folder\n"), "folder" },
        { "does not exist", folder.file ("nowhere.m3u8"), "does not exist" },
        { "is a folder", folder.file ("a list that is a folder.m3u8"), "folder" },
        { "is a named pipe", fifo, "regular file" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto opened = SetListFile::open (row.list);
        // No partial result is allowed: several of these lists hold a readable song.wav before the
        // bad line, and even that must not be returned.
        EXPECT_TRUE (opened.entries.empty());
        EXPECT_TRUE (opened.error.contains (row.list.getFileName())) << opened.error;
        EXPECT_TRUE (opened.error.contains (row.says)) << opened.error;
    }

    // A list its reader may not read: as the user nobody when the test runs as root.
    const auto locked = writeBytes (folder.file ("locked.m3u8"), "#EXTM3U\nsong.wav\n");
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    // The callback hands back one string, so the entry count and the error are packed as
    // "count|error". A result starting with "0|" means that no entries were returned.
    const auto result = SpawnedProcess::callAsNobody (
        [&]
        {
            const auto opened = SetListFile::open (locked);
            return std::to_string (opened.entries.size()) + "|" + opened.error.toStdString();
        });
    EXPECT_EQ (result.rfind ("0|", 0), 0u) << result;
    EXPECT_NE (result.find ("locked.m3u8"), std::string::npos) << result;
    EXPECT_NE (result.find ("Permission denied"), std::string::npos) << result;
}

TEST (SetListFile, ASaveThatCannotWriteSaysWhyAndLeavesThePreviousListByteForByte)
{
    TestAudioFiles::Folder folder;
    const auto song = writeSong (folder.file ("song.wav"));
    const auto locked = folder.file ("locked");
    locked.createDirectory();
    const auto list = locked.getChildFile ("set.m3u8");
    // The first save runs while the folder can still be written. It provides the old list that the
    // failing save must leave alone.
    ASSERT_TRUE (SetListFile::save (list, { entry (song, 1, "Old", "Set") }).wasOk());
    const auto previous = bytesOf (list);
    // Mode 0555 still allows reading and entering the folder, but no file in it can be created,
    // renamed or deleted.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);

    // As nobody when the test runs as root, whom a mode does not stop.
    const auto error = SpawnedProcess::callAsNobody (
        [&] { return SetListFile::save (list, { entry (song, 2, "New", "Set") }).getErrorMessage().toStdString(); });

    EXPECT_NE (error.find ("set.m3u8"), std::string::npos) << error;
    EXPECT_NE (error.find ("cannot be written"), std::string::npos) << error;
    EXPECT_EQ (bytesOf (list), previous);
    // A failed save must not leave a temporary file beside the list either.
    EXPECT_TRUE (otherFilesIn (locked, list).empty());

    // save does not create the list's folder; it reports that the folder does not exist.
    const auto nowhere = SetListFile::save (folder.file ("no such folder/set.m3u8"), { entry (song) });
    EXPECT_TRUE (nowhere.failed());
    EXPECT_TRUE (nowhere.getErrorMessage().contains ("does not exist")) << nowhere.getErrorMessage();
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

// Two threads save different sets to one path while a third keeps reading it. Each read must match
// one of the two sets completely.
TEST (SetListFile, SavesOfTheSameListFromTwoThreadsNeverMixAndReadersSeeOneWholeList)
{
    TestAudioFiles::Folder folder;
    const auto list = folder.file ("set.m3u8");
    // The songs of these sets are never written to disk. Their entries come back as missing, which
    // sameSongs ignores, so comparing the sets still works.
    const auto a = crashTestSet (false, folder.dir);
    const auto b = crashTestSet (true, folder.dir);
    // Saved once before the threads start, so the reader finds a list from its first read on.
    ASSERT_TRUE (SetListFile::save (list, a).wasOk());

    std::atomic<bool> saving{ true };
    // The threads just count, and the checks follow after the joins, when the numbers no longer
    // change.
    std::atomic<int> failures{ 0 }, torn{ 0 }, reads{ 0 };
    const auto saver = [&] (const std::vector<Entry>& set)
    {
        for (int i = 0; i < 25; ++i)
            if (SetListFile::save (list, set).failed())
                ++failures;
    };

    std::thread reader (
        [&]
        {
            while (saving)
            {
                const auto opened = SetListFile::open (list);
                // A list that fails to open counts as torn too, so a moment in which the file is
                // absent or cut short is caught as well as a mixture.
                if (! opened.ok() || ! (sameSongs (opened.entries, a) || sameSongs (opened.entries, b)))
                    ++torn;
                ++reads;
            }
        });
    // std::thread copies its arguments, so std::cref passes the sets by reference. Both outlive
    // the threads, which are joined below.
    std::thread first (saver, std::cref (a)), second (saver, std::cref (b));
    first.join();
    second.join();
    // The flag is cleared after both savers are done, so reading covers the whole time of saving,
    // and before the reader is joined, because its loop ends on nothing else.
    saving = false;
    reader.join();

    EXPECT_EQ (failures, 0);
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
    EXPECT_GT (reads, 0);
    EXPECT_TRUE (otherFilesIn (folder.dir, list).size() <= 1);
}

// Starts the saving helper 200 times and kills it after a random delay. After each kill the list
// must open and equal one of the two sets in full, whichever save got through last.
TEST (SetListFile, KilledAtRandomMomentsWhileSavingItLeavesTheOldOrTheNewList)
{
    TestAudioFiles::Folder folder;
    const auto list = folder.file ("set.m3u8");
    const auto a = crashTestSet (false, folder.dir);
    const auto b = crashTestSet (true, folder.dir);
    // Kills land anywhere over the first three saves of each run of the helper.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (SetListFile::save (list, a).wasOk());
    // One timed save sets the range of the delays, so that it suits the speed of the machine. If
    // the save took 2000 microseconds, the window is 3 * 2000 + 1000 = 7000. The added 1000 also
    // keeps the remainder below from dividing by zero.
    const auto window =
        3 * std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - started).count()
        + 1000;

    std::mt19937 random (2024);
    int sawA = 0, sawB = 0;

    for (int attempt = 0; attempt < 200; ++attempt)
    {
        SpawnedProcess::Options options;
        options.discardErrors = true;
        SpawnedProcess saver ({ LUMORA_SETLIST_SAVER, list.getFullPathName().toStdString() }, options);
        std::string line;
        // The helper's first line shows that it is running. Without this wait, the delay could be
        // used up while the process starts and no save would be hit.
        ASSERT_TRUE (saver.readLine (line, 10000)) << "the saving helper did not start";
        // The remainder gives a delay from 0 to window - 1 microseconds.
        std::this_thread::sleep_for (std::chrono::microseconds (random() % static_cast<unsigned long> (window)));
        // SIGKILL cannot be caught, so the helper gets no chance to finish its write or tidy up.
        saver.kill (SIGKILL);
        // Waits until the process is gone, so that nothing is still writing when the list is
        // opened.
        saver.wait (10000);

        const auto opened = SetListFile::open (list);
        ASSERT_TRUE (opened.ok()) << "attempt " << attempt << ": " << opened.error;
        // The sets have 420 and 350 entries with different texts, so a list cannot match both.
        const auto isA = sameSongs (opened.entries, a), isB = sameSongs (opened.entries, b);
        ASSERT_TRUE (isA || isB) << "attempt " << attempt << ": " << opened.entries.size() << " entries";
        (isA ? sawA : sawB) += 1;

        const auto others = otherFilesIn (folder.dir, list);
        // A killed save may leave its temporary file, but later saves must not add more: one is
        // the most allowed, however many kills came before.
        ASSERT_LE (others.size(), 1u) << "attempt " << attempt << ": temporary files pile up";
    }

    // The two counts are printed and not checked, because which set survives depends on timing.
    std::printf ("killed 200 times: %d times the first set, %d times the second\n", sawA, sawB);
}

namespace
{
// stat follows symbolic links, so a path through "shortcut" and one through "real/lists" count as
// the same file. If either path does not exist the result is false.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat infoA, infoB;
    return ::stat (a.getFullPathName().toRawUTF8(), &infoA) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}
} // namespace

// The list lies in a folder reached through a symbolic link ("shortcut" -> real/lists). ".."
// leaves the folder the system has reached, the link's target, as every other program resolves
// it; dropping "shortcut/.." as text would name songs/a.wav beside the link, another song.
TEST (SetListFile, DotDotStepsOutOfASymbolicallyLinkedFolderAsTheSystemDoes)
{
    TestAudioFiles::Folder folder;
    const auto song = writeSong (folder.file ("real/songs/a.wav"));
    const auto besideTheList = writeSong (folder.file ("real/lists/b.wav"));
    // The decoy exists on purpose: a reader that drops "shortcut/.." as text would find this song
    // and report nothing missing, so its identity has to be checked.
    const auto decoy = writeSong (folder.file ("songs/a.wav"));
    ASSERT_EQ (::symlink (folder.file ("real/lists").getFullPathName().toRawUTF8(),
                          folder.file ("shortcut").getFullPathName().toRawUTF8()),
               0);
    const auto through = folder.file ("shortcut").getFullPathName().toStdString();

    struct Row
    {
        const char* what;
        std::string line;
        juce::File expected; // empty: the entry is a song that is not there
    };

    // The list at shortcut/set.m3u8 really lies in real/lists, so "../songs/a.wav" leads to
    // real/songs/a.wav. In the last row, dropping "nowhere/.." as text would give b.wav, which
    // exists beside the list; the system fails at "nowhere", so the entry must be missing.
    const Row rows[] = {
        { "relative", "../songs/a.wav", song },
        { "after ./", "./../songs/a.wav", song },
        { "out and back in", "../lists/b.wav", besideTheList },
        { "Windows separators", "..\\songs\\a.wav", song },
        { "absolute through the link", through + "/../songs/a.wav", song },
        { "file URI through the link", fileUri (folder.file ("shortcut")).toStdString() + "/../songs/a.wav", song },
        { "out of a folder that is not there", "nowhere/../b.wav", {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto list = writeBytes (folder.file ("shortcut/set.m3u8"), "#EXTM3U\n" + row.line + "\n");
        const auto opened = SetListFile::open (list);
        ASSERT_TRUE (opened.ok()) << opened.error;
        ASSERT_EQ (opened.entries.size(), 1u);
        const auto& got = opened.entries[0];

        // An empty juce::File marks the row whose song must not be found. It takes its own checks
        // and skips the identity checks below, which need an existing file.
        if (row.expected == juce::File())
        {
            EXPECT_TRUE (got.missing) << got.file.getFullPathName();
            EXPECT_TRUE (got.problem.isNotEmpty());

            // Saved elsewhere and read again, it still names no song (not one "name/.." dropped).
            const auto again = folder.file ("elsewhere/again.m3u8");
            // The folder is made here because save refuses a folder that does not exist.
            again.getParentDirectory().createDirectory();
            ASSERT_TRUE (SetListFile::save (again, opened.entries).wasOk());
            const auto reopened = SetListFile::open (again);
            ASSERT_TRUE (reopened.ok()) << reopened.error;
            ASSERT_EQ (reopened.entries.size(), 1u);
            EXPECT_TRUE (reopened.entries[0].missing) << reopened.entries[0].file.getFullPathName();
            continue;
        }

        EXPECT_FALSE (got.missing) << got.file.getFullPathName() << ": " << got.problem;
        // Compared by identity because the returned path may run through the link or through its
        // target; either spelling is accepted.
        EXPECT_TRUE (sameFile (got.file, row.expected)) << got.file.getFullPathName();
        EXPECT_FALSE (sameFile (got.file, decoy)) << got.file.getFullPathName();
    }
}

// Comments and tags of any length name no song: one over the line limit (cover art written
// inline, a pasted lyric) is skipped and the songs around it are read.
TEST (SetListFile, ACommentLongerThanTheLineLimitIsSkippedAndTheRestRead)
{
    TestAudioFiles::Folder folder;
    const auto a = writeSong (folder.file ("a.wav"));
    const auto b = writeSong (folder.file ("b.wav"));
    // One byte over the limit even before the '#' or tag in front of it is counted.
    const auto huge = std::string (SetListFile::maxLineBytes + 1, 'x');

    struct Row
    {
        const char* what;
        std::string bytes;
        std::vector<Entry> expected;
    };

    // The fourth row drops a long #EXTINF: a.wav then has length -1 and no texts, while the next
    // #EXTINF still belongs to b.wav. The last row has no line end, so skipping must also stop at
    // the end of the file.
    const Row rows[] = {
        { "comment between songs", "#EXTM3U\na.wav\n# " + huge + "\nb.wav\n", { entry (a), entry (b) } },
        { "megabyte comment, CRLF",
         "#EXTM3U\r\na.wav\r\n#" + std::string (1 << 20, 'y') + "\r\nb.wav\r\n",
         { entry (a), entry (b) } },
        { "indented comment first", "   \t#" + huge + "\na.wav\nb.wav", { entry (a), entry (b) } },
        { "long #EXTINF: the song after it has no information",
         "#EXTM3U\n#EXTINF:10,A - " + huge + "\na.wav\n#EXTINF:20,B - Bee\nb.wav\n",
         { entry (a), entry (b, 20, "B", "Bee") } },
        { "long comment as the last line, no line end", "a.wav\n#" + huge, { entry (a) } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto opened = SetListFile::open (writeBytes (folder.file ("set.m3u8"), row.bytes));
        ASSERT_TRUE (opened.ok()) << opened.error;
        // An entry without texts is an exact expectation too: nothing of a skipped comment may end
        // up as a song's artist or title.
        EXPECT_TRUE (sameSongs (opened.entries, row.expected));
    }
}

// "%00" decodes to a NUL, which no file name holds. Cut at it, "a.wav%00.mp3" would name a.wav,
// another file than the list means: the entry is a song that is not there, and a save keeps it
// as the list wrote it.
TEST (SetListFile, ANulInAFileUriNamesNoFileInsteadOfCuttingThePathShort)
{
    TestAudioFiles::Folder folder;
    const auto a = writeSong (folder.file ("a.wav"));
    const auto root = fileUri (folder.dir).toStdString();
    // Cut at the NUL, the first two lines would name the existing a.wav by an absolute URI, and
    // the last would name it relative to the list. A cut path would thus look like a song that was
    // found.
    const std::string lines[] = {
        root + "/a.wav%00.mp3",
        root + "/a.wav%00",
        "file:///%00" + folder.dir.getFullPathName().toStdString() + "/a.wav", // cut: "/", a folder
        "file:a.wav%00x",
    };

    for (const auto& line : lines)
    {
        SCOPED_TRACE (line);
        // The plain a.wav after the bad line shows that the rest of the list is still read.
        const auto list = writeBytes (folder.file ("set.m3u8"), "#EXTM3U\n" + line + "\na.wav\n");
        const auto opened = SetListFile::open (list);
        ASSERT_TRUE (opened.ok()) << opened.error;
        ASSERT_EQ (opened.entries.size(), 2u);
        EXPECT_TRUE (opened.entries[0].missing);
        EXPECT_TRUE (opened.entries[0].problem.isNotEmpty());
        // The entry has no path at all, so no cut path can be opened by mistake.
        EXPECT_EQ (opened.entries[0].file, juce::File()) << opened.entries[0].file.getFullPathName();
        EXPECT_FALSE (opened.entries[1].missing);
        EXPECT_EQ (opened.entries[1].file, a);

        const auto again = folder.file ("again.m3u8");
        ASSERT_TRUE (SetListFile::save (again, opened.entries).wasOk());
        // With file empty, the line cannot be rebuilt from a path: the entry has to carry the
        // original text, and save must write it back unchanged, with "%00" still escaped.
        EXPECT_NE (bytesOf (again).find (line), std::string::npos) << bytesOf (again);
    }
}
