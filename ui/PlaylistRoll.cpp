#include "ui/PlaylistRoll.h"

#include "app/LumoraZEVApplication.h"
#include "app/Trace.h"

PlaylistRoll::PlaylistRoll() = default;

PlaylistRoll::~PlaylistRoll()
{
    // The rows belong to the application's list: detach them, never delete them.
    removeAllChildren();
}

void PlaylistRoll::layoutTracks()
{
    auto* app = LumoraZEVApplication::getApp();

    if (app == nullptr)
        return;

    auto& tracks = app->tracks;
    int total = 0;

    for (int i = 0; i < tracks.size(); ++i)
    {
        auto* row = tracks.getUnchecked (i);
        const auto h = row->getHeight();
        row->setBounds (0, h * i, getWidth(), h);
        row->evenRow = (i % 2 == 0);
        Trace::line ("Key: " + row->getKey());
        addAndMakeVisible (row);
        row->resized();
        total += h;
    }

    setSize (getWidth(), total);
}

// The set list deletes the selected row and keeps its indices right; deleting the playing song
// stops the show.
void PlaylistRoll::deleteSelectedTracks()
{
    auto* app = LumoraZEVApplication::getApp();

    if (app == nullptr)
        return;

    const auto removal = app->setList.removeSelected();

    if (removal.index < 0)
        return;

    if (removal.wasPlaying)
        app->changeState (Stopping);

    layoutTracks();
}

void PlaylistRoll::paint (juce::Graphics&)
{
}

void PlaylistRoll::resized()
{
    Trace::line (std::string ("PlaylistRoll resized()"));
    layoutTracks();
}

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

void PlaylistRoll::itemDropped (const SourceDetails& dragSourceDetails)
{
    auto* app = LumoraZEVApplication::getApp();

    if (app == nullptr)
        return;

    const auto x = dragSourceDetails.localPosition.x;
    const auto y = dragSourceDetails.localPosition.y;
    Trace::line ("item dropped" + juce::String (x) + ", " + juce::String (y));

    // A dragged row deleted during the drag leaves nothing to move.
    if (app->tracks.isEmpty() || app->setList.dropDragged (y / app->tracks.getFirst()->getHeight()) < 0)
        return;

    layoutTracks();
}

bool PlaylistRoll::shouldDrawDragImageWhenOver()
{
    return true;
}
