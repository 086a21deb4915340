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

void PlaylistRoll::deleteSelectedTracks()
{
    auto* app = LumoraZEVApplication::getApp();

    if (app == nullptr)
        return;

    auto& tracks = app->tracks;

    for (int i = 0; i < tracks.size(); ++i)
    {
        if (! tracks.getUnchecked (i)->selected)
            continue;

        if (i == app->playingIndex)
            app->changeState (Stopping);

        if (app->draggedTrack == tracks.getUnchecked (i))
            app->draggedTrack = nullptr;

        tracks.remove (i, true);

        if (i < tracks.size())
        {
            tracks.getUnchecked (i)->selected = true;
            app->setCurrentIndex (i);
        }
        else if (i > 0)
        {
            tracks.getUnchecked (i - 1)->selected = true;
            app->setCurrentIndex (i - 1);
        }
        else
        {
            app->setCurrentIndex (-1);
        }

        layoutTracks();
    }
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

    if (app == nullptr || app->tracks.isEmpty())
        return;

    const auto x = dragSourceDetails.localPosition.x;
    const auto y = dragSourceDetails.localPosition.y;
    Trace::line ("item dropped" + juce::String (x) + ", " + juce::String (y));

    auto& tracks = app->tracks;
    const auto found = tracks.indexOf (app->draggedTrack);
    const auto from = found >= 0 ? found : 0;
    const auto to = juce::jmax (0, y / tracks.getFirst()->getHeight());

    auto* moved = tracks.removeAndReturn (from);
    tracks.insert (to, moved);
    app->setCurrentIndex (juce::jmin (to, tracks.size() - 1));
    layoutTracks();
}

bool PlaylistRoll::shouldDrawDragImageWhenOver()
{
    return true;
}
