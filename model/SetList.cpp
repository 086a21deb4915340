/*
 * Edits the ordered rows and keeps the positions that refer to them in step, then reports the
 * result to a single listener as change bits. The current and playing rows are held as plain
 * positions, so each method that adds, moves or deletes rows corrects them by hand, while the
 * dragged row is held by address and looked up again when needed. Additions all pass through
 * insertAll, and getFollowingIndex combines the cue, the current row and the playing row to choose
 * the next song. State is complete before notify runs, because the listener is called
 * synchronously and may read the list.
 */
#include "model/SetList.h"

#include <cmath>

SetList::SetList() = default;

SetList::~SetList()
{
    draggedRow = nullptr;
    // The last rows first, as an owning list lets them go.
    while (! rows.isEmpty())
        rows.removeLast();
}

int SetList::indexOfId (juce::int64 id) const noexcept
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows.getUnchecked (i)->id == id)
            return i;

    return -1;
}

SongRecord* SetList::append (std::unique_ptr<SongRecord> row)
{
    return insert (rows.size(), std::move (row));
}

SongRecord* SetList::insert (int index, std::unique_ptr<SongRecord> row)
{
    jassert (row != nullptr);
    // Taken before the move, which leaves `row` null. The list owns the record, so the returned
    // pointer lasts only as long as the row does.
    auto* added = row.get();
    std::vector<std::unique_ptr<SongRecord>> one;
    one.push_back (std::move (row));
    insertAll (index, std::move (one));
    return added;
}

void SetList::insertAll (int index, std::vector<std::unique_ptr<SongRecord>> newRows)
{
    if (newRows.empty())
        return;

    // Clamped before anything uses it, so that the shift below compares against the place where
    // the rows really go.
    index = juce::jlimit (0, rows.size(), index);
    const auto count = (int) newRows.size();
    const auto wasEmpty = rows.isEmpty();

    rows.ensureStorageAllocated (rows.size() + count);

    for (int i = 0; i < count; ++i)
        rows.insert (index + i, newRows[(size_t) i].release());

    // Inserting 2 rows at 1 turns position 3 into 5 and position 1 into 3, while 0 stays. A
    // position of -1 also stays, as `index` is at least 0 here.
    const auto shift = [index, count] (int& i) {
        if (i >= index)
            i += count;
    };
    shift (currentIndex);
    shift (playingIndex);

    auto changes = (int) rowsChanged;

    if (wasEmpty)
    {
        setCurrent (0);
        changes |= currentChanged;
    }

    notify (changes);
}

void SetList::click (const SongRecord* row)
{
    const auto index = rows.indexOf (row);

    if (index < 0)
        return;

    setCurrent (index);
    cued = true;
    notify (currentChanged);
}

void SetList::select (int index)
{
    setCurrent (juce::isPositiveAndBelow (index, rows.size()) ? index : -1);
    cued = false;
    notify (currentChanged);
}

void SetList::step (int delta)
{
    if (rows.isEmpty())
        return;

    // With no current row, either direction lands on row 0. In a list of 5, stepping by 1 from row
    // 4 gives 5, clamped back to 4; the cue is still dropped.
    select (juce::jlimit (0, rows.size() - 1, (currentIndex < 0 ? 0 : currentIndex + delta)));
}

void SetList::beginDrag (const SongRecord* row)
{
    const auto index = rows.indexOf (row);
    draggedRow = index >= 0 ? rows.getUnchecked (index) : nullptr;
}

int SetList::dropDragged (int index)
{
    // Found by address again, since rows may have been inserted or removed since beginDrag.
    const auto from = rows.indexOf (draggedRow);

    if (from < 0)
        return -1;

    const auto to = juce::jlimit (0, rows.size() - 1, index);
    rows.move (from, to);

    // Indices naming other rows shift with the move.
    const auto follow = [from, to] (int& i) {
        if (i == from)
            i = to;
        else if (from < i && i <= to)
            --i;
        else if (to <= i && i < from)
            ++i;
    };
    // With the move 1 to 3, a playing row at 3 becomes 2 and one at 1 becomes 3; with 3 to 1, a
    // playing row at 1 becomes 2. The current index needs no such step, as it is set to `to` next.
    follow (playingIndex);

    setCurrent (to);
    cued = false;
    notify (rowsChanged | currentChanged | playingChanged);
    return to;
}

SetList::Removal SetList::removeSelected()
{
    Removal removal;

    if (! juce::isPositiveAndBelow (currentIndex, rows.size()))
        return removal;

    const auto i = currentIndex;
    removal.index = i;
    removal.wasPlaying = (i == playingIndex);

    // Compared while the row still exists: after the removal, position `i` names another row or
    // none.
    if (draggedRow == rows.getUnchecked (i))
        draggedRow = nullptr;

    if (removal.wasPlaying)
        playingIndex = -1;
    else if (i < playingIndex)
        --playingIndex;

    // A cue always names the selected row: it goes with it.
    cued = false;
    rows.remove (i, true);
    // The next row has slid into `i`. Removing row 2 of 3 leaves 2 rows, so 1 becomes current;
    // removing the only row gives -1.
    setCurrent (i < rows.size() ? i : i - 1);
    notify (rowsChanged | currentChanged | playingChanged);
    return removal;
}

