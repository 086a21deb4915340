/*
 * Keeps one row component per record of the show's track list and sends what is done on the rows
 * back to the show. A reported change either lays everything out again or only refreshes the
 * marks. A layout runs in a fixed order: rows are matched to records by id, then marks are
 * refreshed, then rows are placed. The matching has to come first because the marks pair rows and
 * records by index.
 */
#include "ui/PlaylistRoll.h"

#include "model/SettingsLine.h"

#include <unordered_map>

#include "base/Trace.h"

PlaylistRoll::PlaylistRoll (Show& s) : show (s)
{
    // Registered for the roll's whole life, so the show must outlive the roll: the destructor
    // calls it once more.
    show.addListener (this);
}

PlaylistRoll::~PlaylistRoll()
{
    show.removeListener (this);
}

// A layout refreshes the marks as well, so a report carrying both kinds of change needs only the
// first branch.
void PlaylistRoll::showChanged (int changes)
{
    if ((changes & (Show::rowsChanged | Show::currentChanged)) != 0)
        layoutTracks();
    else if ((changes & (Show::playingChanged | Show::marksChanged | Show::stateChanged)) != 0)
        showMarks();
}

// The callbacks hold the record's id, not its index, because a row keeps its component when it
// moves. The index is looked up at the moment of the click, drag or menu, and a click on a row
// whose record is gone does nothing.
std::unique_ptr<TrackItem> PlaylistRoll::makeItem (const SongRecord& record)
{
    auto item = std::make_unique<TrackItem> (record);
    auto* raw = item.get();
    const auto id = record.id;

    raw->onClick = [this, id] {
        const auto index = show.getSetList().indexOfId (id);

        if (index >= 0)
            show.trackClicked (show.tracks.getUnchecked (index));
    };

    raw->onDragStarted = [this, id] {
        const auto index = show.getSetList().indexOfId (id);
        show.beginDrag (index >= 0 ? show.tracks.getUnchecked (index) : nullptr);
    };

    raw->onMenu = [this, id] {
        if (onMenu)
            onMenu (show.getSetList().indexOfId (id));
    };

    return item;
}

// Rows keep their component while their record lives, wherever it moves; new records get one.
void PlaylistRoll::matchRows()
{
    const auto& records = show.tracks;
    std::unordered_map<juce::int64, TrackItem*> existing;
    existing.reserve ((size_t) items.size());

    // Ids are taken to be unique: the map holds one row per id.
    for (auto* item : items)
        existing.emplace (item->recordId, item);

    juce::OwnedArray<TrackItem> matched;
    matched.ensureStorageAllocated (records.size());

    for (auto* record : records)
    {
        if (auto found = existing.find (record->id); found != existing.end())
        {
            matched.add (found->second);
            // Taking the row out of the map marks it as claimed; whatever stays in the map is
            // deleted below.
            existing.erase (found);
        }
        else
        {
            // Placed before it is shown: moving a shown row repaints where it was and where it goes.
            auto item = makeItem (*record);
            // The count so far is the new row's index: with two rows matched, the next goes to y =
            // 60 at 30 px a row and gets the even shade.
            item->setBounds (0, matched.size() * TrackItem::rowHeight, getWidth(), TrackItem::rowHeight);
            item->evenRow = matched.size() % 2 == 0;
            addAndMakeVisible (*item);
            matched.add (item.release());
        }
    }

    // What is left showed records that are gone.
    for (auto& gone : existing)
        delete gone.second;

    // Cleared without deleting: the kept rows now belong to the new array and the others are
    // already gone. After the swap the local array is empty and destroys nothing.
    items.clear (false);
    items.swapWith (matched);
}

