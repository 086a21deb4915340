#include "model/SetList.h"

SetList::SetList() = default;

SetList::~SetList()
{
    draggedRow = nullptr;
    // The last rows first, as the design's owning list lets them go.
    while (! rows.isEmpty())
        rows.removeLast();
}

TrackItem* SetList::append (std::unique_ptr<TrackItem> row)
{
    return insert (rows.size(), std::move (row));
}

TrackItem* SetList::insert (int index, std::unique_ptr<TrackItem> row)
{
    jassert (row != nullptr);
    index = juce::jlimit (0, rows.size(), index);
    auto* added = rows.insert (index, row.release());

    const auto shift = [index] (int& i) { if (i >= index) ++i; };
    shift (currentIndex);
    shift (playingIndex);

    if (rows.size() == 1)
        setCurrent (0);

    notify();
    return added;
}

void SetList::click (TrackItem* row)
{
    const auto index = rows.indexOf (row);

    if (index < 0)
        return;

    setCurrent (index);
    cued = true;
    notify();
}

void SetList::select (int index)
{
    setCurrent (juce::isPositiveAndBelow (index, rows.size()) ? index : -1);
    cued = false;
    notify();
}

void SetList::step (int delta)
{
    if (rows.isEmpty())
        return;

    select (juce::jlimit (0, rows.size() - 1, (currentIndex < 0 ? 0 : currentIndex + delta)));
}

void SetList::beginDrag (TrackItem* row)
{
    draggedRow = rows.contains (row) ? row : nullptr;
}

int SetList::dropDragged (int index)
{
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
    follow (playingIndex);

    setCurrent (to);
    cued = false;
    notify();
    return to;
}

SetList::Removal SetList::removeSelected()
{
    Removal removal;

    for (int i = 0; i < rows.size(); ++i)
    {
        if (! rows.getUnchecked (i)->selected)
            continue;

        removal.index = i;
        removal.wasPlaying = (i == playingIndex);

        if (draggedRow == rows.getUnchecked (i))
            draggedRow = nullptr;

        if (removal.wasPlaying)
            playingIndex = -1;
        else if (i < playingIndex)
            --playingIndex;

        // A cue always names the selected row: it goes with it.
        cued = false;
        rows.remove (i, true);
        setCurrent (i < rows.size() ? i : i - 1);
        notify();
        break;
    }

    return removal;
}

void SetList::keepOnly (int index)
{
    std::unique_ptr<TrackItem> kept (juce::isPositiveAndBelow (index, rows.size()) ? rows.removeAndReturn (index) : nullptr);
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

    notify();
}

void SetList::setPlaying (int index)
{
    playingIndex = juce::isPositiveAndBelow (index, rows.size()) ? index : -1;

    if (playingIndex == currentIndex)
        cued = false;

    notify();
}

void SetList::clearCue()
{
    if (! cued)
        return;

    cued = false;
    notify();
}

int SetList::getFollowingIndex() const
{
    if (rows.isEmpty())
        return -1;

    if (cued && currentIndex >= 0 && currentIndex != playingIndex)
        return currentIndex;

    if (playingIndex < 0)
        return -1;

    return (playingIndex + 1) % rows.size();
}

void SetList::showPlaying (bool audible)
{
    for (int i = 0; i < rows.size(); ++i)
    {
        auto* row = rows.getUnchecked (i);
        const auto marked = audible && i == playingIndex;

        if (row->playing != marked)
        {
            row->playing = marked;
            row->repaint();
        }
    }
}

void SetList::markUnreadable (int index, bool unreadable)
{
    if (auto* row = rows[index]; row != nullptr && row->unreadable != unreadable)
    {
        row->unreadable = unreadable;
        row->repaint();
    }
}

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
    else
    {
        for (int i = 0; i < rows.size(); ++i)
            if (rows.getUnchecked (i)->selected != (i == currentIndex))
                whyNot = "row " + juce::String (i) + (rows.getUnchecked (i)->selected ? " selected" : " not selected")
                         + " with current row " + juce::String (currentIndex);
    }

    return whyNot.isEmpty();
}

void SetList::setCurrent (int index)
{
    currentIndex = index;

    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->selected = (i == index);
}

void SetList::notify()
{
    if (listener != nullptr)
        listener->setListChanged();
}
