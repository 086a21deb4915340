/*
 * Draws the heard share of a song as a filled bar and turns presses and drags into seeks. Both the
 * fill and the seek clamp to the bar's ends.
 */
#include "ui/SongProgressBar.h"

SongProgressBar::SongProgressBar (Show& s) : show (s)
{
    // It fills every pixel it has: a repaint of the bar never repaints the view behind it.
    setOpaque (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int SongProgressBar::fillEnd (float f) const noexcept
{
    return juce::roundToInt (juce::jlimit (0.0f, 1.0f, f) * (float) getWidth());
}

void SongProgressBar::setFraction (float newFraction)
{
    const auto before = fillEnd (fraction), after = fillEnd (newFraction);
    fraction = newFraction;

    // One pixel is added on each side of the changed strip: at 200 px wide, going from 0.25 to 0.3
    // moves the end from 50 to 60 and repaints 12 px from x = 49.
    if (before != after)
        repaint (juce::jmin (before, after) - 1, 0, std::abs (after - before) + 2, getHeight());
}

juce::int64 SongProgressBar::frameAt (int x) const
{
    // The minimum of 1 avoids dividing by zero while the bar has no width.
    const auto share = juce::jlimit (0.0, 1.0, (double) x / (double) juce::jmax (1, getWidth()));
    return (juce::int64) std::llround (share * (double) show.getSongFrames());
}

void SongProgressBar::paint (juce::Graphics& g)
{
    const auto end = fillEnd (fraction);
    g.setColour (juce::Colour (trackColour));
    g.fillRect (getLocalBounds().withTrimmedLeft (end));
    g.setColour (juce::Colour (fillColour));
    g.fillRect (getLocalBounds().withWidth (end));
}

void SongProgressBar::mouseDown (const juce::MouseEvent& event)
{
    seekTo (event.x);
}

void SongProgressBar::mouseDrag (const juce::MouseEvent& event)
{
    seekTo (event.x);
}

void SongProgressBar::seekTo (int x)
{
    // The fill jumps at once, but only when the show accepts the seek.
    if (show.seek (frameAt (x)))
        setFraction ((float) juce::jlimit (0.0, 1.0, (double) x / (double) juce::jmax (1, getWidth())));
}