// Compares each row with what it already shows and repaints only those that differ. A row with no
// record at its index keeps its key text and drops its note and record flags.
void PlaylistRoll::showMarks()
{
    const auto& list = show.getSetList();

    for (int i = 0; i < items.size(); ++i)
    {
        auto* item = items.getUnchecked (i);
        const auto* record = show.tracks[i];
        const auto selected = list.isSelected (i);
        const auto playing = list.isPlayingShown() && i == list.getPlayingIndex();
        const auto unreadable = record != nullptr && record->unreadable;
        const auto empty = record != nullptr && record->empty;
        const auto cutShort = record != nullptr && record->cutShort;
        const auto note = record != nullptr ? noteFor (show, *record) : juce::String();
        const auto keyShown = record != nullptr
                                  ? TrackItem::keyShownFor (record->key, record->settings.transposeSemitones)
                                  : item->keyShown;

        if (item->selected != selected || item->playing != playing || item->unreadable != unreadable ||
            item->empty != empty || item->cutShort != cutShort || item->note != note || item->keyShown != keyShown)
        {
            item->keyShown = keyShown;
            item->note = note;
            item->selected = selected;
            item->playing = playing;
            item->unreadable = unreadable;
            item->empty = empty;
            item->cutShort = cutShort;
            item->repaint();
        }
    }
}

// Joins the parts that apply in a fixed order: transposition, what follows the song, levelling,
// stem note. A song that stops the set, with levelling on and no loudness yet, reads "stop after |
// not measured yet". A new kind of note must also be added to the early return's test, or plain
// rows would never show it.
juce::String PlaylistRoll::noteFor (const Show& show, const SongRecord& record)
{
    // Most rows of most sets: nothing to say, and nothing made for it on every repaint of a long list.
    if (record.settings.after == SongSettings::After::next && ! show.getLevelling().on && record.stemNote.isEmpty()
        && record.settings.transposeSemitones == 0)
        return {};

    juce::StringArray notes;
    const auto transposition = Transpositions::words (show.transpositionOf (record));

    if (transposition.isNotEmpty() && !record.unreadable)
        notes.add (transposition);

    if (record.settings.after == SongSettings::After::stop)
        notes.add ("stop after");
    else if (record.settings.after == SongSettings::After::wait)
        notes.add ("wait " + SettingsLine::formatNumber (record.settings.waitSeconds) + " s");

    if (show.getLevelling().on && ! record.unreadable)
    {
        if (! record.loudness)
            notes.add ("not measured yet");
        else if (show.isLevelCapped (record))
            notes.add ("too quiet to level");
    }

    if (record.stemNote.isNotEmpty())
        notes.add (record.stemNote);

    return notes.joinIntoString (" | ");
}

void PlaylistRoll::layoutTracks()
{
    matchRows();
    showMarks();
    int total = 0;

    // Rows that keep their place and shade are left alone: a long list grows batch by batch while
    // it loads, and repainting every row each time would hold the message thread up.
    for (int i = 0; i < items.size(); ++i)
    {
        auto* row = items.getUnchecked (i);
        const auto h = row->getHeight();
        row->setBounds (0, h * i, getWidth(), h);
        Trace::line ("Key: " + row->getKey());

        if (row->evenRow != (i % 2 == 0))
        {
            row->evenRow = (i % 2 == 0);
            row->repaint();
        }

        total += h;
    }

    // A changed size calls resized() and so this method again; the second pass arrives at the same
    // total, which leaves the size alone and ends the recursion.
    setSize (getWidth(), total);
}

void PlaylistRoll::deleteSelectedTracks()
{
    show.deleteSelectedTracks();
}

void PlaylistRoll::paint (juce::Graphics&)
{
}

void PlaylistRoll::resized()
{
    Trace::line (std::string ("PlaylistRoll resized()"));
    layoutTracks();
}

// Any source will do, since the drop does not look at it: the show was told which track is moving
// when the drag began.
bool PlaylistRoll::isInterestedInDragSource (const SourceDetails&)
{
    return true;
}

void PlaylistRoll::itemDragEnter (const SourceDetails&)
{
}

void PlaylistRoll::itemDragMove (const SourceDetails&)
{
}

void PlaylistRoll::itemDragExit (const SourceDetails&)
{
}

// The drop supplies only the target row, from the position within the roll: y = 95 at 30 px a row
// is row 3.
void PlaylistRoll::itemDropped (const SourceDetails& dragSourceDetails)
{
    const auto x = dragSourceDetails.localPosition.x;
    const auto y = dragSourceDetails.localPosition.y;
    Trace::line ("item dropped" + juce::String (x) + ", " + juce::String (y));

    // A dragged row deleted during the drag leaves nothing to move.
    if (! show.tracks.isEmpty())
        show.dropDragged (y / TrackItem::rowHeight);
}

bool PlaylistRoll::shouldDrawDragImageWhenOver()
{
    return true;
}