void SetList::keepOnly (int index)
{
    // Taken out of the owning array first, so that clearing it below does not delete the kept
    // record. An invalid index keeps nothing.
    std::unique_ptr<SongRecord> kept (juce::isPositiveAndBelow (index, rows.size()) ? rows.removeAndReturn (index) : nullptr);
    const auto keptPlaying = kept != nullptr && index == playingIndex;

    draggedRow = nullptr;
    cued = false;
    rows.clear (true);
    playingIndex = -1;
    currentIndex = -1;

    if (kept != nullptr)
    {
        rows.add (kept.release());
        playingIndex = keptPlaying ? 0 : -1;
        setCurrent (0);
    }

    notify (rowsChanged | currentChanged | playingChanged);
}

void SetList::setPlaying (int index)
{
    playingIndex = juce::isPositiveAndBelow (index, rows.size()) ? index : -1;
    auto changes = (int) playingChanged;

    // A cue implies a current row, so setting the playing index to -1 never matches here and the
    // cue survives.
    if (cued && playingIndex == currentIndex)
    {
        cued = false;
        changes |= currentChanged;
    }

    notify (changes);
}

void SetList::clearCue()
{
    if (! cued)
        return;

    cued = false;
    notify (currentChanged);
}

int SetList::getFollowingIndex() const
{
    if (rows.isEmpty())
        return -1;

    // A cue counts even when nothing is playing. A cue on the playing row itself is passed over,
    // so the order continues with the row after it.
    if (cued && currentIndex >= 0 && currentIndex != playingIndex)
        return currentIndex;

    if (playingIndex < 0)
        return -1;

    // In a list of 4, row 3 is followed by (3 + 1) % 4 = 0; a single row follows itself.
    return (playingIndex + 1) % rows.size();
}

void SetList::showPlaying (bool audible)
{
    if (playingShown == audible)
        return;

    playingShown = audible;
    notify (playingChanged);
}

void SetList::markUnreadable (int index, bool unreadable, bool empty)
{
    // OwnedArray's operator[] gives null for an index outside the list, so a stale index changes
    // nothing.
    auto* row = rows[index];

    if (row == nullptr)
        return;

    empty = unreadable && empty;

    if (row->unreadable == unreadable && row->empty == empty)
        return;

    row->unreadable = unreadable;
    row->empty = empty;
    notify (marksChanged);
}

void SetList::markCutShort (int index)
{
    auto* row = rows[index];

    if (row == nullptr || row->cutShort)
        return;

    row->cutShort = true;
    notify (marksChanged);
}

void SetList::setFoundLength (int index, double seconds, bool played)
{
    auto* row = rows[index];

    // Once a length found by playing is stored, lengths found by opening are ignored; another one
    // found by playing still replaces it.
    if (row == nullptr || seconds <= 0.0 || (! played && row->playedSeconds > 0.0))
        return;

    const auto whole = (int) std::llround (seconds);

    if (played)
        row->playedSeconds = seconds;

    // A played length is announced even when the rounded value is unchanged: 180.7 against a
    // stored 181 still updates playedSeconds.
    if (row->lengthSeconds == whole && ! played)
        return;

    row->lengthSeconds = whole;
    notify (marksChanged);
}

void SetList::setSettings (int index, const SongSettings& settings)
{
    auto* row = rows[index];

    if (row == nullptr || row->settings == settings)
        return;

    row->settings = settings;
    notify (marksChanged);
}

void SetList::setStemNote (int index, const juce::String& note)
{
    auto* row = rows[index];

    if (row == nullptr || row->stemNote == note)
        return;

    row->stemNote = note;
    notify (marksChanged);
}

void SetList::setLoudness (int index, const SongRecord::Loudness& loudness)
{
    if (auto* row = rows[index])
    {
        row->loudness = loudness;
        notify (marksChanged);
    }
}

// `whyNot` must come in empty: it is written only on a failure, and the result is read from it.
// Only the first broken rule is reported.
bool SetList::checkInvariants (juce::String& whyNot) const
{
    const auto inList = [this] (int i) { return i == -1 || juce::isPositiveAndBelow (i, rows.size()); };

    if (! inList (currentIndex) || ! inList (playingIndex))
        whyNot = "index outside the list: current " + juce::String (currentIndex) + ", playing " + juce::String (playingIndex);
    else if (rows.isEmpty() != (currentIndex < 0))
        whyNot = "current row " + juce::String (currentIndex) + " with " + juce::String (rows.size()) + " rows";
    else if (cued && currentIndex < 0)
        whyNot = "a cue without a current row";
    else if (draggedRow != nullptr && ! rows.contains (draggedRow))
        whyNot = "dragged row not in the list";

    return whyNot.isEmpty();
}

// Neither checks the range nor notifies; callers pass a valid row or -1 and send the change bits
// themselves.
void SetList::setCurrent (int index)
{
    currentIndex = index;
}

void SetList::notify (int changes)
{
    if (listener != nullptr)
        listener->setListChanged (changes);
}
