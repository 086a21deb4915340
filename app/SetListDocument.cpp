/*
 * Turns paths from outside into rows of `app.tracks`, and the rows back into set-list entries for
 * saving. Adding and opening both end in `app.insertSongs`; `saveList` and the autosave both read
 * the rows through `currentEntries`. `savedOrder` holds the row ids last seen as saved, and
 * comparing against it decides whether a reported change is written. Problems in adding, opening
 * and saving end in `tell`.
 */
#include "app/SetListDocument.h"

#include "app/LumoraZEVApplication.h"
#include "app/Trace.h"

namespace
{
// The rows' identities in order: an added, moved or deleted row changes it, a repaint does not.
std::vector<juce::int64> orderOf (const juce::OwnedArray<TrackItem>& rows)
{
    std::vector<juce::int64> order;
    order.reserve ((size_t) rows.size());

    for (auto* row : rows)
        order.push_back (row->id);

    return order;
}
} // namespace

// `app.tracks` is read here, so the owner must have constructed it before this object.
SetListDocument::SetListDocument (LumoraZEVApplication& owner)
    : app (owner),
      autosave (std::make_unique<SetListAutosave>())
{
    // The empty set a start begins with is not written over the last one.
    savedOrder = orderOf (app.tracks);
}

SetListDocument::~SetListDocument() = default;

bool SetListDocument::isSong (const juce::File& file)
{
    // Looks at the name alone and ignores case: "A.WAV" passes whether or not it exists.
    return file.hasFileExtension (".wav;.mp3;.aiff;.aif");
}

void SetListDocument::addPaths (const juce::StringArray& paths, int insertAt)
{
    std::vector<SetListFile::Entry> entries;
    juce::StringArray problems;

    for (const auto& path : paths)
        expand (juce::File (path), entries, problems);

    // One insert for all paths: inserting them one by one before the same row would reverse their
    // order. Songs that were found go in even when other paths had problems.
    if (! entries.empty())
        app.insertSongs (entries, insertAt);

    if (! problems.isEmpty())
        tell (problems.joinIntoString ("\n"));
}

// A folder gives its songs in name order, all the way down; a set list its songs; anything else
// that is not a song is told about rather than added. A song that is not there becomes a row
// marked as one that cannot be read.
void SetListDocument::expand (const juce::File& file, std::vector<SetListFile::Entry>& into, juce::StringArray& problems) const
{
    // Folders are tested first because `isSong` sees only the name: a folder called "Live.wav"
    // would otherwise be added as a song.
    if (file.isDirectory())
    {
        // Symbolic links are followed, but `noCycles` keeps a link back to a parent folder from
        // recursing endlessly.
        auto songs = file.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
        songs.removeIf ([] (const juce::File& f) { return ! isSong (f); });
        // Natural order compares numbers by value, so "2.wav" comes before "10.wav".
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

        // Unlike in `openList`, an error is only noted here: entries that came with it are still
        // added.
        if (! contents.ok())
            problems.add (contents.error);

        for (auto& entry : contents.entries)
            into.push_back (std::move (entry));

        return;
    }

    // A missing path becomes a row whatever its extension; only an existing file of another type
    // is reported.
    if (isSong (file) || ! file.exists())
        into.push_back ({ file });
    else
        problems.add ("\"" + file.getFullPathName() + "\" is neither a song nor a set list");
}

bool SetListDocument::openList (const juce::File& listFile)
{
    auto contents = SetListFile::open (listFile);

    // Checked before any row is touched, so a failed read leaves the current set in place.
    if (! contents.ok())
    {
        tell (contents.error);
        return false;
    }

    lastFolder = listFile.getParentDirectory();
    Trace::line ("Set list opened: " + listFile.getFullPathName());
    // The old rows must go before the new ones come, or the new songs would be cleared too; -1
    // then appends them behind a kept row.
    app.keepOnlyThePlayingRow();
    app.insertSongs (contents.entries, -1);
    return true;
}

bool SetListDocument::saveList (const juce::File& chosen)
{
    // A name that is not a set list's has its extension replaced, so "gig.txt" would be saved as
    // "gig.m3u8".
    const auto listFile = SetListFile::isSetListFile (chosen) ? chosen : chosen.withFileExtension (".m3u8");
    const auto result = SetListFile::save (listFile, currentEntries());

    if (result.failed())
    {
        tell (result.getErrorMessage());
        return false;
    }

    lastFolder = listFile.getParentDirectory();
    Trace::line ("Set list saved: " + listFile.getFullPathName());
    return true;
}

bool SetListDocument::reopenLastSet()
{
    const auto last = lastSetFile();

    if (! last.existsAsFile())
    {
        tell ("There is no last set to reopen yet.");
        return false;
    }

    return openList (last);
}

void SetListDocument::chooseListToOpen()
{
    if (const auto file = askForFile (false); file != juce::File())
        openList (file);
}

void SetListDocument::chooseListToSave()
{
    if (const auto file = askForFile (true); file != juce::File())
        saveList (file);
}

juce::File SetListDocument::askForFile (bool forSaving)
{
    if (chooseFile)
        return chooseFile (forSaving);

    // `lastFolder` is empty until a list has been opened or saved, and its folder may have
    // vanished since; both cases start in the music folder.
    const auto start = lastFolder.isDirectory() ? lastFolder : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    juce::FileChooser chooser (forSaving ? "Save set list" : "Open set list", start, "*.m3u8;*.m3u", true, false);

    if (forSaving)
        return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();

    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

void SetListDocument::setListChanged()
{
    auto order = orderOf (app.tracks);

    // With rows 1, 2, 3 saved, moving the last to the front gives 3, 1, 2 and is written;
    // selecting a row still gives 1, 2, 3 and stops here. A changed `lengthSeconds` alone waits
    // for the next change of order.
    if (order == savedOrder)
        return;

    savedOrder = std::move (order);
    // The entries are built here because rows belong to the message thread, while the autosave
    // writes on its own.
    autosave->setChanged (currentEntries());
}

bool SetListDocument::flushAutosave (int timeoutMs)
{
    return autosave->flush (timeoutMs);
}

juce::File SetListDocument::lastSetFile() const
{
    return autosave->lastSetFile();
}

std::vector<SetListFile::Entry> SetListDocument::currentEntries() const
{
    std::vector<SetListFile::Entry> entries;
    entries.reserve ((size_t) app.tracks.size());

    for (auto* row : app.tracks)
    {
        SetListFile::Entry entry;

        // juce::File expects an absolute path; other text, such as a web address, is kept
        // unchanged in `url`.
        if (juce::File::isAbsolutePath (row->getFilePath()))
            entry.file = juce::File (row->getFilePath());
        else
            entry.url = row->getFilePath();

        entry.seconds = row->lengthSeconds;
        entry.artist = row->artist;
        entry.title = row->title;
        entries.push_back (std::move (entry));
    }

    return entries;
}

void SetListDocument::tell (const juce::String& message)
{
    lastMessage = message;
    Trace::line ("Set list: " + message);

    // Without a main window the message is only kept and traced. The box is asynchronous, so the
    // caller carries on before it is closed.
    if (showsMessageBoxes && app.mainWindow != nullptr)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Set list", message);
}
