#pragma once

#include <functional>

#include <juce_events/juce_events.h>

#include "show/Show.h"

// Carries what a remote source's own thread (the OSC socket's, the desktop bus's) asks of the
// show to the message thread. Transport commands pass the gate every source shares first, on
// the source's thread, at the time the command arrived there. What arrives once the show has
// gone does nothing. Made on the message thread; `command` and `post` from any thread.
class ShowPost
{
public:
    explicit ShowPost (Show& show);

    // True, and the command is on its way, when it passed the gate at `nowMs`.
    bool command (TransportCommand command, juce::int64 nowMs) const;
    void post (std::function<void (Show&)> action) const;

private:
    CommandGate& gate;
    // Made on the message thread: other threads only copy it.
    juce::WeakReference<Show> target;
};
