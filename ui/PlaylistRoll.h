#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the application's track list as 30 px rows in play order. Keeps no list of its own:
// the rows are the application's track items, adopted as children but not owned.
class PlaylistRoll : public juce::Component, public juce::DragAndDropTarget
{
public:
    PlaylistRoll();
    ~PlaylistRoll() override;

    void layoutTracks();
    void deleteSelectedTracks();

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& dragSourceDetails) override;
    void itemDragEnter (const SourceDetails& dragSourceDetails) override;
    void itemDragMove (const SourceDetails& dragSourceDetails) override;
    void itemDragExit (const SourceDetails& dragSourceDetails) override;
    void itemDropped (const SourceDetails& dragSourceDetails) override;
    bool shouldDrawDragImageWhenOver() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistRoll)
};
