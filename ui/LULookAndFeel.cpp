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
