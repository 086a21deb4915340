#include "model/SetListFile.h"

#include "model/SettingsLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Entry = SetListFile::Entry;

juce::String quoted (const juce::String& text)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + text
           + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}

juce::String systemError (int error)
{
    char buffer[256];
    return juce::String (strerror_r (error, buffer, sizeof (buffer))); // the GNU variant: thread-safe
}

//==============================================================================
// Text: lists are UTF-8 when every byte sequence is valid UTF-8, otherwise the single-byte
// encoding Windows players write (Latin-1 with printable characters in 0x80-0x9F).

bool isValidUtf8 (const unsigned char* p, size_t n)
{
    static constexpr uint32_t smallestOfLength[] = { 0, 0, 0x80, 0x800, 0x10000 };

    for (size_t i = 0; i < n;)
    {
        const auto c = p[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        uint32_t code = 0;

        if ((c & 0xE0) == 0xC0)
            length = 2, code = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0)
            length = 3, code = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0)
            length = 4, code = c & 0x07u;
        else
            return false;

        if (i + length > n)
            return false;

        for (size_t k = 1; k < length; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;

            code = (code << 6) | (p[i + k] & 0x3Fu);
        }

        if (code < smallestOfLength[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;

        i += length;
    }

    return true;
}

juce::String fromWindows1252 (const unsigned char* p, size_t n)
{
    static constexpr juce::juce_wchar upperControls[32] = { 0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
                                                            0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,
                                                            0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D,
                                                            0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
                                                            0x0153, 0x9D,   0x017E, 0x0178 };

    juce::String text;
    text.preallocateBytes (n * 2);

    for (size_t i = 0; i < n; ++i)
        text += p[i] >= 0x80 && p[i] < 0xA0 ? upperControls[p[i] - 0x80] : static_cast<juce::juce_wchar> (p[i]);

    return text;
}

juce::String decode (const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    return isValidUtf8 (p, bytes.size()) ? juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()))
                                         : fromWindows1252 (p, bytes.size());
}

bool isBlank (juce::juce_wchar c)
{
    return c == ' ' || c == '\t';
}

juce::String trimmed (const juce::String& text)
{
    auto start = text.getCharPointer();
    while (isBlank (*start))
        ++start;

    auto end = start.findTerminatingNull();
    while (end > start && isBlank (*(end - 1)))
        --end;

    return juce::String (start, end);
}

