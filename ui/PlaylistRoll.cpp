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

        // Only the playing song's own deletion stops the show; the index then names no track.
        if (i == app->playingIndex)
        {
            app->changeState (Stopping);
            app->playingIndex = -1;
        }
        else if (i < app->playingIndex)
        {
            --app->playingIndex;
        }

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

    if (app == nullptr)
        return;

    const auto x = dragSourceDetails.localPosition.x;
    const auto y = dragSourceDetails.localPosition.y;
    Trace::line ("item dropped" + juce::String (x) + ", " + juce::String (y));

    auto& tracks = app->tracks;
    const auto from = tracks.indexOf (app->draggedTrack);

    // The dragged row was deleted during the drag: there is nothing to move.
    if (from < 0)
        return;

    const auto to = juce::jlimit (0, tracks.size() - 1, y / tracks.getFirst()->getHeight());

    tracks.move (from, to);

    // The playing song keeps its index attached to it, wherever the move shifts it.
    auto& playing = app->playingIndex;

    if (playing == from)
        playing = to;
    else if (from < playing && playing <= to)
        --playing;
    else if (to <= playing && playing < from)
        ++playing;

    app->setCurrentIndex (to);
    layoutTracks();
}

bool PlaylistRoll::shouldDrawDragImageWhenOver()
{
    return true;
}
