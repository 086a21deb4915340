/*
 * Edits a copy of the output buses and hands back a complete new set on OK. Each bus becomes a
 * row, and the rows' widgets hold the edits until chosen() writes them out as XML and parses that
 * into buses, collecting problems. The callback runs only when that list is empty; Cancel closes
 * without calling it.
 */
#include "ui/OutputsPanel.h"

#include "model/SettingsLine.h"

namespace
{
constexpr int rowHeight = 30;
// The Add button is off once this many rows exist, because the dialog cannot be resized: its
// height is fixed at 130 + 30 * 12 = 490 pixels.
constexpr int maxRowsShown = 12;
} // namespace

OutputsPanel::Row::Row (const OutputBuses::Bus& bus)
{
    juce::StringArray numbers;

    for (const auto channel : bus.channels)
        numbers.add (juce::String (channel));

    name.setText (bus.name, false);
    // The pa bus can be neither renamed nor removed, but its channels, level and mute stay
    // editable.
    name.setReadOnly (bus.name == "pa");
    channels.setText (numbers.joinIntoString (" "), false);
    gain.setRange (OutputBuses::minGainDb, OutputBuses::maxGainDb, 0.5);
    gain.setValue (bus.gainDb, juce::dontSendNotification);
    gain.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 22);
    gain.setTextValueSuffix (" dB");
    mute.setToggleState (bus.muted, juce::dontSendNotification);
    remove.setEnabled (bus.name != "pa");

    for (auto* c : std::initializer_list<juce::Component*>{&name, &channels, &gain, &mute, &remove})
        addAndMakeVisible (c);
}

void OutputsPanel::Row::resized()
{
    auto area = getLocalBounds().reduced (0, 3);
    name.setBounds (area.removeFromLeft (100));
    area.removeFromLeft (6);
    channels.setBounds (area.removeFromLeft (70));
    area.removeFromLeft (6);
    remove.setBounds (area.removeFromRight (70));
    mute.setBounds (area.removeFromRight (64));
    // The slider takes what the fixed widths leave: in a row 500 pixels wide that is 184, of which
    // 56 go to its text box.
    gain.setBounds (area);
}

//==============================================================================
OutputsPanel::OutputsPanel (const OutputBuses& buses, Apply applyBuses)
    : apply (std::move (applyBuses))
{
    heading.setText ("Bus, its output channels (1 2: a pair), level, mute", juce::dontSendNotification);
    problem.setColour (juce::Label::textColourId, juce::Colours::orange);

    for (auto* c : std::initializer_list<juce::Component*>{&heading, &add, &problem, &ok, &cancel})
        addAndMakeVisible (c);

    for (const auto& bus : buses.buses)
        addRow (bus);

    add.onClick = [this] { addBus(); };
    ok.onClick = [this] { applyAndClose(); };
    cancel.onClick = [this] { close(); };
    setSize (520, 130 + rowHeight * maxRowsShown);
}

juce::DialogWindow* OutputsPanel::open (const OutputBuses& buses, Apply applyBuses, juce::Component* parent)
{
    juce::DialogWindow::LaunchOptions options;
    // The window owns the panel, so the panel is deleted with it.
    options.content.setOwned (new OutputsPanel (buses, std::move (applyBuses)));
    options.dialogTitle = title;
    options.componentToCentreAround = parent;
    options.useNativeTitleBar = false;
    options.resizable = false;
    return options.launchAsync();
}

void OutputsPanel::addRow (const OutputBuses::Bus& bus)
{
    auto row = std::make_unique<Row> (bus);
    auto* shown = row.get();
    // The row is captured by address, not by position: positions shift when a row above is
    // removed, while the Row stays put on the heap even if the vector reallocates.
    row->remove.onClick = [this, shown] { removeRow (shown); };
    addAndMakeVisible (*row);
    rows.push_back (std::move (row));
    add.setEnabled ((int) rows.size() < maxRowsShown);
    // The panel's own size does not change here, so nothing else would place the new row.
    resized();
}

// The next channel no bus has yet, named after it.
void OutputsPanel::addBus()
{
    // Problems in half-edited rows are dropped here; they are reported on OK.
    juce::StringArray ignored;
    const auto next = chosen (ignored).channelsNeeded() + 1;
    addRow ({"bus " + juce::String (next), {next}});
}

void OutputsPanel::removeRow (Row* row)
{
    rows.erase (std::remove_if (rows.begin(), rows.end(), [row] (const auto& r) { return r.get() == row; }),
                rows.end());
    add.setEnabled (true);
    resized();
}

// The rows go through the file's own reading, so that the dialog accepts what the file would.
OutputBuses OutputsPanel::chosen (juce::StringArray& problems) const
{
    juce::XmlElement outputs ("outputs");

    for (const auto& row : rows)
    {
        auto* bus = outputs.createNewChildElement ("bus");
        bus->setAttribute ("name", row->name.getText().trim());
        bus->setAttribute ("channels", row->channels.getText().trim());
        bus->setAttribute ("gain", SettingsLine::formatNumber (row->gain.getValue()));

        if (row->mute.getToggleState())
            bus->setAttribute ("mute", "1");
    }

    return OutputBuses::parse (outputs.toString(), problems);
}

void OutputsPanel::applyAndClose()
{
    juce::StringArray problems;
    const auto buses = chosen (problems);
    // Set on each attempt, so the text of an earlier failure goes once the rows are right.
    problem.setText (problems.joinIntoString ("\n"), juce::dontSendNotification);

    if (!problems.isEmpty())
        return;

    if (apply)
        apply (buses);

    close();
}

void OutputsPanel::close()
{
    // Ending the modal state lets the window launched by launchAsync() delete itself and this
    // panel later, after the button's callback has returned.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void OutputsPanel::resized()
{
    auto area = getLocalBounds().reduced (10);
    heading.setBounds (area.removeFromTop (24));

    for (auto& row : rows)
        row->setBounds (area.removeFromTop (rowHeight));

    area.removeFromTop (6);
    add.setBounds (area.removeFromTop (26).removeFromLeft (90));
    auto buttons = area.removeFromBottom (28);
    cancel.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    ok.setBounds (buttons.removeFromRight (90));
    // The problem text gets the space between Add and the bottom buttons, which shrinks by 30
    // pixels with each row.
    problem.setBounds (area.withTrimmedTop (4));
}
