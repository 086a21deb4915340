/*
 * Keeps three time texts and the progress bar in step with the show: refresh(), run by the ticker
 * and once by the constructor, compares new texts with the stored ones and invalidates those that
 * differ, and paint() draws the stored ones.
 */
#include "ui/TimeReadout.h"

#include "ui/TimeText.h"

TimeReadout::TimeReadout (Show& s)
    : bar (s),
      show (s),
      ticker (s, [this] { refresh(); })
{
    setSize (width, height);
    addAndMakeVisible (bar);
    refresh();
}

void TimeReadout::resized()
{
    // The texts have fixed widths and the bar takes the rest: of 500 pixels, 276 remain, less 6 at
    // each side, so the bar is 264 wide and 8 high.
    auto area = getLocalBounds();
    areas[elapsed] = area.removeFromLeft (52);
    areas[setLeft] = area.removeFromRight (112);
    areas[remaining] = area.removeFromRight (60);
    bar.setBounds (area.reduced (6, 0).withSizeKeepingCentre (area.getWidth() - 12, 8));
}

void TimeReadout::refresh()
{
    const auto reading = TimeText::read (show);
    // Must stay in the order of Field, because the index also picks the stored text and its
    // rectangle.
    const std::array<juce::String, numFields> now {
        reading.hasSong ? TimeText::clock (reading.elapsed) : "-:--",
        reading.hasSong ? "-" + TimeText::countdown (reading.remaining, false) : "-:--",
        "set " + TimeText::countdown (reading.setSeconds, false),
    };

    for (size_t i = 0; i < now.size(); ++i)
    {
        if (now[i] != texts[i])
        {
            texts[i] = now[i];
            repaint (areas[i]);
        }
    }

    bar.setFraction (reading.fraction);
}

void TimeReadout::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (fontHeight));
    g.setColour (juce::Colours::white);
    g.drawText (texts[elapsed], areas[elapsed], juce::Justification::centredLeft, false);
    g.drawText (texts[remaining], areas[remaining], juce::Justification::centredRight, false);
    g.setColour (juce::Colour (0xFFB0C4DE));
    g.drawText (texts[setLeft], areas[setLeft], juce::Justification::centredRight, false);
}
