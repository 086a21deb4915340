#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ui/InterfaceConnectPanel.h"
#include "ui/MainContentComponent.h"

namespace
{
InterfaceConnectPanel& panelOf (LumoraZEVApplication& app)
{
    return app.mainWindow->mainContent->rainbowPanel.interfaceConnectPanel;
}
} // namespace

TEST (ConnectionPanel, ListsTheDevicesUnderTheirCaptions)
{
    AppHarness h ({}, false);
    h.midi().addOutput ("Synth");
    h.midi().addOutput ("Pedal");
    h.midi().addInput ("Pads");
    h.initialise();
    auto& panel = panelOf (h.app());

    EXPECT_EQ (panel.outputBox.getText(), "LINK SONG");
    EXPECT_EQ (panel.inputBox.getText(), "LINK TRANSPORT");
    ASSERT_EQ (panel.outputBox.getNumItems(), 2);
    EXPECT_EQ (panel.outputBox.getItemText (0), "Synth");
    EXPECT_EQ (panel.outputBox.getItemId (0), 1);
    EXPECT_EQ (panel.outputBox.getItemText (1), "Pedal");
    EXPECT_EQ (panel.outputBox.getItemId (1), 2);
    ASSERT_EQ (panel.inputBox.getNumItems(), 1);
    EXPECT_EQ (panel.inputBox.getItemText (0), "Pads");
    EXPECT_EQ (panel.outputBox.getTextWhenNoChoicesAvailable(), "No MIDI Outputs Enabled");
    EXPECT_EQ (panel.inputBox.getTextWhenNothingSelected(), "No MIDI Inputs Enabled");
    EXPECT_EQ (panel.inputBox.getTextWhenNoChoicesAvailable(), "No MIDI Inputs Enabled");
    EXPECT_EQ (panel.outputBox.getSelectedItemIndex(), -1);
}

TEST (ConnectionPanel, StartUpReportsNoOutputThenNoInputToTheApplication)
{
    AppHarness h ({}, false);
    h.midi().addOutput ("Synth");
    h.midi().addInput ("Pads");
    h.initialise();
    EXPECT_EQ (h.app().currentMidiInputIndex, 0);
    EXPECT_EQ (h.midi().registrationCount(), 0);
    h.clearTrace();

    AppHarness::pump (50);

    EXPECT_EQ (h.traceLines(), std::vector<std::string> { "" }); // the output choice: no name
    EXPECT_FALSE (h.app().keySender->hasOutput());
    EXPECT_EQ (h.app().currentMidiInputIndex, -1);
    EXPECT_EQ (h.midi().registrationCount(), 1);
    EXPECT_EQ (panelOf (h.app()).outputBox.getText(), "LINK SONG");
    EXPECT_EQ (panelOf (h.app()).inputBox.getText(), "LINK TRANSPORT");
}

TEST (ConnectionPanel, ChoosingAnEntryCallsTheApplicationWithItsPositionOnce)
{
    AppHarness h ({}, false);
    h.midi().addOutput ("Synth");
    h.midi().addOutput ("Pedal");
    h.midi().addInput ("A");
    h.midi().addInput ("B");
    h.initialise();
    AppHarness::pump (50);
    auto& panel = panelOf (h.app());
    h.clearTrace();

    panel.outputBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (h.traceLines(), (std::vector<std::string> { "Pedal", "MIDI out: Pedal connected" }));
    EXPECT_TRUE (h.app().keySender->hasOutput());
    EXPECT_EQ (h.midi().output ("Pedal")->timesOpened(), 1);

    // Selecting the entry that is already selected, from the program, reports no change.
    panel.outputBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (h.traceLines().size(), 2u);
    EXPECT_EQ (h.midi().output ("Pedal")->timesOpened(), 1);

    panel.outputBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (h.midi().output ("Pedal")->timesClosed(), 1);

    panel.inputBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (h.app().currentMidiInputIndex, 1);
    EXPECT_EQ (panel.inputBox.getText(), "B");
}

TEST (ConnectionPanel, BoxesAndFrameAtBothSizes)
{
    AppHarness h;
    auto& panel = panelOf (h.app());

    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (35, 695, 510, 40));
    EXPECT_EQ (panel.inputBox.getBounds(), juce::Rectangle<int> (40, 5, 215, 30));
    EXPECT_EQ (panel.outputBox.getBounds(), juce::Rectangle<int> (255, 5, 215, 30));

    InterfaceConnectPanel fresh;
    EXPECT_EQ (fresh.getBounds(), juce::Rectangle<int> (0, 0, 500, 35));
    EXPECT_EQ (fresh.outputBox.getBounds(), juce::Rectangle<int> (250, 5, 210, 25));
    EXPECT_EQ (fresh.inputBox.getBounds(), juce::Rectangle<int> (40, 5, 210, 25));

    // Navy inside a white rounded outline; the corners outside stay untouched.
    juce::Image image (juce::Image::ARGB, 510, 40, true);
    juce::Graphics g (image);
    panel.paint (g);
    EXPECT_EQ (image.getPixelAt (30, 20), juce::Colours::navy);
    EXPECT_EQ (image.getPixelAt (255, 30), juce::Colours::navy);
    EXPECT_EQ (image.getPixelAt (0, 20).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (6, 1).getAlpha(), 0);
    const auto top = image.getPixelAt (255, 1);
    EXPECT_GT (top.getRed(), 200);
    EXPECT_GT (top.getGreen(), 200);
    const auto left = image.getPixelAt (5, 20);
    EXPECT_GT (left.getRed(), 150);
}

TEST (ConnectionPanel, WithoutDevicesTheBoxesKeepTheirCaptions)
{
    AppHarness h;
    AppHarness::pump (50);
    auto& panel = panelOf (h.app());
    EXPECT_EQ (panel.outputBox.getNumItems(), 0);
    EXPECT_EQ (panel.inputBox.getNumItems(), 0);
    EXPECT_EQ (panel.outputBox.getText(), "LINK SONG");
    EXPECT_EQ (panel.inputBox.getText(), "LINK TRANSPORT");
}
