#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"

// The transposition part of "Song settings…": the shift in semitones (−6 to +6), "keep
// formants", the key the song will be heard in as the choice stands ("B Minor (+2)"), how far
// its render is, and, once a render failed, the button that lets the song play untransposed.
// Its render's progress follows the show while the dialog is open. Message thread only.
class TransposeEditor : public juce::Component, private juce::Timer
{
public:
    TransposeEditor (Show& show, juce::int64 rowId);

    // The fields from the settings, and the settings with the fields' choice.
    void showSettings (const SongSettings& settings);
    void applyTo (SongSettings& settings) const;

    void resized() override;

    juce::ComboBox shift;
    juce::ToggleButton formants{"keep formants"};
    juce::Label heardKey, render;
    juce::TextButton playPlain{"Play untransposed"};

    static constexpr int height = 58;

private:
    void timerCallback() override { showStatus(); }
    void showStatus();
    const SongRecord* row() const;

    Show& show;
    const juce::int64 rowId;
    juce::Label shiftLabel{{}, "Transpose"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransposeEditor)
};
