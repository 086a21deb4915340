#pragma once

#include "show/Show.h"

// What a remote surface shows of the show: whether it plays, is paused or stopped, and which
// song it names. Message thread.
class RemoteView
{
public:
    enum Status
    {
        playing,
        paused,
        stopped
    };

    static Status status (const Show& show) noexcept;

    // The shown song's row: the song that plays; with none, the row play would start; -1 for none.
    static int shownRow (const Show& show) noexcept;
};
