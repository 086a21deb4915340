/*
 * Folds the show's states into three by where each transition leads: Starting already reads as
 * playing, Pausing as paused and Stopping as stopped.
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
    return show.getShownIndex();
}
