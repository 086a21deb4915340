#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ui/InterfaceConnectPanel.h"
#include "ui/MainContentComponent.h"

namespace
{
InterfaceConnectPanel& panelOf (LumoraZEVApplication& app)
{
    return app.getMainWindow()->mainContent->rainbowPanel.interfaceConnectPanel;
}

int openMenus()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// Opens the box's list as a click does and picks the entry at `index` with the keyboard (the
// list opens with the selected entry highlighted). Nothing runs between the opening and the pick:
// an open list closes when the program loses the focus, which other tests on the display take.
void pickFromList (juce::ComboBox& box, int index)
{
    box.showPopup();
    ASSERT_EQ (openMenus(), 1);
    auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);

    const auto highlighted = box.getSelectedItemIndex();
    const auto steps = highlighted < 0 ? index + 1 : index - highlighted;
    for (int i = 0; i < std::abs (steps); ++i)
        menu->keyPressed (juce::KeyPress (steps > 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey));

    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (AppHarness::waitUntil ([] { return openMenus() == 0; }));
    AppHarness::pump (30); // the pick's messages
}

std::vector<std::string> texts (const juce::ComboBox& box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back (box.getItemText (i).toStdString());
    return items;
}

std::vector<std::string> withoutKeys (const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const auto& line : lines)
        if (line.rfind ("Midi Key ", 0) != 0)
            kept.push_back (line);
    return kept;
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
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), 0);
    EXPECT_EQ (h.midi().registrationCount(), 0);
    h.clearTrace();

    AppHarness::pump (50);

    EXPECT_EQ (h.traceLines(), std::vector<std::string> { "" }); // the output choice: no name
    EXPECT_FALSE (h.show().getKeySender().hasOutput());
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), -1);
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
    EXPECT_TRUE (h.show().getKeySender().hasOutput());
    EXPECT_EQ (h.midi().output ("Pedal")->timesOpened(), 1);

    // Selecting the entry that is already selected, from the program, reports no change.
    panel.outputBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (h.traceLines().size(), 2u);
    EXPECT_EQ (h.midi().output ("Pedal")->timesOpened(), 1);

    panel.outputBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (h.midi().output ("Pedal")->timesClosed(), 1);

    panel.inputBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), 1);
    EXPECT_EQ (panel.inputBox.getText(), "B");
}

TEST (ConnectionPanel, BoxesAndFrameAtBothSizes)
{
    AppHarness h;
    auto& panel = panelOf (h.app());

    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (35, 695, 510, 40));
    EXPECT_EQ (panel.inputBox.getBounds(), juce::Rectangle<int> (40, 5, 215, 30));
    EXPECT_EQ (panel.outputBox.getBounds(), juce::Rectangle<int> (255, 5, 215, 30));

    InterfaceConnectPanel fresh (h.app().getMidiLinks());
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

// The lists are read when a box opens, with no notification needed, and whenever the ports change;
// each box shows the device its link holds, wherever the device is in the list, its name marked
// as gone while it is away (not the entry of another device of that name), and its entry again
// when it is back.
TEST (ConnectionPanel, ListsFollowThePortsAndEachBoxShowsItsLinksDevice)
{
    AppHarness h ({}, false);
    h.midi().addOutput ("Synth");
    const auto pads = h.midi().addInput ("Pads");
    h.initialise();
    AppHarness::pump (50);
    auto& panel = panelOf (h.app());

    // Plugged in just now, the system's notification not yet delivered: opening the box reads it.
    h.midi().addOutput ("Pedal");
    panel.outputBox.showPopup();
    EXPECT_EQ (texts (panel.outputBox), (std::vector<std::string> { "Synth", "Pedal" }));
    EXPECT_EQ (panel.outputBox.getItemId (1), 2);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (AppHarness::waitUntil ([] { return openMenus() == 0; }));
    EXPECT_EQ (panel.outputBox.getText(), "LINK SONG");

    panel.inputBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    ASSERT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::input).state, MidiLinks::State::connected);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> entries;
        int selected;
        const char* text;
    };

    const Step steps[] = {
        { "a device appears before the chosen one", [&] { h.midi().addInput ("Keys", true, 0); },
          { "Keys", "Pads" }, 1, "Pads" },
        { "another one, under the same name", [&] { h.midi().addInput ("Pads", true, 0); },
          { "Pads", "Keys", "Pads" }, 2, "Pads" },
        { "the chosen one goes", [&] { h.midi().unplug (pads); }, { "Pads", "Keys" }, -1, "Pads (gone)" },
        { "and comes back first", [&] { h.midi().replug (pads, 0); }, { "Pads", "Pads", "Keys" }, 0, "Pads" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        AppHarness::pump (50);
        EXPECT_EQ (texts (panel.inputBox), step.entries);
        EXPECT_EQ (panel.inputBox.getSelectedItemIndex(), step.selected);
        EXPECT_EQ (panel.inputBox.getText(), step.text);
        EXPECT_EQ (panel.outputBox.getText(), "LINK SONG");
    }

    // Through all of it the application was told nothing by the panel: the choice stayed Pads.
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), 0);
    EXPECT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::input).identifier, pads);
}

