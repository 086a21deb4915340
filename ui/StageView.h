#pragma once

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

#include "devices/AudioOutput.h"
#include "ui/ShowTicker.h"
#include "ui/SongProgressBar.h"

// The show as read from the stage, a few metres away: what is left of the song in large digits
// (warning colour in its last 30 s, tenths in its last 10; during a wait before the song, the
// wait's countdown, "WAIT 2.5"), its elapsed time and a progress bar
// that seeks, the song's title, artist and key, what comes next and whether the set goes on into
// it, what is left of the set, the transport's state and, when the audio output is in trouble,
// its status. The type scales with the view. Each field is repainted only when it reads
// differently. Message thread.
class StageView : public juce::Component, private AudioOutput::Listener
{
public:
    StageView (Show& show, AudioOutput& audioOutput);
    ~StageView() override;

    enum Field
    {
        transport,
        setLeft,
        remaining,
        elapsed,
        title,
        artist,
        key,
        next,
        device,
        numFields
    };

    const juce::String& getText (Field field) const noexcept { return texts[(size_t) field]; }
    juce::Rectangle<int> getTextBounds (Field field) const noexcept { return areas[(size_t) field]; }
    bool isWarning() const noexcept { return warning; }
    bool isTicking() const noexcept { return ticker.isTicking(); }
    // How many times it has painted (the benchmark counts the repaints of an idle view).
    int getPaintCount() const noexcept { return paints; }

    // Reads the show again now (the ticker calls it after every change and while a song plays).
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;

    SongProgressBar bar;

    static constexpr double warningSeconds = 30.0;
    static constexpr juce::uint32 warningColour = 0xFFFF4500; // orange red
    // The transport's state while a song plays with the audio output not open, and the device's
    // line then: in the device's trouble colour, never the green of a set that is heard.
    static constexpr const char* soundlessText = "PLAYING, NO SOUND";
    static constexpr juce::uint32 deviceTroubleColour = 0xFFFFC0CB; // pink
    // The digits' height, as a share of the view's.
    static constexpr float digitShare = 0.24f;

private:
    void audioOutputChanged() override;
    void setText (Field field, const juce::String& text);
    void layOutRows (juce::Rectangle<int> area);
    juce::String transportText() const;
    static juce::String songsAfterText (int songs);
    static juce::String waitText (double seconds);
    juce::String nextText (const ShownSong::Following& following) const;
    juce::String keyLine (const SongRecord& row) const;
    juce::Font fontFor (Field field) const;
    juce::Colour colourFor (Field field) const;

    Show& show;
    AudioOutput& audio;
    std::array<juce::String, numFields> texts;
    std::array<juce::Rectangle<int>, numFields> areas;
    float digitsFontHeight = 100.0f;
    bool warning = false;
    int paints = 0;
    ShowTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageView)
};
