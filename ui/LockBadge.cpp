/*
 * Draws two independent things: the badge, whose state is read from the show at each paint, and a
 * message line kept in refusal. Messages arrive through the show's listener calls and a one-shot
 * timer clears them.
 */
#include "ui/LockBadge.h"

LockBadge::LockBadge (Show& s)
    : show (s)
{
    setInterceptsMouseClicks (false, false);
    show.addListener (this);
}

LockBadge::~LockBadge()
{
    show.removeListener (this);
}

void LockBadge::paint (juce::Graphics& g)
{
    if (! show.isLocked() && refusal.isEmpty())
        return;

    auto area = getLocalBounds();
    const auto badge = area.removeFromRight (badgeWidth).reduced (2);
    g.setFont (juce::Font ((float) getHeight() * 0.6f, juce::Font::bold));

    if (show.isLocked())
    {
        g.setColour (juce::Colours::red);
        g.fillRoundedRectangle (badge.toFloat(), 6.0f);
        g.setColour (juce::Colours::white);
        g.drawText ("LOCKED", badge, juce::Justification::centred);
    }

    g.setColour (juce::Colours::yellow);
    g.drawFittedText (refusal, area.reduced (6, 0), juce::Justification::centredLeft, 1, 0.5f);
}

void LockBadge::showChanged (int changes)
{
    if ((changes & Show::settingsChanged) == 0)
        return;

    // Any settings change while unlocked drops the line early; the timer then fires on an empty
    // one.
    if (! show.isLocked())
        refusal.clear();

    repaint();
}

void LockBadge::showMessage (const juce::String& message)
{
    refusal = message;
    // Restarting the timer gives a message that replaces another its full time.
    startTimer (message == Show::lockedMessage ? refusalShownMs : wordShownMs);
    repaint();
}

void LockBadge::timerCallback()
{
    stopTimer();
    refusal.clear();
    repaint();
}
