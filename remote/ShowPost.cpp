/*
 * Passes commands to the show's intake and other actions to the message thread, with a shared
 * count of those still waiting.
 */
#include "remote/ShowPost.h"

ShowPost::ShowPost (Show& show, CommandSource commandSource)
    : intake (show.getIntake())
    , source (commandSource)
    , target (&show)
{
}

bool ShowPost::command (TransportCommand command, juce::int64 nowMs, std::uint32_t what) const
{
    return intake.request (command, source, nowMs, {what, false}) == CommandIntake::Outcome::acted;
}

bool ShowPost::post (std::function<void (Show&)> action) const
{
    if (!admits())
        return false;

    // Adding before comparing keeps racing threads within the limit: with 8 waiting, the add
    // returns 8 and is undone.
    if (pending->fetch_add (1) >= maxPending)
    {
        --*pending;
        return false;
    }

    juce::MessageManager::callAsync (
        [weakShow = target, waiting = pending, action = std::move (action)]
        {
            --*waiting;

            if (auto* s = weakShow.get())
                action (*s);
        });
    return true;
}
