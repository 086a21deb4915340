/*
 * Builds the main column and hands each child panel the show or the device objects it works on.
 * The children are stacked at fixed heights and centred by the set list's width. The lock state is
 * applied once at construction and again whenever the show reports changed settings.
 */
#include "ui/RainbowPanel.h"

#include "BinaryData.h"
#include "ui/EmbeddedImage.h"

RainbowPanel::RainbowPanel (Show& s, AudioOutput& audioOutput, MidiLinks& midiLinks, MidiRemote& midiRemote,
                            juce::AudioDeviceManager& deviceManager)
    : transportPanel (s),
      playlistPanel (s, deviceManager, midiRemote),
      interfaceConnectPanel (midiLinks),
      deviceStatusPanel (audioOutput, midiLinks),
      lockBadge (s),
      timeReadout (s),
      show (s)
{
    // Made by the build for the logo box.
    logoImage = EmbeddedImage::load (BinaryData::logo_small_png, BinaryData::logo_small_pngSize);
    addAndMakeVisible (transportPanel);
    addAndMakeVisible (playlistPanel);
    addAndMakeVisible (interfaceConnectPanel);
    addAndMakeVisible (deviceStatusPanel);
    addAndMakeVisible (lockBadge);
    addAndMakeVisible (timeReadout);
    // Listening brings only later changes, so a show that is already locked has to be applied
    // here.
    interfaceConnectPanel.setEnabled (! show.isLocked());
    show.addListener (this);
}

RainbowPanel::~RainbowPanel()
{
    show.removeListener (this);
}

void RainbowPanel::showChanged (int changes)
{
    if ((changes & Show::settingsChanged) != 0)
        interfaceConnectPanel.setEnabled (! show.isLocked());
}

void RainbowPanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    // Images are drawn with the context's current opacity, so it is set to full before the logo.
    g.setOpacity (1.0f);
    g.drawImageWithin (logoImage, logoArea.x, (int) transportTop - 10, logoArea.width, logoArea.height,
                       juce::RectanglePlacement::xLeft, false);
}

void RainbowPanel::resized()
{
    // The set list must have its own width by now: 500 px in a 600 px panel puts the column at x =
    // 50. Most children are only moved and keep their size.
    const auto x = (getWidth() - playlistPanel.getWidth()) / 2;
    transportPanel.setTopLeftPosition (x, (int) transportTop);
    playlistPanel.setTopLeftPosition (x, (int) playlistTop);
    // The connection panel's own 500 x 35, grown by 10 x 5 (computed from the fixed size, so a
    // second layout does not grow it again).
    interfaceConnectPanel.setBounds (x - 5, (int) connectTop - 5, 500 + 10, 35 + 5);
    deviceStatusPanel.setTopLeftPosition (x, (int) statusTop);
    // Fills the gap above the set list less 4 px: 150 - 122 - 4 = 28 - 4 = 24 px high.
    lockBadge.setBounds (x, (int) lockTop, playlistPanel.getWidth(), (int) playlistTop - (int) lockTop - 4);
    timeReadout.setTopLeftPosition (x, (int) timeTop);
}
