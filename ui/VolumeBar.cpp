/*
 * Turns pointer positions into a gain and a button click into the link setting, and draws both
 * back. The level, a y in the bar, is the one value behind drawing and gain: a press or drag
 * stores it, repaints and hands the show the gain it stands for. In the other direction the show's
 * notices come in on showChanged, which turns the gain back into a level and swaps the link images
 * when they differ.
 */
#include "ui/VolumeBar.h"

#include "BinaryData.h"
#include "ui/EmbeddedImage.h"

VolumeBar::VolumeBar (Show& s) : show (s)
{
    linkOn = show.isLinkEnabled();
    // Made by the build for the link button's box.
    linkOnImage = EmbeddedImage::load (BinaryData::link_on_small_png, BinaryData::link_on_small_pngSize);
    linkOffImage = EmbeddedImage::load (BinaryData::link_off_small_png, BinaryData::link_off_small_pngSize);

    linkButton = std::make_unique<juce::ImageButton> ("LinkButton");
    updateLinkButtonImages();
    linkButton->addListener (this);
    linkButton->setWantsKeyboardFocus (false);
    addAndMakeVisible (*linkButton);
    // Registered last, because showChanged can reach updateLinkButtonImages, which needs the
    // button and both images to exist.
    show.addListener (this);
}

VolumeBar::~VolumeBar()
{
    show.removeListener (this);
    linkButton->removeListener (this);
}

void VolumeBar::showChanged (int changes)
{
    if ((changes & Show::settingsChanged) == 0)
        return;

    // Gains are compared, not levels: a level of 95, just above the top line, already clamps to
    // gain 1 and stays put while the show's gain is 1.
    if (gainForLevel (level) != show.getGain())
    {
        level = levelForGain (show.getGain());
        repaint();
    }

    if (linkOn != show.isLinkEnabled())
    {
        linkOn = show.isLinkEnabled();
        updateLinkButtonImages();
    }
}

bool VolumeBar::isInLevelArea (juce::Point<float> position) const
{
    // The area begins 10 above the top line, where the gain clamps to 1, and ends at y = 661,
    // where it is exactly 0.
    return position.x >= lineStartX && position.x <= lineEndX
           && position.y >= topY - 10.0f && position.y <= topY + (float) segmentCount * lineSpacing;
}

float VolumeBar::gainForLevel (float y) const
{
    // The scale is 33 * 17 = 561 high from topY: y = 100 gives 1, y = 380.5 gives 0.5 and y = 661
    // gives 0.
    const auto gain = 1.0f - (y - topY) * (1.0f / ((float) segmentCount * lineSpacing));
    return juce::jlimit (minimumGain, maximumGain, gain);
}

float VolumeBar::levelForGain (float gain) const
{
    return topY + (1.0f - juce::jlimit (minimumGain, maximumGain, gain)) * ((float) segmentCount * lineSpacing);
}

void VolumeBar::mouseMove (const juce::MouseEvent&)
{
}

// The gain follows the lit lines at every change of the level, so what is shown is what is heard
// wherever the button goes up.
void VolumeBar::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getPosition().toFloat();

    if (! isInLevelArea (position))
        return;

    pressed = true;
    setLevel (position.y);
}

void VolumeBar::mouseDrag (const juce::MouseEvent& event)
{
    const auto position = event.getPosition().toFloat();

    if (! isInLevelArea (position) || ! pressed)
        return;

    setLevel (position.y);
}

void VolumeBar::mouseUp (const juce::MouseEvent& event)
{
    if (isInLevelArea (event.getPosition().toFloat()))
        pressed = false;
}

void VolumeBar::setLevel (float y)
{
    level = y;
    repaint();

    show.setGain (gainForLevel (level));
}

// Swallowed on purpose: the wheel does not change the volume, nor reach the window.
void VolumeBar::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
}

void VolumeBar::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawText ("VOLUME", 10, 50, 80, 20, juce::Justification::centred, true);

    auto endX = lineEndX;

    for (int i = 0; i < segmentCount; ++i)
    {
        const auto y = topY + (float) i * lineSpacing;
        // At level 380.5 the line at 372 stays white and the one at 389 is the first lit; at 661
        // none is, as the last line lies at 644.
        g.setColour (y >= level ? juce::Colours::deepskyblue : juce::Colours::white);
        g.drawLine (lineStartX, y, endX, y, lineThickness);
        endX -= lineTaper;
    }
}

void VolumeBar::resized()
{
    if (linkButton != nullptr)
        linkButton->setBounds (0, getHeight() - 110, linkButtonSize, linkButtonSize);
}

void VolumeBar::buttonClicked (juce::Button* button)
{
    if (button != linkButton.get())
        return;

    linkOn = ! linkOn;
    updateLinkButtonImages();
    show.setLink (linkOn);
}

void VolumeBar::updateLinkButtonImages()
{
    const auto& image = linkOn ? linkOnImage : linkOffImage;
    // The first false keeps the bounds set in resized. The closing 0.5 is the alpha threshold for
    // hits, so mostly transparent pixels take no click.
    linkButton->setImages (false, true, true,
                           image, 1.0f, juce::Colours::transparentBlack,
                           image, 0.7f, juce::Colours::transparentBlack,
                           image, 1.0f, juce::Colours::transparentBlack,
                           0.5f);
}
