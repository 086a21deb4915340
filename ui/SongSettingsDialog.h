#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"
#include "ui/StemEditor.h"
#include "ui/TransposeEditor.h"
#include "ui/RouteEditor.h"

// "Song settings…": what follows the song (next, stop, wait with its seconds), its trim, the MIDI
// messages it sends as it starts (hex bytes, one message per line, each echoed in plain words),
// and its measured loudness, which follows the show while the dialog is open (a song measured
// meanwhile, levelling turned on or off). OK hands the settings to the show; nothing else is
// written here. Message thread only.
class SongSettingsDialog : public juce::Component, private Show::Listener
{
public:
    SongSettingsDialog (Show& show, juce::int64 rowId);
    ~SongSettingsDialog() override;

    // Opens the dialog for the row at `index` in a window of its own over `parent`.
    static juce::DialogWindow* open (Show& show, int index, juce::Component* parent);

    void resized() override;

    // The settings as the fields say, or nothing while a field holds something invalid.
    std::optional<SongSettings> chosen() const;
    void applyAndClose();

    juce::ComboBox after;
    juce::TextEditor waitSeconds;
    juce::Slider trim;
    juce::TextEditor midi;
    juce::Label midiWords, loudness, problem;
    juce::TextButton ok{"OK"}, cancel{"Cancel"};
    std::unique_ptr<StemEditor> stems;
    TransposeEditor transposer;
    RouteEditor route;

    enum AfterChoice
    {
        afterNext = 1,
        afterStop,
        afterWait
    };

private:
    void showChanged (int changes) override;
    void showLoudness();
    void showSettings (const SongSettings& settings);
    void fieldsChanged();
    juce::String loudnessText (const SongRecord& row) const;
    void close();

    Show& show;
    const juce::int64 rowId;
    SongSettings original;
    juce::Label afterLabel{{}, "After the song"}, trimLabel{{}, "Trim (dB)"},
        midiLabel{{}, "MIDI at its start (hex, one message per line)"},
        stemsLabel{{}, "Stems (files that start with the song, each to its bus)"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongSettingsDialog)
};
