#pragma once

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "midi/RemoteMapping.h"
#include "midi/RemoteMonitor.h"

// "Remote control…": the five commands with the pedal messages that run them, a Learn and a
// Clear button for each, the way back to the controllers 111 to 115, and under them the last
// messages of the remote input with what each did (pausable). Every change goes through the
// mapping's and the monitor's operations, which refuse changes while the mapping may not change.
// It watches the monitor while it is open, and a learning left unfinished ends with it.
// Message thread only.
class RemoteControlPanel : public juce::Component,
                           private RemoteMapping::Listener,
                           private RemoteMonitor::Listener,
                           private juce::ListBoxModel
{
public:
    RemoteControlPanel (RemoteMapping& mapping, RemoteMonitor& monitor);
    ~RemoteControlPanel() override;

    // Opens a panel in a dialog window of its own, which owns it.
    static void show (RemoteMapping& mapping, RemoteMonitor& monitor, juce::Component* centreAround);
    static constexpr const char* title = "Remote control";
    // Closes the open panels: the shell does so before the mapping and the monitor go.
    static void closeAll();

    void paint (juce::Graphics& g) override;
    void resized() override;

    struct CommandRow
    {
        TransportCommand command;
        juce::Label name, triggers;
        juce::TextButton learn { "Learn" }, clear { "Clear..." };
    };

    CommandRow& rowOf (TransportCommand command);
    // What a click on an entry of a command's Clear menu does.
    void clearTrigger (TransportCommand command, int index);
    // One line of the monitor as it is drawn: time, channel, type, number, value, what it did.
    juce::String messageText (int row) const;

    std::array<std::unique_ptr<CommandRow>, RemoteMapping::commands.size()> rows;
    juce::Label status, monitorCaption;
    // The last command that acted and where it came from: a pedal, a key, OSC...
    juce::Label lastCommand;
    juce::TextButton standardButton, pauseButton { "Pause" };
    juce::ListBox messages;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void remoteMappingChanged() override;
    void remoteMonitorChanged() override;

    void addCommandRow (size_t index);
    void learnClicked (TransportCommand command);
    void showClearMenu (TransportCommand command);
    void refresh();
    juce::String statusText() const;
    juce::String lastCommandText() const;

    RemoteMapping& mapping;
    RemoteMonitor& monitor;
    size_t shownMessages = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControlPanel)
};