// Locale-free: the C library's classes follow the user's locale.
bool isAsciiLetter (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit (unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isControl (unsigned char c)
{
    return c < 0x20 || c == 0x7F; // UTF-8 sequences are all above 0x7F: bytes can be tested alone
}

// scheme://..., the way a URL of another kind than file: starts.
bool looksLikeUrl (const std::string& text)
{
    const auto schemeEnd = text.find ("://");

    if (schemeEnd == std::string::npos || schemeEnd == 0 || ! isAsciiLetter (static_cast<unsigned char> (text[0])))
        return false;

    for (size_t i = 1; i < schemeEnd; ++i)
        if (const auto c = static_cast<unsigned char> (text[i]);
            ! (isAsciiLetter (c) || isAsciiDigit (c) || c == '+' || c == '-' || c == '.'))
            return false;

    return true;
}

//==============================================================================
// Locations: how a song's line names its file.

struct Location
{
    juce::File file;
    juce::String url;     // a location that is not a file on this computer
    juce::String problem; // why the location names no file here
};

// Where the end of the path's last ".." component is, or npos when it has none.
size_t endOfLastParentStep (const std::string& path)
{
    size_t end = std::string::npos;

    for (size_t at = path.find ("/.."); at != std::string::npos; at = path.find ("/..", at + 1))
        if (at + 3 == path.size() || path[at + 3] == '/')
            end = at + 3;

    return end;
}

// The file an absolute path names as the system finds it. juce::File drops "name/.." as text,
// but the system steps out of the folder the path has reached on disk: through a symbolic link
// to a folder, ".." is the parent of the link's target. So the path up to its last ".." is
// resolved by the system (realpath) and the rest appended as it is written.
Location fileAt (const juce::String& absolutePath)
{
    const auto path = absolutePath.toStdString();
    const auto end = endOfLastParentStep (path);

    if (end == std::string::npos)
        return { juce::File (absolutePath), {}, {} };

    char* resolved = ::realpath (path.substr (0, end).c_str(), nullptr);

    // Not there: kept as written (juce::File would drop "name/.." as text and could name a song
    // that is there), so that a save writes back what the list said.
    if (resolved == nullptr)
    {
        const auto error = errno;
        return { {}, absolutePath,
                 error == ENOENT || error == ENOTDIR ? juce::String ("it is not there")
                                                     : "it cannot be read (" + systemError (error) + ")" };
    }

    const auto found = juce::String::fromUTF8 (resolved) + juce::String::fromUTF8 (path.c_str() + end);
    std::free (resolved);
    return { juce::File (found), {}, {} };
}

Location childOf (const juce::File& folder, const juce::String& relativePath)
{
    // Not File::getChildFile: it would expand a leading '~' as a home folder.
    return fileAt (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + relativePath);
}

std::string percentDecoded (const juce::String& text)
{
    const std::string in = text.toStdString();
    const auto hexDigitAt = [&in] (size_t i)
    { return i < in.size() ? juce::CharacterFunctions::getHexDigitValue (static_cast<unsigned char> (in[i])) : -1; };
    std::string out;
    out.reserve (in.size());

    for (size_t i = 0; i < in.size(); ++i)
    {
        if (const auto high = hexDigitAt (i + 1), low = hexDigitAt (i + 2); in[i] == '%' && high >= 0 && low >= 0)
        {
            out += static_cast<char> (high * 16 + low);
            i += 2;
        }
        else
        {
            out += in[i];
        }
    }

    return out;
}

std::string fileUriOf (const std::string& absolutePath)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri ("file://");

    for (const auto byte : absolutePath)
    {
        const auto c = static_cast<unsigned char> (byte);

        if (isAsciiLetter (c) || isAsciiDigit (c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri += static_cast<char> (c);
        else
            uri += { '%', hex[c >> 4], hex[c & 15] };
    }

    return uri;
}

Location locateFileUri (const juce::String& text, const juce::File& folder)
{
    auto rest = text.substring (5); // after "file:"

    if (rest.startsWith ("//"))
    {
        rest = rest.substring (2);
        const auto slash = rest.indexOfChar ('/');
        const auto host = slash < 0 ? rest : rest.substring (0, slash);

        if (host.isNotEmpty() && ! host.equalsIgnoreCase ("localhost"))
            return { {}, text, "it is on another computer (" + text + ")" };

        rest = slash < 0 ? juce::String() : rest.substring (slash);
    }

    const auto bytes = percentDecoded (rest);

    // No file name holds a NUL: "%00" would end the path early and name another file.
    if (bytes.find ('\0') != std::string::npos)
        return { {}, text, "it names no file (" + text + ")" };

    const auto path = decode (bytes);

    if (path.isEmpty())
        return { {}, text, "it names no file (" + text + ")" };

    return path.startsWithChar ('/') ? fileAt (path) : childOf (folder, path);
}

Location locate (const juce::String& text, const juce::File& folder)
{
    if (text.startsWithIgnoreCase ("file:"))
        return locateFileUri (text, folder);

    if (looksLikeUrl (text.toStdString()))
        return { {}, text, "it is not a file on this computer (" + text + ")" };

    if (text.startsWithChar ('/'))
        return fileAt (text);

    // Lists written on Windows separate folders with backslashes, which a name here may also hold.
    auto location = childOf (folder, text);

    if (text.containsChar ('\\') && (location.problem.isNotEmpty() || ! location.file.exists()))
        if (auto alternative = childOf (folder, text.replaceCharacter ('\\', '/'));
            alternative.problem.isEmpty() && alternative.file.exists())
            location = alternative;

    return location;
}

// Would a line holding `text` read back as exactly this path?
bool readsBackAsPath (const std::string& text)
{
    const auto blank = [] (char c) { return c == ' ' || c == '\t'; };
    const auto fileScheme = text.size() >= 5
                            && std::equal (text.begin(), text.begin() + 5,
                                           "file:", [] (char c, char scheme) { return (c | 0x20) == scheme; });

    return ! text.empty()
           && std::none_of (text.begin(), text.end(),
                            [] (char c) { return isControl (static_cast<unsigned char> (c)); })
           && ! blank (text.front()) && ! blank (text.back()) && text.front() != '#' && text.front() != '~'
           && ! fileScheme && ! looksLikeUrl (text);
}

// Players that resolve a relative line as a URI reference against the list's own location take
// '#' for a fragment, '?' for a query and '%' for an escape, and lose the song: such a name is
// written whole, which every player reads as the path it is.
bool resolvesAsUriReference (const std::string& relative)
{
    return relative.find_first_of ("#?%") != std::string::npos;
}

std::string lineFor (const juce::File& song, const juce::File& listFolder)
{
    const auto absolute = song.getFullPathName().toStdString();
    const auto prefix = listFolder.getFullPathName().trimCharactersAtEnd ("/").toStdString() + "/";

    if (absolute.compare (0, prefix.size(), prefix) == 0 && ! resolvesAsUriReference (absolute.substr (prefix.size())))
    {
        const auto relative = absolute.substr (prefix.size());

        if (readsBackAsPath (relative))
            return relative;

        if (readsBackAsPath ("./" + relative))
            return "./" + relative; // a name starting with '~'
    }

    return readsBackAsPath (absolute) ? absolute : fileUriOf (absolute);
}

//==============================================================================
// #EXTINF:<seconds>[ attributes],<artist> - <title>

void readInfo (const juce::String& info, Entry& entry)
{
    int comma = -1;
    bool inQuotes = false;

    for (int i = 0; i < info.length() && comma < 0; ++i)
    {
        if (info[i] == '"')
            inQuotes = ! inQuotes;
        else if (info[i] == ',' && ! inQuotes)
            comma = i;
    }

    // Whole or decimal seconds, rounded; anything else (-1 included) is unknown. Read by hand:
    // strtod would follow the locale's decimal separator.
    const auto duration = (comma < 0 ? info : info.substring (0, comma))
                              .trimStart()
                              .upToFirstOccurrenceOf (" ", false, false)
                              .toStdString();
    const auto digitsEnd = std::find_if_not (duration.begin(), duration.end(),
                                             [] (char c) { return isAsciiDigit (static_cast<unsigned char> (c)); });
    const auto fractionOk = digitsEnd == duration.end()
                            || (*digitsEnd == '.'
                                && std::all_of (digitsEnd + 1, duration.end(),
                                                [] (char c) { return isAsciiDigit (static_cast<unsigned char> (c)); }));
    const auto wholeDigits = static_cast<size_t> (digitsEnd - duration.begin());
    entry.seconds = -1;

    if (wholeDigits > 0 && wholeDigits <= 9 && fractionOk)
    {
        const auto roundsUp = digitsEnd != duration.end() && digitsEnd + 1 != duration.end() && *(digitsEnd + 1) >= '5';
        entry.seconds = std::stoi (duration.substr (0, wholeDigits)) + (roundsUp ? 1 : 0);
    }

    const auto display = comma < 0 ? juce::String() : info.substring (comma + 1);
    const auto separator = display.indexOf (" - ");
    entry.artist = separator < 0 ? juce::String() : trimmed (display.substring (0, separator));
    entry.title = trimmed (separator < 0 ? display : display.substring (separator + 3));
}

std::string oneLine (const juce::String& text)
{
    auto bytes = text.toStdString();
    std::replace_if (
        bytes.begin(), bytes.end(), [] (char c) { return isControl (static_cast<unsigned char> (c)); }, ' ');
    return bytes;
}

//==============================================================================
// Reading.

struct FileId
{
    dev_t device;
    ino_t inode;

    bool operator== (const FileId& other) const { return device == other.device && inode == other.inode; }
};

// Why the file cannot be read as a list, or empty with its bytes in `bytes`.
juce::String readWhole (const juce::File& file, std::string& bytes, FileId& id)
{
    // Opened first, then examined: what is read is what was examined, even when a save
    // replaces the list meanwhile. O_NONBLOCK: opening a named pipe must not wait for a writer.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);

    if (fd < 0)
        return errno == ENOENT ? juce::String ("it does not exist") : "it cannot be read (" + systemError (errno) + ")";

    const auto refuse = [fd] (const juce::String& why)
    {
        ::close (fd);
        return why;
    };

    struct stat info;

    if (::fstat (fd, &info) != 0)
        return refuse ("it cannot be read (" + systemError (errno) + ")");

    if (S_ISDIR (info.st_mode))
        return refuse ("it is a folder");

    if (! S_ISREG (info.st_mode))
        return refuse ("it is not a regular file"); // a pipe or a device would block or never end

    if (info.st_size > SetListFile::maxFileBytes)
        return refuse ("it is " + juce::File::descriptionOfSizeInBytes (info.st_size)
                       + ", far larger than any set list");

    id = { info.st_dev, info.st_ino };
    bytes.resize (static_cast<size_t> (info.st_size) + 1);
    size_t length = 0;

    for (;;)
    {
        if (length == bytes.size())
        {
            if (length > static_cast<size_t> (SetListFile::maxFileBytes))
                return refuse ("it is far larger than any set list");

            bytes.resize (bytes.size() * 2);
        }

        const auto got = ::read (fd, bytes.data() + length, bytes.size() - length);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return refuse ("it cannot be read (" + systemError (errno) + ")");

        if (got == 0)
            break;

        length += static_cast<size_t> (got);
    }

    ::close (fd);
    bytes.resize (length);
    return {};
}

// Does the line starting at `start` begin with '#' after its blanks?
bool isComment (const std::string& bytes, size_t start)
{
    const auto first = bytes.find_first_not_of (" \t", start);
    return first != std::string::npos && bytes[first] == '#';
}

// Why the bytes are not a list's text, or empty. Also drops a UTF-8 byte-order mark.
juce::String checkText (std::string& bytes)
{
    if (bytes.rfind ("\xEF\xBB\xBF", 0) == 0)
        bytes.erase (0, 3);

    if (bytes.find ('\0') != std::string::npos)
        return "it holds binary data, not text";

    size_t controls = 0, lineStart = 0, lineNumber = 1;

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = static_cast<unsigned char> (bytes[i]);

        if (c == '\n' || (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
        {
            lineStart = i + 1;
            ++lineNumber;
            continue;
        }

        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\f') || c == 0x7F)
            ++controls;

        // A long comment or tag (another player's cover art inline, say) names no song: the
        // reader skips it. A song's line that long is no path.
        if (i - lineStart == SetListFile::maxLineBytes && ! isComment (bytes, lineStart))
            return "line " + juce::String (lineNumber) + " is longer than "
                   + juce::String (SetListFile::maxLineBytes / 1024) + " KiB, so this is not a set list";
    }

    if (controls * 20 > bytes.size())
        return "it is mostly not text";

    return {};
}

// Reads `listFile` and appends its songs to `out`. `openLists` holds the lists being read, the
// outermost first, so that a list naming one of them is caught. Returns why it failed, or empty.
// The player's own lines: a song's settings wait for the song's path; the set's line is read in
// the outermost list only.
// `#LUMORA-STEM:<bus>:<path>`: the path is found as a song's is. One the list cannot name as a
// file here is left out and said; one that is not there is kept, for the row to say so.
void readStem (const juce::String& text, const juce::File& folder, Entry& entry, juce::StringArray& problems)
{
    const auto colon = text.indexOfChar (':');
    const auto bus = colon < 0 ? juce::String() : text.substring (0, colon).trim();
    const auto path = colon < 0 ? juce::String() : text.substring (colon + 1).trim();

    auto controls = false;

    for (auto c = bus.getCharPointer(); ! c.isEmpty(); ++c)
        controls = controls || *c < 0x20 || *c == 0x7f;

    if (bus.isEmpty() || path.isEmpty() || controls)
    {
        problems.add ("a stem needs a bus and a file (" + quoted (text) + ")");
        return;
    }

    if (entry.settings.stems.size() >= (size_t) SongSettings::maxStems)
    {
        problems.add ("a song has at most " + juce::String (SongSettings::maxStems) + " stems: " + quoted (path) + " is left out");
        return;
    }

    const auto location = locate (path, folder);

    if (location.file == juce::File())
    {
        problems.add ("the stem " + quoted (path) + " is left out: " + location.problem);
        return;
    }

    entry.settings.stems.push_back ({ bus, location.file });
}

void readOwnLine (const juce::String& line, int lineNumber, int depth, const juce::File& folder,
                  std::optional<Entry>& info, SetListFile::Contents& contents)
{
    juce::StringArray problems;
    const auto songTag = juce::String (SettingsLine::songTag), setTag = juce::String (SettingsLine::setTag);
    const auto stemTag = juce::String (SetListFile::stemTag);

    if (line.startsWith (songTag) || line.startsWith (stemTag))
    {
        if (! info)
            info = Entry();

        if (line.startsWith (stemTag))
        {
            readStem (line.substring (stemTag.length()), folder, *info, problems);
        }
        else
        {
            // Stems read before the song's line stay with the song.
            auto stems = std::move (info->settings.stems);
            info->settings = SettingsLine::parseSong (line.substring (songTag.length()), problems);
            info->settings.stems = std::move (stems);
        }
    }
    else if (depth == 0)
    {
        if (auto levelling = SettingsLine::parseSet (line.substring (setTag.length()), problems))
            contents.levelling = levelling;
    }

    for (const auto& problem : problems)
        contents.warnings.add ("Line " + juce::String (lineNumber) + ": " + problem + ".");
}

juce::String readList (const juce::File& listFile, int depth, std::vector<FileId>& openLists,
                       SetListFile::Contents& contents)
{
    auto& out = contents.entries;

    std::string bytes;
    FileId id{};

    if (auto problem = readWhole (listFile, bytes, id); problem.isNotEmpty())
        return problem;

    if (auto problem = checkText (bytes); problem.isNotEmpty())
        return problem;

    openLists.push_back (id);
    const auto isUtf8 = isValidUtf8 (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
    const auto folder = listFile.getParentDirectory();
    std::optional<Entry> info;
    int lineNumber = 0;

    for (size_t start = 0; start < bytes.size();)
    {
        // Lines end in LF, CR LF or, in lists from classic Mac programs, CR alone.
        auto end = bytes.find_first_of ("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();

        auto next = end + 1;
        while (next < bytes.size() && bytes[next - 1] == '\r' && (bytes[next] == '\r' || bytes[next] == '\n'))
            if (bytes[next++] == '\n')
                break;

        ++lineNumber;

        const auto* p = bytes.data() + start;
        const auto length = end - start;
        start = next;

        if (length > SetListFile::maxLineBytes)
            continue; // a comment (checkText let no other line this long through): not even decoded
        const auto raw = isUtf8 ? juce::String::fromUTF8 (p, static_cast<int> (length))
                                : fromWindows1252 (reinterpret_cast<const unsigned char*> (p), length);
        const auto line = trimmed (raw);

        if (line.isEmpty())
            continue;

        if (line.startsWithChar ('#'))
        {
            // Comments and tags of other players (#EXTM3U, #PLAYLIST, #EXTGRP...) say nothing
            // about the songs here; #EXTINF describes the next song.
            if (line.startsWithIgnoreCase ("#EXTINF:"))
            {
                info = Entry();
                readInfo (raw.trimStart().substring (8), *info);
            }
            else if (line.startsWith (SettingsLine::songTag) || line.startsWith (SettingsLine::setTag)
                     || line.startsWith (SetListFile::stemTag))
            {
                readOwnLine (line, lineNumber, depth, folder, info, contents);
            }

            continue;
        }

        auto entry = info.value_or (Entry());
        info.reset();
        const auto location = locate (line, folder);
        const auto where = "line " + juce::String (lineNumber);
        entry.file = location.file;
        entry.url = location.url;

        if (location.problem.isNotEmpty())
        {
            entry.missing = true;
            entry.problem = location.problem;
            out.push_back (entry);
            continue;
        }

        struct stat songInfo;

        if (::stat (entry.file.getFullPathName().toRawUTF8(), &songInfo) != 0)
        {
            entry.missing = true;
            entry.problem = errno == ENOENT || errno == ENOTDIR ? juce::String ("it is not there")
                                                                : "it cannot be read (" + systemError (errno) + ")";
            out.push_back (entry);
            continue;
        }

        const FileId songId{ songInfo.st_dev, songInfo.st_ino };

        if (songId == openLists.back())
            return where + " names this set list itself";

        for (const auto& openList : openLists)
            if (songId == openList)
                return where + " names " + quoted (entry.file.getFileName()) + ", the list that names this one";

        if (S_ISDIR (songInfo.st_mode))
            return where + " names the folder " + quoted (entry.file.getFullPathName()) + ", not a song";

        if (SetListFile::isSetListFile (entry.file))
        {
            if (depth == 0)
            {
                if (auto problem = readList (entry.file, depth + 1, openLists, contents); problem.isNotEmpty())
                    return where + " names the set list " + quoted (entry.file.getFileName())
                           + ", which cannot be opened: " + problem;

                continue;
            }

            entry.missing = true;
            entry.problem = "it is a set list two levels down, and set lists are opened one level deep";
        }
        else if (! S_ISREG (songInfo.st_mode))
        {
            entry.missing = true;
            entry.problem = "it is not a regular file";
        }
        else if (::access (entry.file.getFullPathName().toRawUTF8(), R_OK) != 0)
        {
            entry.missing = true;
            entry.problem = "it cannot be read (" + systemError (errno) + ")";
        }

        out.push_back (entry);
    }

    openLists.pop_back();
    return {};
}

//==============================================================================
// Writing.

juce::String folderProblem (int error, const juce::File& folder)
{
    switch (error)
    {
        case ENOENT:
        case ENOTDIR:
            return "the folder " + quoted (folder.getFullPathName()) + " does not exist";
        case EACCES:
        case EPERM:
        case EROFS:
            return "the folder " + quoted (folder.getFullPathName()) + " cannot be written (" + systemError (error)
                   + ")";
        case ENOSPC:
        case EDQUOT:
            return "the disk is full";
        default:
            return "the folder " + quoted (folder.getFullPathName()) + " cannot be written to (" + systemError (error)
                   + ")";
    }
}

bool writeAll (int fd, const std::string& text)
{
    for (size_t written = 0; written < text.size();)
    {
        const auto n = ::write (fd, text.data() + written, text.size() - written);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        written += static_cast<size_t> (n);
    }

    return true;
}

// Writes `text` to a temporary file beside `target` and renames it over `target`. Saves of the
// same list (the autosave's thread and a save from the window, or two programs) take turns
// through a lock on the temporary file, so that one never renames another's half-written text.
juce::Result replaceAtomically (const juce::File& target, const std::string& text)
{
    const auto folder = target.getParentDirectory();
    const auto tempPath = folder.getChildFile ("." + target.getFileName() + ".saving").getFullPathName();
    const auto fail = [&] (const juce::String& why)
    { return juce::Result::fail ("Cannot save the set list " + quoted (target.getFullPathName()) + ": " + why + "."); };

    int fd = -1;

    for (;;)
    {
        fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);

        if (fd < 0)
            return fail (folderProblem (errno, folder));

        if (::flock (fd, LOCK_EX) != 0)
        {
            const auto error = errno;
            ::close (fd);
            return fail (folderProblem (error, folder));
        }

        struct stat opened, named;

        if (::fstat (fd, &opened) == 0 && ::stat (tempPath.toRawUTF8(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino)
            break;

        ::close (fd); // another save renamed this file into place while this one waited for it
    }

    const auto abandon = [&] (const juce::String& why)
    {
        ::unlink (tempPath.toRawUTF8());
        ::close (fd);
        return fail (why + "; the previous list is untouched");
    };

    // A list that was there keeps its permissions.
    struct stat previous;
    if (::stat (target.getFullPathName().toRawUTF8(), &previous) == 0 && S_ISREG (previous.st_mode))
        ::fchmod (fd, previous.st_mode & 07777);

    if (::ftruncate (fd, 0) != 0 || ! writeAll (fd, text) || ::fsync (fd) != 0)
        return abandon ("writing it failed (" + systemError (errno) + ")");

    if (::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return abandon ("it could not replace " + quoted (target.getFileName()) + " (" + systemError (errno) + ")");

    // The rename itself reaches the disk with the folder's entry: after a power cut the folder
    // names the new list, not an old inode.
    if (const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderFd >= 0)
    {
        ::fsync (folderFd);
        ::close (folderFd);
    }

    ::close (fd);
    return juce::Result::ok();
}
} // namespace

SetListFile::Contents SetListFile::open (const juce::File& listFile)
{
    Contents contents;
    std::vector<FileId> openLists;

    if (auto problem = readList (listFile, 0, openLists, contents); problem.isNotEmpty())
    {
        contents.entries.clear();
        contents.levelling.reset();
        contents.warnings.clear();
        contents.error = "Cannot open the set list " + quoted (listFile.getFileName()) + ": " + problem + ".";
    }

    return contents;
}

juce::Result SetListFile::save (const juce::File& listFile, const std::vector<Entry>& entries,
                                const std::optional<Levelling>& levelling)
{
    const auto folder = listFile.getParentDirectory();
    std::string text = "#EXTM3U\n";

    if (levelling)
        text += SettingsLine::setTag + SettingsLine::formatSet (*levelling).toStdString() + "\n";

    for (const auto& entry : entries)
    {
        const auto line = entry.file != juce::File() ? lineFor (entry.file, folder) : entry.url.toStdString();

        if (line.empty())
            continue; // an entry naming nothing has nothing to write back

        const auto display = entry.artist.isEmpty() ? entry.title : entry.artist + " - " + entry.title;
        text += "#EXTINF:" + std::to_string (entry.seconds < 0 ? -1 : entry.seconds) + "," + oneLine (display) + "\n";

        if (const auto settings = SettingsLine::formatSong (entry.settings); settings.isNotEmpty())
            text += SettingsLine::songTag + oneLine (settings) + "\n";

        for (const auto& stem : entry.settings.stems)
            if (stem.file != juce::File() && stem.bus.isNotEmpty())
                text += std::string (stemTag) + oneLine (stem.bus.removeCharacters (":")) + ":" + lineFor (stem.file, folder)
                        + "\n";

        text += line + "\n";
    }

    return replaceAtomically (listFile, text);
}

bool SetListFile::isSetListFile (const juce::File& file)
{
    return file.hasFileExtension ("m3u;m3u8");
}
