#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"

// The strip over the set list that says the show is locked: a "LOCKED" badge while it is, and
// for a few seconds after the lock refused something, the line "The show is locked". Every other
// word of the show (a file that is neither a song nor a set list, a list that could not be read)
// shows there too for a while: on stage nothing may hold the mouse or the keys as a message box
// would. It draws nothing while the show is unlocked and silent, and takes no clicks.
// Message thread.
class LockBadge : public juce::Component,
                  private Show::Listener,
                  private juce::Timer
{
public:
    explicit LockBadge (Show& show);
    ~LockBadge() override;

    void paint (juce::Graphics& g) override;

    bool showsRefusal() const noexcept { return refusal == Show::lockedMessage; }
    // The line the strip shows now (empty when none).
    const juce::String& getShownLine() const noexcept { return refusal; }

    static constexpr int refusalShownMs = 4000;
    static constexpr int wordShownMs = 10000;
    static constexpr int badgeWidth = 90;

private:
    void showChanged (int changes) override;
    void showMessage (const juce::String& message) override;
    void timerCallback() override;

    Show& show;
    juce::String refusal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockBadge)
};
