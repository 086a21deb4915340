#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/SongSettings.h"

// The song's stems in "Song settings…": one line per stem with the bus it goes to (a name of
// the musician's outputs, or any name typed), its file (said missing when it is not there) and
// a button that removes it; "Add stem…" picks files. Nothing is written here: the dialog takes
// getStems on OK. Message thread only.
class StemEditor : public juce::Component
{
public:
    StemEditor (const std::vector<SongSettings::Stem>& stems, const juce::File& songFolder);
    ~StemEditor() override;

    std::vector<SongSettings::Stem> getStems() const;
    // What the file chooser hands over: a stem to `pa` until another bus is picked.
    void addStem (const juce::File& file);
    void removeStem (int index);
    void setBus (int index, const juce::String& bus);
    int getNumStems() const noexcept { return lines.size(); }

    void resized() override;

    static constexpr int lineHeight = 26, visibleLines = 4;
    static constexpr int wantedHeight = lineHeight * visibleLines + 8 + 24;

    juce::TextButton add;
    juce::Label empty{{}, "No stems: the song's file plays alone."};

    // One stem's line.
    struct Line : juce::Component
    {
        Line (StemEditor& owner, const SongSettings::Stem& stem);
        void resized() override;

        juce::File file;
        juce::ComboBox bus;
        juce::Label name;
        juce::TextButton remove{"Remove"};
    };

    juce::OwnedArray<Line> lines;

private:
    void pickFiles();
    void layOutLines();

    const juce::File folder;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemEditor)
};
