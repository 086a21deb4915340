/*
 * Applies web settings and passes the show's news on to the server. A successful start registers
 * with the show and starts the timer; from then on a notice from the show pushes state and rows,
 * while a tick pushes the state alone. Stopping undoes all of this, and the destructor goes
 * through it too.
 */
#include "web/BandView.h"

#include "web/WebMessages.h"

BandView::BandView (Show& s)
    : show (s)
    , server (s)
{
}

BandView::~BandView()
{
    stop();
}

bool BandView::apply (const WebSettings& wanted)
{
    // The last condition lets the same settings be applied again to retry a start that failed.
    const auto moved = wanted.enabled != settings.enabled || wanted.address != settings.address ||
                       wanted.port != settings.port || (wanted.enabled && !server.isRunning());
    const auto changed = wanted != settings;
    settings = wanted;
    // Set outside the restart below, so a new PIN alone leaves the server running.
    server.setPinHash (settings.pinHash);

    if (moved)
    {
        stop();

        if (settings.enabled && server.start (settings.address, settings.port))
        {
            show.addListener (this);
            // Emptied so that pushRows publishes to the newly started server even when the rows
            // are unchanged.
            lastRows.clear();
            pushRows();
            pushState();
            startTimer (pushIntervalMs);
        }
    }

    if (changed && keep)
        keep (settings);

    if (onChange)
        onChange();

    return !failed();
}

void BandView::stop()
{
    stopTimer();
    show.removeListener (this);
    server.stop();
}

juce::String BandView::getAddress() const
{
    return server.isRunning() ? "http://" + settings.address + ":" + juce::String (server.getPort()) + "/"
                              : juce::String();
}

juce::String BandView::getStatus() const
{
    if (server.isRunning())
        return "Band view on at " + getAddress();

    if (settings.enabled)
        return "Band view off: " + server.getError();

    return "Band view off";
}

void BandView::showChanged (int)
{
    pushRows();
    pushState();
}

void BandView::timerCallback()
{
    if (show.getState() == Playing || show.getState() == Starting || show.getState() == Switching)
        pushState();
}

void BandView::pushState()
{
    server.publishState (WebMessages::state (show));
}

// The rows go out only when what they say changed: a change of the state alone leaves them.
void BandView::pushRows()
{
    auto rows = WebMessages::rows (show);

    if (rows == lastRows)
        return;

    lastRows = rows;
    server.publishRows (rows);
}
