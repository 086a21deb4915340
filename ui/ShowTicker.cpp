#include "ui/ShowTicker.h"

ShowTicker::ShowTicker (Show& s, std::function<void()> onTick)
    : show (s),
      tick (std::move (onTick))
{
    show.addListener (this);

    // A view opened while a song plays moves from its first moment, not from the show's next change.
    if (isPlaying())
    {
        lastHeard = show.getHeardFrame();
        startTimer (tickMs);
    }
}

ShowTicker::~ShowTicker()
{
    show.removeListener (this);
}

bool ShowTicker::isPlaying() const noexcept
{
    const auto state = show.getState();
    return state == Playing || state == Starting;
}

void ShowTicker::showChanged (int)
{
    tick();
    lastHeard = show.getHeardFrame();

    if (! isTimerRunning())
        startTimer (tickMs);
}

void ShowTicker::timerCallback()
{
    const auto heard = show.getHeardFrame();

    if (! isPlaying() && heard == lastHeard)
    {
        stopTimer();
        return;
    }

    lastHeard = heard;
    tick();
}