// Picking the entry that is already selected reaches the application: an output that failed to
// open is tried again, and a connected one is opened afresh. Each pick is one choice.
TEST (ConnectionPanel, PickingTheChosenEntryAgainRetriesIt)
{
    AppHarness h ({}, false);
    const auto synth = h.midi().addOutput ("Synth");
    const auto broken = h.midi().addOutput ("Broken", false);
    h.initialise();
    AppHarness::pump (50);
    auto& box = panelOf (h.app()).outputBox;
    const auto& output = h.app().getMidiLinks().getStatus (MidiLinks::Direction::output);

    struct Step
    {
        const char* what;
        std::function<void()> before;
        int pick;
        std::vector<std::string> trace;
        MidiLinks::State state;
    };

    const Step steps[] = {
        { "the broken one", [] {}, 1, { "Broken", "MIDI out: Broken failed to open" }, MidiLinks::State::failed },
        { "again, still broken", [] {}, 1, { "Broken" }, MidiLinks::State::failed },
        { "again, now working", [&] { h.midi().setOpens (broken, true); }, 1, { "Broken", "MIDI out: Broken connected" },
          MidiLinks::State::connected },
        { "again, connected", [] {}, 1, { "Broken" }, MidiLinks::State::connected },
        { "another one", [] {}, 0, { "Synth", "MIDI out: Synth connected" }, MidiLinks::State::connected },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.before();
        h.clearTrace();
        pickFromList (box, step.pick);
        EXPECT_EQ (withoutKeys (h.traceLines()), step.trace);
        EXPECT_EQ (output.state, step.state);
        EXPECT_EQ (box.getSelectedItemIndex(), step.pick);
        EXPECT_EQ (h.show().getKeySender().hasOutput(), step.state == MidiLinks::State::connected);
    }

    EXPECT_EQ (h.midi().output (broken)->timesOpened(), 2);
    EXPECT_EQ (h.midi().output (broken)->timesClosed(), 2);
    EXPECT_EQ (h.midi().output (synth)->timesOpened(), 1);
}

// A list that is open when the ports change is closed rather than left showing entries that may
// name other devices now; opened again, it shows the new list.
TEST (ConnectionPanel, AListOpenWhenThePortsChangeClosesAndReopensWithTheNewList)
{
    AppHarness h ({}, false);
    h.midi().addOutput ("Synth");
    h.initialise();
    AppHarness::pump (50);
    auto& box = panelOf (h.app()).outputBox;

    box.showPopup();
    ASSERT_EQ (openMenus(), 1);

    // The system's notification of the new device, delivered at once (an open list closes by
    // itself when the program loses the focus, which other tests on the display may take).
    h.midi().addOutput ("Drums", true, 0);
    h.app().getMidiLinks().rescan();
    EXPECT_EQ (openMenus(), 0);
    EXPECT_FALSE (box.isPopupActive());
    AppHarness::pump (50);
    EXPECT_EQ (texts (box), (std::vector<std::string> { "Drums", "Synth" }));
    EXPECT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::output).state, MidiLinks::State::none);

    pickFromList (box, 1);
    EXPECT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::output).name, "Synth");
}
