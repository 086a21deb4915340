/*
 * Shows which triggers each transport command has, lets the user learn or clear them, and lists
 * the latest messages from the remote input. The buttons only call the mapping or the monitor;
 * their listener callbacks lead to refresh(), which rebuilds the texts and enabled states from
 * those two objects. The message list fetches its rows through the list box model methods. The
 * monitor is watched from construction to destruction.
 */
#include "ui/RemoteControlPanel.h"

#include "ui/PlayerDialog.h"

namespace
{
constexpr int rowHeight = 30, margin = 10, nameWidth = 110, learnWidth = 70, clearWidth = 70;

// The literal is split because a hex escape takes in every hex digit after it: the 115 would
// otherwise become part of the dash's last byte.
const juce::String backToStandard (juce::CharPointer_UTF8 ("Back to controllers 111\xe2\x80\x93"
                                                           "115"));

// The milliseconds are padded to three digits, so 45 ms past the second ends in ".045" and the
// columns of the message list stay aligned.
juce::String timeOfDay (juce::int64 wallMs)
{
    return juce::Time (wallMs).formatted ("%H:%M:%S.") + juce::String (wallMs % 1000).paddedLeft ('0', 3);
}
} // namespace

RemoteControlPanel::RemoteControlPanel (RemoteMapping& m, RemoteMonitor& mon) : mapping (m), monitor (mon)
{
    for (size_t i = 0; i < rows.size(); ++i)
        addCommandRow (i);

    standardButton.setButtonText (backToStandard);
    standardButton.onClick = [this] { mapping.backToStandard(); };
    pauseButton.setClickingTogglesState (true);
    // The button flips its own state before onClick runs, so the state read here is the new one.
    pauseButton.onClick = [this] { monitor.setPaused (pauseButton.getToggleState()); };
    monitorCaption.setText ("Last messages from the remote input", juce::dontSendNotification);
    messages.setModel (this);
    messages.setRowHeight (18);
    messages.setColour (juce::ListBox::backgroundColourId, juce::Colours::black);

    for (auto* child : std::initializer_list<juce::Component*> { &status, &standardButton, &lastCommand,
                                                                 &monitorCaption, &pauseButton, &messages })
        addAndMakeVisible (child);

    // Calls resized() at once, which goes through every row, so the rows must have been made by
    // now.
    setSize (680, 680);
    mapping.addListener (this);
    monitor.addListener (this);
    monitor.startWatching();
    // The listeners report only later changes; this fills in the present state.
    refresh();
}

RemoteControlPanel::~RemoteControlPanel()
{
    // Ends a learning still under way, so that closing the panel does not leave the monitor
    // waiting for a pedal. The listeners are removed only afterwards, while all the child
    // components still exist.
    monitor.cancelLearning();
    monitor.stopWatching();
    monitor.removeListener (this);
    mapping.removeListener (this);
    // The panel is the list box's model, so the box must let go of it before the panel is
    // destroyed.
    messages.setModel (nullptr);
}

// The window takes ownership of the panel, but the panel keeps references to the mapping and the
// monitor, which must outlive it.
void RemoteControlPanel::show (RemoteMapping& mapping, RemoteMonitor& monitor, juce::Component* centreAround)
{
    PlayerDialog::launch (std::make_unique<RemoteControlPanel> (mapping, monitor), title, centreAround);
}

void RemoteControlPanel::closeAll()
{
    PlayerDialog::closeAllShowing<RemoteControlPanel>();
}

void RemoteControlPanel::addCommandRow (size_t index)
{
    auto row = std::make_unique<CommandRow>();
    row->command = RemoteMapping::commands[index];
    row->name.setText (RemoteMapping::nameOf (row->command), juce::dontSendNotification);
    // The command is captured by value, since the local pointer is moved away below; rowOf() finds
    // the row again from it.
    row->learn.onClick = [this, command = row->command] { learnClicked (command); };
    row->clear.onClick = [this, command = row->command] { showClearMenu (command); };

    for (auto* child : std::initializer_list<juce::Component*> { &row->name, &row->triggers, &row->learn, &row->clear })
        addAndMakeVisible (child);

    // Only the pointer moves. The row stays where it is on the heap, so the children just added
    // remain valid.
    rows[index] = std::move (row);
}

