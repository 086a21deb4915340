#include "show/SetOrdering.h"

#include "base/Trace.h"
#include "show/Show.h"

SetOrdering::SetOrdering (Show& s)
    : show (s)
{
}

void SetOrdering::trackClicked (const SongRecord* row)
{
    if (show.settings.refusedWhileLocked())
        return;

    const Show::Batch batch (show);
    show.setList.click (row);
    setCurrentTrack (row);
}

void SetOrdering::cue (int index)
{
    if (!juce::isPositiveAndBelow (index, show.tracks.size()))
        return;

    trackClicked (show.tracks[index]);
}

// The current row and the highlight go together: moving one moves the other.
void SetOrdering::setCurrentIndex (int index)
{
    const Show::Batch batch (show);
    show.setList.select (index);
}

void SetOrdering::setCurrentTrack (const SongRecord* row)
{
    const auto index = show.setList.indexOf (row);

    if (index < 0)
        return;

    const Show::Batch batch (show);

    if (index != show.currentIndex)
        show.setList.select (index);

    Trace::line ("Track key: " + row->getKey());
    Trace::line ("Track FP: " + row->getFilePath());
}

void SetOrdering::beginDrag (const SongRecord* row)
{
    if (show.settings.refusedWhileLocked())
        row = nullptr;

    show.setList.beginDrag (row);
}

int SetOrdering::dropDragged (int index)
{
    if (show.settings.isLocked())
        return -1;

    const Show::Batch batch (show);
    return show.setList.dropDragged (index);
}

// The set list deletes the selected row and keeps its indices right; deleting the playing song
// stops the show.
void SetOrdering::deleteSelectedTracks()
{
    if (show.settings.refusedWhileLocked())
        return;

    const Show::Batch batch (show);
    const auto removal = show.setList.removeSelected();

    if (removal.index >= 0 && removal.wasPlaying)
        show.changeState (Stopping);
}

void SetOrdering::addFiles (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    addPaths (paths);
}

void SetOrdering::addPaths (const juce::StringArray& paths, int insertAt)
{
    if (show.settings.refusedWhileLocked())
        return;

    const auto* before =
        juce::isPositiveAndBelow (insertAt, show.tracks.size()) ? show.tracks.getUnchecked (insertAt) : nullptr;
    show.loader->add (paths, before != nullptr ? before->id : 0);
}

void SetOrdering::openList (const juce::File& listFile)
{
    if (show.settings.refusedWhileLocked())
        return;

    if (show.document != nullptr)
        show.document->noteFolder (listFile.getParentDirectory());

    show.loader->open (listFile);
}

bool SetOrdering::saveList (const juce::File& listFile)
{
    return show.document != nullptr && show.document->saveList (listFile);
}

bool SetOrdering::reopenLastSet()
{
    if (show.settings.refusedWhileLocked())
        return false;

    const auto last = show.document != nullptr ? show.document->lastSetFile() : juce::File();

    if (!last.existsAsFile())
    {
        show.tell ("There is no last set to reopen yet.");
        return false;
    }

    show.loader->open (last);
    return true;
}

// A batch the loader read: the rows go in where the musician asked, in order; an opened list
// first replaces the set. The rows' tag lines are traced as they go in.
void SetOrdering::songsArrived (SongLoader::Batch& batch)
{
    if (show.closing)
        return;

    if (! takesLoadBatch (batch))
        return;

    const Show::Batch notifying (show);

    if (batch.replacesSet)
    {
        Trace::line ("Set list opened: " + batch.listFile.getFullPathName());
        keepOnlyThePlayingRow();
    }

    for (const auto& line : batch.tagLines)
        Trace::line (line);

    // The set is handed to the autosave once its last batch is in: a copy of a long list for
    // every batch would cost the message thread as much as the batch itself.
    const auto before = batch.beforeId != 0 ? show.setList.indexOfId (batch.beforeId) : -1;
    const juce::ScopedValueSetter<bool> keepingLater (show.deferAutosave, !batch.last);
    insertRows (std::move (batch.rows), before);

    // A list that becomes the set brings its own levelling (none when it has no line for it),
    // whether it was opened or added to an empty set; one added to a set with songs keeps the set's.
    const auto becomesTheSet = batch.replacesSet || (batch.namesList && arrivingIntoEmptySet);

    if (batch.last && becomesTheSet && batch.levelling != show.settings.getLevellingChoice())
        show.settings.useLevelling (batch.levelling);

    if (batch.last && !batch.problems.isEmpty())
        show.tell (batch.problems.joinIntoString ("\n"));
}

// A request's batches arrive one after another. A request whose first batch found the show
// unlocked goes in whole, whatever the lock does meanwhile; one whose first batch found it
// locked (asked for before the lock) is refused whole, once, before anything was replaced. The
// set on screen and its autosave are never a part of a list.
bool SetOrdering::takesLoadBatch (const SongLoader::Batch& batch)
{
    if (loadArriving == LoadArriving::none)
    {
        loadArriving = show.settings.isLocked() ? LoadArriving::refused : LoadArriving::taken;
        arrivingIntoEmptySet = show.tracks.isEmpty();
    }

    const auto refused = loadArriving == LoadArriving::refused;

    if (batch.last)
        loadArriving = LoadArriving::none;

    if (refused && batch.last)
        show.settings.refusedWhileLocked();

    return ! refused;
}

void SetOrdering::insertRows (std::vector<std::unique_ptr<SongRecord>> rows, int insertAt)
{
    if (rows.empty())
        return;

    const Show::Batch batch (show);
    const auto at = juce::isPositiveAndBelow (insertAt, show.tracks.size()) ? insertAt : show.tracks.size();
    const auto wasEmpty = show.tracks.isEmpty();

    {
        // What follows the playing song and the kept copy of the set are brought up to date once,
        // after the last row: row by row would cost the square of the rows.
        const juce::ScopedValueSetter<bool> adding (show.settingUpRows, true);
        show.setList.insertAll (at, std::move (rows));
    }

    if (wasEmpty)
        setCurrentTrack (show.tracks.getFirst());

    show.setListChanged (0);
}

void SetOrdering::keepOnlyThePlayingRow()
{
    const Show::Batch batch (show);
    const auto keepsPlaying = show.state != Stopped && juce::isPositiveAndBelow (show.playingIndex, show.tracks.size());
    show.setList.keepOnly (keepsPlaying ? show.playingIndex : -1);
    show.showPlayingRow();
}
