/*
 * Builds five image buttons, lays them out from the right edge and turns a click into one command
 * on the show. The constructor loads the pictures before it makes the buttons, then becomes their
 * listener and parent. Placement waits for the first paint, which calls resized(). Clicks are told
 * apart by comparing pointers with the owned buttons.
 */
#include "ui/TransportPanel.h"

#include "BinaryData.h"
#include "ui/EmbeddedImage.h"

namespace
{
std::unique_ptr<juce::ImageButton> makeButton (const juce::String& name, const juce::Image& image)
{
    auto button = std::make_unique<juce::ImageButton> (name);
    // The keyboard stays with the window: Space runs the transport, it never clicks a button again.
    button->setWantsKeyboardFocus (false);
    // The flags fit the button to its picture now, rescale the picture when resized() sets other
    // bounds, and keep its proportions. The last value is the hit threshold: a click on a pixel
    // less than half opaque does not count.
    button->setImages (true, true, true,
                       image, 1.0f, juce::Colours::transparentBlack,
                       image, 0.7f, juce::Colours::transparentBlack,
                       image, 1.0f, juce::Colour (0xFFFFC0CB).withAlpha (0.8f),
                       0.5f);
    return button;
}
} // namespace

TransportPanel::TransportPanel (Show& s) : show (s)
{
    // Sized before the buttons exist: this first layout places nothing.
    setSize (400, 72);

    backImage = EmbeddedImage::load (BinaryData::back_png, BinaryData::back_pngSize);
    rewindImage = EmbeddedImage::load (BinaryData::rewind_png, BinaryData::rewind_pngSize);
    fastForwardImage = EmbeddedImage::load (BinaryData::fast_forward_png, BinaryData::fast_forward_pngSize);
    stopImage = EmbeddedImage::load (BinaryData::stop_png, BinaryData::stop_pngSize);
    playImage = EmbeddedImage::load (BinaryData::play_png, BinaryData::play_pngSize);

    backButton = makeButton ("BackButton", backImage);
    rewindButton = makeButton ("RewindButton", rewindImage);
    fastForwardButton = makeButton ("FastForwardButton", fastForwardImage);
    playButton = makeButton ("PlayButton", playImage);
    stopButton = makeButton ("StopButton", stopImage);

    for (auto* button : { backButton.get(), rewindButton.get(), fastForwardButton.get(), playButton.get(), stopButton.get() })
        button->addListener (this);

    for (auto* button : { backButton.get(), playButton.get(), stopButton.get(), rewindButton.get(), fastForwardButton.get() })
        addAndMakeVisible (button);
}

TransportPanel::~TransportPanel()
{
    for (auto* button : { backButton.get(), rewindButton.get(), fastForwardButton.get(), playButton.get(), stopButton.get() })
        button->removeListener (this);
}

void TransportPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    // The stroke is centred on its path, so the 1 px inset keeps all 2 px inside the bounds. At
    // height 72 the path is 70 high, and radius 35 makes each end a half circle.
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 35.0f, 2.0f);

    // The panel is only ever moved, never resized, once its buttons exist: the first paint
    // is what places them.
    resized();
}

void TransportPanel::resized()
{
    if (playButton == nullptr)
        return;

    // Each cut from the right shrinks what is left. At width 400, play starts at x 333, stop at
    // 266, next at 189, previous at 112 and back at 45, 5 px from the trimmed left edge.
    auto area = getLocalBounds().withTrimmedLeft (40).withTrimmedTop (15).withTrimmedBottom (15);
    constexpr int gap = 37;

    area.removeFromRight (gap);
    playButton->setBounds (area.removeFromRight (30));
    area.removeFromRight (gap);
    stopButton->setBounds (area.removeFromRight (30));
    area.removeFromRight (gap);
    fastForwardButton->setBounds (area.removeFromRight (40));
    area.removeFromRight (gap);
    rewindButton->setBounds (area.removeFromRight (40));
    area.removeFromRight (gap);
    backButton->setBounds (area.removeFromRight (30));
}

void TransportPanel::buttonClicked (juce::Button* button)
{
    if (button == playButton.get())
        show.perform (TransportCommand::play);
    else if (button == stopButton.get())
        show.perform (TransportCommand::pause);
    else if (button == rewindButton.get())
        show.perform (TransportCommand::previousTrack);
    else if (button == fastForwardButton.get())
        show.perform (TransportCommand::nextTrack);
    else if (button == backButton.get())
        show.perform (TransportCommand::returnToStart);
}
