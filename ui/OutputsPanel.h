#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/OutputBuses.h"

// "Outputs…": the machine's output buses, one row each: its name, the device channels it plays
// on ("1 2", "3"), its level (-60 to +12 dB) and a mute. pa, the audience's, is always there.
// OK hands the buses over when every row is a bus; otherwise it says what is wrong and waits.
// Message thread only.
class OutputsPanel : public juce::Component
{
public:
    using Apply = std::function<void (const OutputBuses&)>;

    OutputsPanel (const OutputBuses& buses, Apply apply);

    static juce::DialogWindow* open (const OutputBuses& buses, Apply apply, juce::Component* parent);
    static constexpr const char* title = "Outputs";

    // One bus as its row shows it.
    struct Row : public juce::Component
    {
        explicit Row (const OutputBuses::Bus& bus);
        void resized() override;

        juce::TextEditor name, channels;
        juce::Slider gain;
        juce::ToggleButton mute{"mute"};
        juce::TextButton remove{"Remove"};
    };

    // The buses as the rows say; `problems` says what is wrong with them.
    OutputBuses chosen (juce::StringArray& problems) const;
    void addBus();
    void applyAndClose();
    void resized() override;

    std::vector<std::unique_ptr<Row>> rows;
    juce::TextButton add{"Add bus"}, ok{"OK"}, cancel{"Cancel"};
    juce::Label heading, problem;

private:
    void addRow (const OutputBuses::Bus& bus);
    void removeRow (Row* row);
    void close();

    Apply apply;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputsPanel)
};
