/*
 * Turns the rows of a set list it only reads into file entries, and hands these either to a file
 * the user chose or to the autosave. The row ids last handed over are the shared state: a row
 * change goes to the autosave when their sequence differs, while a settings change goes there
 * regardless. Both ways write the levelling last received through `settingsChanged`.
 */
#include "show/SetListDocument.h"

#include "base/Trace.h"

namespace
{
// The rows' identities in order: an added, moved or deleted row changes it, a repaint does not.
std::vector<juce::int64> orderOf (const juce::OwnedArray<SongRecord>& rows)
{
    std::vector<juce::int64> order;
    order.reserve ((size_t) rows.size());

    for (auto* row : rows)
        order.push_back (row->id);

    return order;
}
} // namespace

SetListDocument::SetListDocument (const SetList& list, const juce::File& stateFolder)
    : setList (list),
      autosave (std::make_unique<SetListAutosave> (stateFolder))
{
    // The empty set a start begins with is not written over the last one.
    savedOrder = orderOf (setList.getRows());

    // A set that is no longer kept on disk is worth a word in the window, once per new problem.
    autosave->setProblemListener ([this] (const juce::String& problem) {
        if (problem.isNotEmpty())
            tell ("The set is not kept on disk: " + problem);
    });
}

SetListDocument::~SetListDocument() = default;

bool SetListDocument::saveList (const juce::File& chosen)
{
    const auto listFile = SetListFile::isSetListFile (chosen) ? chosen : chosen.withFileExtension (".m3u8");
    const auto result = SetListFile::save (listFile, currentEntries(), levelling);

    // A failed save leaves `lastFolder` alone, so the dialogs keep starting where they did.
    if (result.failed())
    {
        tell (result.getErrorMessage());
        return false;
    }

    lastFolder = listFile.getParentDirectory();
    Trace::line ("Set list saved: " + listFile.getFullPathName());
    return true;
}

void SetListDocument::setListChanged()
{
    auto order = orderOf (setList.getRows());

    // Ids compare by position: 4, 7, 9 becoming 4, 9, 7 is a change, a row merely marked or
    // retitled is not.
    if (order == savedOrder)
        return;

    savedOrder = std::move (order);
    autosave->setChanged (currentEntries(), levelling);
}

void SetListDocument::settingsChanged (const std::optional<Levelling>& newLevelling)
{
    levelling = newLevelling;
    // Without this refresh, a later `setListChanged` could hand over the same rows a second time.
    savedOrder = orderOf (setList.getRows());
    autosave->setChanged (currentEntries(), levelling);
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
    entries.reserve ((size_t) setList.size());

    for (auto* row : setList.getRows())
    {
        SetListFile::Entry entry;

        // `juce::File` expects an absolute path, so anything else travels as text in `url`; each
        // entry fills just one of the two.
        if (juce::File::isAbsolutePath (row->getFilePath()))
            entry.file = juce::File (row->getFilePath());
        else
            entry.url = row->getFilePath();

        entry.seconds = row->lengthSeconds;
        entry.artist = row->artist;
        entry.title = row->title;
        entry.settings = row->settings;
        entries.push_back (std::move (entry));
    }

    return entries;
}

void SetListDocument::tell (const juce::String& message)
{
    // Stored before the callback runs, so a listener reading `getLastMessage` gets this message;
    // with no listener set it is still kept and traced.
    lastMessage = message;
    Trace::line ("Set list: " + message);

    if (onMessage)
        onMessage (message);
}
