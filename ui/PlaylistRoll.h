#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"
#include "ui/TrackItem.h"

// Shows the show's set list as 30 px rows in play order: one row component per record, made,
// moved and let go as the show's rows change, with the marks the show reports. A click cues the
// row, a drag onto another row moves it there; the show decides what follows. Message thread only.
class PlaylistRoll : public juce::Component,
                     public juce::DragAndDropTarget,
                     private Show::Listener
{
public:
    explicit PlaylistRoll (Show& show);
    ~PlaylistRoll() override;

    // Makes the rows match the show's and lays them out from the top, one under the other.
    void layoutTracks();
    void deleteSelectedTracks();

    // The row component at `index` of the set list as last laid out; null outside it.
    TrackItem* getItem (int index) const noexcept { return items[index]; }
    const juce::OwnedArray<TrackItem>& getItems() const noexcept { return items; }

    // A right click on a row asks for the set list's menu, for the row at that index.
    std::function<void (int row)> onMenu;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& dragSourceDetails) override;
    void itemDragEnter (const SourceDetails& dragSourceDetails) override;
    void itemDragMove (const SourceDetails& dragSourceDetails) override;
    void itemDragExit (const SourceDetails& dragSourceDetails) override;
    void itemDropped (const SourceDetails& dragSourceDetails) override;
    bool shouldDrawDragImageWhenOver() override;

private:
    // The row's note: its `after` and its level state.
    static juce::String noteFor (const Show& show, const SongRecord& record);

    void showChanged (int changes) override;
    void matchRows();
    void showMarks();
    std::unique_ptr<TrackItem> makeItem (const SongRecord& record);

    Show& show;
    juce::OwnedArray<TrackItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistRoll)
};
