#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/TrackItem.h"

// The set list: the songs in play order and every index into them. Message thread only.
//
// After every operation: each index is -1 or names a row; at most one row is selected and it is
// the current row; a cue names the current row; the playing index names the row whose audio is
// heard (it follows its row through moves and becomes -1 when that row is deleted); the
// dragged row is null or in the list.
class SetList
{
public:
    SetList();
    ~SetList();

    // Told after every change of the rows or of what follows the playing song.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void setListChanged() = 0;
    };

    void setListener (Listener* newListener) noexcept { listener = newListener; }

    const juce::OwnedArray<TrackItem>& getRows() const noexcept { return rows; }
    int size() const noexcept { return rows.size(); }
    TrackItem* getRow (int index) const noexcept { return rows[index]; }
    int indexOf (const TrackItem* row) const noexcept { return rows.indexOf (row); }

    const int& getCurrentIndex() const noexcept { return currentIndex; }
    const int& getPlayingIndex() const noexcept { return playingIndex; }
    TrackItem* const& getDraggedRow() const noexcept { return draggedRow; }
    const bool& isCued() const noexcept { return cued; }
    int getCuedIndex() const noexcept { return cued ? currentIndex : -1; }

    // Appends a row; the first row of an empty list becomes the selected, current one.
    TrackItem* append (std::unique_ptr<TrackItem> row);

    // Inserts a row before `index` (clamped to the list); the rows after it, and the indices
    // naming them, move down by one. The first row of an empty list becomes the current one.
    TrackItem* insert (int index, std::unique_ptr<TrackItem> row);

    // A click on a row: it becomes the only selected row and the current one, and is cued: it
    // follows the playing song, and the next play starts it.
    void click (TrackItem* row);

    // Makes the row at `index` the only selected and the current one, without a cue.
    void select (int index);

    // Previous or next: the current row moves by `delta`, within the list, and is selected.
    // The cue goes: the musician has moved on from it.
    void step (int delta);

    void beginDrag (TrackItem* row);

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

    // Deletes the selected row. The row after it (or the new last row) becomes selected and
    // current; a removed playing row leaves no playing row; the cue goes with its row.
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

    // The row marks the musician reads: the playing row carries its marker while `audible`.
    void showPlaying (bool audible);
    void markUnreadable (int index, bool unreadable);

    // Every index and mark as the invariants above require; the reason when not.
    bool checkInvariants (juce::String& whyNot) const;

private:
    void setCurrent (int index);
    void notify();

    juce::OwnedArray<TrackItem> rows;
    int currentIndex = -1;
    // Never a valid row before playback has first started.
    int playingIndex = -1;
    bool cued = false;
    TrackItem* draggedRow = nullptr;
    Listener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetList)
};
