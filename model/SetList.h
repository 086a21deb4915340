#pragma once

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "model/SongRecord.h"

// The set list: the songs in play order and every index into them. Message thread only. Plain
// records: what the list looks like is up to the views, which read it and listen to its owner.
//
// After every operation: each index is -1 or names a row; the current row is the selected one;
// a cue names the current row; the playing index names the row whose audio is heard (it follows
// its row through moves and becomes -1 when that row is deleted); the dragged row is null or in
// the list.
class SetList
{
public:
    SetList();
    ~SetList();

    // What an operation changed, as a set of these bits.
    enum Change
    {
        rowsChanged = 1,    // rows added, deleted or moved
        currentChanged = 2, // the current (selected) row or the cue
        playingChanged = 4, // the playing row or whether it is shown as heard
        marksChanged = 8    // a row's marks (unreadable, length)
    };

    // Told after every change, with the bits of what changed.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void setListChanged (int changes) = 0;
    };

    void setListener (Listener* newListener) noexcept { listener = newListener; }

    const juce::OwnedArray<SongRecord>& getRows() const noexcept { return rows; }
    int size() const noexcept { return rows.size(); }
    SongRecord* getRow (int index) const noexcept { return rows[index]; }
    int indexOf (const SongRecord* row) const noexcept { return rows.indexOf (row); }
    int indexOfId (juce::int64 id) const noexcept;

    const int& getCurrentIndex() const noexcept { return currentIndex; }
    const int& getPlayingIndex() const noexcept { return playingIndex; }
    SongRecord* const& getDraggedRow() const noexcept { return draggedRow; }
    const bool& isCued() const noexcept { return cued; }
    int getCuedIndex() const noexcept { return cued ? currentIndex : -1; }
    bool isSelected (int index) const noexcept { return index >= 0 && index == currentIndex; }
    // The playing row is marked as heard only while the transport is not stopped.
    bool isPlayingShown() const noexcept { return playingShown; }

    // Appends a row; the first row of an empty list becomes the selected, current one.
    SongRecord* append (std::unique_ptr<SongRecord> row);

    // Inserts a row before `index` (clamped to the list); the rows after it, and the indices
    // naming them, move down by one. The first row of an empty list becomes the current one.
    SongRecord* insert (int index, std::unique_ptr<SongRecord> row);

    // Inserts rows in their order before `index` (clamped), with one notification.
    void insertAll (int index, std::vector<std::unique_ptr<SongRecord>> newRows);

    // A click on a row: it becomes the current row and is cued: it follows the playing song, and
    // the next play starts it.
    void click (const SongRecord* row);

    // Makes the row at `index` the current one, without a cue.
    void select (int index);

    // Previous or next: the current row moves by `delta`, within the list. The cue goes: the
    // musician has moved on from it.
    void step (int delta);

    void beginDrag (const SongRecord* row);

    // Moves the dragged row to `index` (clamped to the list). The playing row keeps playing
    // wherever the move shifts it; the dragged row becomes the current one; the cue the press
    // that began the drag made is consumed, so what follows is what the list shows. Returns the
    // new index, or -1 when no dragged row is in the list (nothing moves).
    int dropDragged (int index);

    struct Removal
    {
        int index = -1;          // -1: nothing was selected, nothing removed
        bool wasPlaying = false; // the row whose audio is heard was removed
    };

    // Deletes the selected row. The row after it (or the new last row) becomes current; a removed
    // playing row leaves no playing row; the cue goes with its row.
    Removal removeSelected();

    // Deletes every row but the one at `index` (all of them when it names none), which becomes
    // the first and the current one.
    void keepOnly (int index);

    // The row whose audio is heard from now on (-1: none). A cued row that starts is no
    // longer cued; a cue on another row stays.
    void setPlaying (int index);

    void clearCue();

    // The song that follows the playing one: the cued row, else the row after the playing one,
    // the first after the last. -1 when nothing can follow.
    int getFollowingIndex() const;

    // Whether the playing row is marked as heard.
    void showPlaying (bool audible);
    void markUnreadable (int index, bool unreadable, bool empty = false);
    void markCutShort (int index);
    // The player found the song's length by opening it, or (`played`) by playing it to the early
    // end of its data, which no later opening overrules.
    void setFoundLength (int index, double seconds, bool played);
    // What the musician set for the song, and its measured loudness (rows' marks).
    void setSettings (int index, const SongSettings& settings);
    void setStemNote (int index, const juce::String& note);
    void setLoudness (int index, const SongRecord::Loudness& loudness);

    // Every index as the invariants above require; the reason when not.
    bool checkInvariants (juce::String& whyNot) const;

private:
    void setCurrent (int index);
    void notify (int changes);

    juce::OwnedArray<SongRecord> rows;
    int currentIndex = -1;
    // Never a valid row before playback has first started.
    int playingIndex = -1;
    bool cued = false;
    bool playingShown = false;
    SongRecord* draggedRow = nullptr;
    Listener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetList)
};