// Every command passed in should have a row. One without stops a debug build, and otherwise gets
// the first row.
RemoteControlPanel::CommandRow& RemoteControlPanel::rowOf (TransportCommand command)
{
    for (auto& row : rows)
        if (row->command == command)
            return *row;

    jassertfalse;
    return *rows.front();
}

//==============================================================================
void RemoteControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

// Each strip is cut off what remains, so the order of the cuts is the layout. Clear is cut from
// the right before Learn and ends up at the edge. At 680 px wide the triggers get 660 - 110 - 70 -
// 4 - 70 = 406 px, less 4 on either side.
void RemoteControlPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);

    for (auto& row : rows)
    {
        auto line = area.removeFromTop (rowHeight).reduced (0, 2);
        row->name.setBounds (line.removeFromLeft (nameWidth));
        row->clear.setBounds (line.removeFromRight (clearWidth));
        line.removeFromRight (4);
        row->learn.setBounds (line.removeFromRight (learnWidth));
        row->triggers.setBounds (line.reduced (4, 0));
    }

    area.removeFromTop (margin);
    status.setBounds (area.removeFromTop (rowHeight));
    auto standardLine = area.removeFromTop (rowHeight).reduced (0, 2);
    standardButton.setBounds (standardLine.removeFromLeft (240));
    lastCommand.setBounds (standardLine.withTrimmedLeft (margin));
    area.removeFromTop (margin);
    auto caption = area.removeFromTop (rowHeight).reduced (0, 2);
    pauseButton.setBounds (caption.removeFromRight (learnWidth + 10));
    monitorCaption.setBounds (caption);
    // The message list takes whatever height is left, so another command row makes it shorter.
    messages.setBounds (area);
}

//==============================================================================
void RemoteControlPanel::learnClicked (TransportCommand command)
{
    // The button works as a toggle: pressed again for the command being learned, it cancels. The
    // other rows' Learn buttons are disabled meanwhile by refresh().
    const auto& learner = monitor.getLearner();

    if (learner.isLearning() && learner.getCommand() == command)
        monitor.cancelLearning();
    else
        monitor.beginLearning (command);
}

void RemoteControlPanel::showClearMenu (TransportCommand command)
{
    const auto triggers = mapping.triggersOf (command);
    juce::PopupMenu menu;

    // Item ids start at 1 because the menu answers 0 when it is dismissed; item 2 therefore clears
    // the trigger at index 1.
    for (size_t i = 0; i < triggers.size(); ++i)
        menu.addItem (static_cast<int> (i) + 1, "Clear " + triggers[i].describe());

    // The menu answers later, and the panel may have been closed by then; the pointer is null in
    // that case and the answer is dropped.
    juce::Component::SafePointer<RemoteControlPanel> panel (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rowOf (command).clear),
                        [panel, command] (int item) {
                            if (panel != nullptr && item > 0)
                                panel->clearTrigger (command, item - 1);
                        });
}

void RemoteControlPanel::clearTrigger (TransportCommand command, int index)
{
    mapping.clear (command, index);
}

//==============================================================================
void RemoteControlPanel::remoteMappingChanged()
{
    refresh();
}

void RemoteControlPanel::remoteMonitorChanged()
{
    refresh();
}

