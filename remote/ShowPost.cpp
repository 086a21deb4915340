/*
 * Gates commands on the calling thread and runs actions on the message thread.
 */
#include "remote/ShowPost.h"

ShowPost::ShowPost (Show& show)
    : gate (show.getGate()),
      target (&show)
{
}

bool ShowPost::command (TransportCommand command, juce::int64 nowMs) const
{
    if (! gate.pass (nowMs))
        return false;

    post ([command] (Show& s) { s.passedGate (command); });
    return true;
}

void ShowPost::post (std::function<void (Show&)> action) const
{
    // The queued call owns the action and a weak reference, so it needs nothing of this object.
    juce::MessageManager::callAsync ([weakShow = target, action = std::move (action)] {
        if (auto* s = weakShow.get())
            action (*s);
    });
}
