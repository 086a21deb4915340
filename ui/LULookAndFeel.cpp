/*
 * Puts a fixed palette over the stock dark scheme and paints text buttons in two passes,
 * background first and label second. Both passes take the label colour from one helper, so the
 * outline and the text of a button that is off match. The state that shows comes from the button
 * itself (toggled, enabled, keyboard focus), while the highlighted and pressed flags are ignored.
 */
#include "ui/LULookAndFeel.h"

LULookAndFeel::LULookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xFF000000));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF555555));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF000080));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF000080));
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF000080));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFF000080));
    setColour (juce::Label::backgroundColourId, juce::Colour (0xFF000080));
    setColour (juce::Label::textColourId, juce::Colour (0xFFFFFFFF));
}

namespace
{
// Passing false stops the search at the button and its look and feel, so a colour set on a parent
// component doesn't leak in.
juce::Colour textColourOf (juce::Button& button)
{
    return button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                      : juce::TextButton::textColourOffId,
                              false);
}
} // namespace

void LULookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool, bool)
{
    const auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);

    // Inset by half a pixel plus half the outline's thickness, so the stroke stays inside.
    constexpr float thickness = 1.9f;
    // This gives 1.45: a 130 by 40 button gets an outline of 127.1 by 37.1. The corner size of 19
    // is more than half that height, so the ends become full half circles.
    constexpr float inset = 0.5f + thickness * 0.5f;
    juce::Path outline;
    outline.addRoundedRectangle (inset, inset,
                                 (float) button.getWidth() - 2.0f * inset, (float) button.getHeight() - 2.0f * inset,
                                 19.0f, 19.0f, true, true, true, true);

    const auto textColour = textColourOf (button);

    g.setColour (baseColour);
    g.fillPath (outline);

    // A button that is toggled on is filled without an outline.
    if (! button.getToggleState())
    {
        g.setColour (textColour);
        g.strokePath (outline, juce::PathStrokeType (thickness));
    }
}

void LULookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (textColourOf (button).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // Half the shorter side sets the indent, up to the limit of fontHeight: a 130 by 40 button
    // gets 2 + 20 / 2 = 12, or 2 + 20 / 4 = 7 on a side joined to a neighbour.
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // A very narrow button can have indents wider than itself, and then no text is drawn.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}
