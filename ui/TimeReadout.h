#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ShowTicker.h"
#include "ui/SongProgressBar.h"

// The main panel's time line, in the free strip under the set list: the song's elapsed time, a
// progress bar that seeks, what is left of the song, and what is left of the set. Each text is
// repainted only when it reads differently. Message thread.
class TimeReadout : public juce::Component
{
public:
    explicit TimeReadout (Show& show);

    // Reads the show again now (the ticker calls it after every change and while a song plays).
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;

    enum Field
    {
        elapsed,
        remaining,
        setLeft,
        numFields
    };

    const juce::String& getText (Field field) const noexcept { return texts[(size_t) field]; }
    juce::Rectangle<int> getTextBounds (Field field) const noexcept { return areas[(size_t) field]; }
    bool isTicking() const noexcept { return ticker.isTicking(); }

    SongProgressBar bar;

    static constexpr int width = 500, height = 36;
    static constexpr float fontHeight = 15.0f;

private:

    Show& show;
    std::array<juce::String, numFields> texts;
    std::array<juce::Rectangle<int>, numFields> areas;
    ShowTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeReadout)
};
