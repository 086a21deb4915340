/*
 * Reduces the show's detailed state to what a remote displays, folding passing states into the
 * nearest of three.
 */
#include "remote/RemoteView.h"

RemoteView::Status RemoteView::status (const Show& show) noexcept
{
    switch (show.getState())
    {
        case Playing:
        case Starting:
        case Switching:
            return playing;
        case Paused:
        case Pausing:
            return paused;
        case Stopped:
        case Stopping:
        case Cueing:
            break;
    }

    return stopped;
}

int RemoteView::shownRow (const Show& show) noexcept
{
    const auto rows = show.tracks.size();

    // With playingIndex 4 and currentIndex 5 in ten rows, this gives 4 until Stopped, then 5.
    if (show.getState() != Stopped && juce::isPositiveAndBelow (show.playingIndex, rows))
        return show.playingIndex;

    return juce::isPositiveAndBelow (show.currentIndex, rows) ? show.currentIndex : -1;
}
