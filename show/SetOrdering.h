#pragma once

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "model/SongRecord.h"
#include "show/SongLoader.h"

class Show;

// The set's order as the musician shapes it: clicks and cues, drag and drop, deleting, songs
// added from anywhere, lists opened and saved, and the loader's batches going in. The lock
// refuses every edit here. A part of the show: it edits the show's set list and tells its
// listeners through it.
//
// Threads: message thread only.
class SetOrdering
{
public:
    explicit SetOrdering (Show& show);

    // A click on a row: it becomes current and cued (the next play, or the song's end, starts it).
    void trackClicked (const SongRecord* row);
    void cue (int index);
    void setCurrentIndex (int index);
    void setCurrentTrack (const SongRecord* row);

    // Moving rows: the press that starts a drag names the row, the drop its new place.
    void beginDrag (const SongRecord* row);
    int dropDragged (int index);

    // Deletes the selected row (Backspace); deleting the song that plays stops the show.
    void deleteSelectedTracks();

    // Songs from anywhere, read in the background (tags, files checked) and put in before row
    // `insertAt` (-1: at the end) in the order given, batch by batch.
    void addFiles (const juce::Array<juce::File>& files);
    void addPaths (const juce::StringArray& paths, int insertAt = -1);

    // Replaces the set with a list's songs, read in the background; a song that plays stays,
    // first. Problems come back as a message.
    void openList (const juce::File& listFile);
    bool saveList (const juce::File& listFile);
    // False (with a message) when there is no last set yet.
    bool reopenLastSet();

    // A batch the loader read.
    void songsArrived (SongLoader::Batch& batch);
    // Rows made by the loader (or a test), put in before row `insertAt` (-1: at the end).
    void insertRows (std::vector<std::unique_ptr<SongRecord>> rows, int insertAt);
    // Before a set list replaces the set: a song that plays keeps its row, nothing else stays.
    void keepOnlyThePlayingRow();

private:
    bool takesLoadBatch (const SongLoader::Batch& batch);

    Show& show;
    // Whether the request whose batches are arriving goes in (none: between requests).
    enum class LoadArriving
    {
        none,
        taken,
        refused
    };
    LoadArriving loadArriving = LoadArriving::none;
    // The set was empty when the arriving request's first batch came.
    bool arrivingIntoEmptySet = false;

    JUCE_DECLARE_NON_COPYABLE (SetOrdering)
};