void RemoteControlPanel::refresh()
{
    const auto editable = mapping.isEditable();
    const auto& learner = monitor.getLearner();

    for (auto& row : rows)
    {
        juce::StringArray texts;

        for (const auto& trigger : mapping.triggersOf (row->command))
            texts.add (trigger.describe());

        row->triggers.setText (texts.isEmpty() ? juce::String ("(none)") : texts.joinIntoString ("; "),
                               juce::dontSendNotification);
        const auto learningThis = learner.isLearning() && learner.getCommand() == row->command;
        row->learn.setButtonText (learningThis ? "Cancel" : "Learn");
        // While one command is being learned, only its own button stays enabled, as "Cancel".
        row->learn.setEnabled (editable && (learningThis || ! learner.isLearning()));
        row->clear.setEnabled (editable && ! texts.isEmpty());
    }

    standardButton.setEnabled (editable && ! mapping.isStandard());
    status.setText (statusText(), juce::dontSendNotification);
    lastCommand.setText (lastCommandText(), juce::dontSendNotification);

    // The list follows the newest message unless paused.
    if (monitor.getHistory().size() != shownMessages || ! monitor.isPaused())
    {
        // updateContent() makes the list box ask for the row count again, so it has to come before
        // the scroll to the last row: 40 messages scroll to row 39. The repaint covers rows whose
        // text changed while the count stayed the same.
        shownMessages = monitor.getHistory().size();
        messages.updateContent();
        messages.scrollToEnsureRowIsOnscreen (static_cast<int> (shownMessages) - 1);
        messages.repaint();
    }
}

juce::String RemoteControlPanel::statusText() const
{
    const auto& learner = monitor.getLearner();
    const auto name = RemoteMapping::nameOf (learner.getCommand());

    // Comes before the learning state: while the mapping is locked, no prompt to press a pedal is
    // shown.
    if (! mapping.isEditable())
        return "The remote cannot be changed now.";

    switch (monitor.getLearning())
    {
        case RemoteMonitor::Learning::inProgress:
            return learner.getState() == RemoteLearner::State::watching
                       ? "Let go of the pedal..."
                       : "Press the pedal for " + name + " once, then let go.";
        case RemoteMonitor::Learning::learned:
            // With no result at hand, the text ends after the colon.
            return name + ": " + (learner.result().has_value() ? learner.result()->describe() : juce::String());
        case RemoteMonitor::Learning::refused:
            return "Not learned: the remote cannot be changed now, or has no room for another trigger.";
        case RemoteMonitor::Learning::none:
            break;
    }

    return "Learn, then press the pedal once and let go.";
}

juce::String RemoteControlPanel::lastCommandText() const
{
    const auto& last = monitor.getLastCommand();

    // Until there has been a command, the label stays empty.
    if (! last.has_value())
        return {};

    return "Last: " + juce::String (CommandIntake::nameOf (last->acted.command)) + ", from "
           + CommandIntake::nameOf (last->acted.source) + " at " + timeOfDay (last->wallMs);
}

//==============================================================================
int RemoteControlPanel::getNumRows()
{
    return static_cast<int> (monitor.getHistory().size());
}

juce::String RemoteControlPanel::messageText (int row) const
{
    const auto& history = monitor.getHistory();

    // The list box may ask for a row beyond the end of the history; it gets an empty text.
    if (! juce::isPositiveAndBelow (row, static_cast<int> (history.size())))
        return {};

    const auto& entry = history[static_cast<size_t> (row)];
    const auto& e = entry.event;
    // Status bytes from 0xf0 up are system messages, shown with dashes for both number and value.
    const auto system = e.status >= 0xf0;
    // Program change and channel pressure carry one data byte, so their value is a dash. The low
    // four bits are the channel and are masked off: 0xc3 counts as 0xc0.
    const auto program = (e.status & 0xf0) == 0xc0 || (e.status & 0xf0) == 0xd0;
    const auto number = system ? juce::String ("-") : juce::String (e.data1);
    const auto value = system || program ? juce::String ("-") : juce::String (e.data2);

    return timeOfDay (entry.wallMs) + "  ch " + RemoteMonitor::channelOf (e) + "  " + RemoteMonitor::typeOf (e) + "  "
           + number + "  " + value + "  ->  " + RemoteMonitor::outcomeOf (e);
}

void RemoteControlPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    g.drawText (messageText (row), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}
