#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_events/juce_events.h>

#include "show/Show.h"

// Carries what a remote source's own thread (the OSC socket's, the desktop bus's) asks of the
// show to the message thread. Transport commands go through the show's command intake, on the
// source's thread, at the time the command arrived there. Other work waits there too, bounded:
// none while the source floods the intake, and at most `maxPending` posts at a time, so a flood
// never keeps another source's command waiting behind it. What arrives once the show has gone
// does nothing. Made on the message thread; `command` and `post` from any thread.
class ShowPost
{
public:
    ShowPost (Show& show, CommandSource source);

    // True, and the command is on its way, when the intake took it at `nowMs`. `what` names the
    // press (its sender and address) for the intake's repeat rule.
    bool command (TransportCommand command, juce::int64 nowMs, std::uint32_t what = 0) const;
    // False when the action was refused (the source floods, or too much of it waits).
    bool post (std::function<void (Show&)> action) const;
    // Whether other work of the source may go to the message thread now (it counts toward the
    // source's flood): not while the source floods or the show closes.
    bool admits() const { return intake.admits (source, intake.now()); }

    // The intake's clock.
    juce::int64 now() const { return intake.now(); }

    static constexpr int maxPending = 8;

private:
    CommandIntake& intake;
    const CommandSource source;
    // Shared with the posts in flight, which may outlive this.
    std::shared_ptr<std::atomic<int>> pending = std::make_shared<std::atomic<int>> (0);
    // Made on the message thread: other threads only copy it.
    juce::WeakReference<Show> target;
};
