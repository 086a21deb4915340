#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"

// How far the song heard has come, as a bar; a press or a drag on it moves the song that plays or
// is paused to the frame under the pointer (rehearsal). It never takes the keyboard. Message
// thread.
class SongProgressBar : public juce::Component
{
public:
    explicit SongProgressBar (Show& show);

    // Repaints only the pixels between the old and the new end of the fill.
    void setFraction (float newFraction);
    float getFraction() const noexcept { return fraction; }

    // The song's frame a press at `x` moves to.
    juce::int64 frameAt (int x) const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

    static constexpr juce::uint32 trackColour = 0xFF303030;
    static constexpr juce::uint32 fillColour = 0xFF00BFFF; // deep sky blue, as the window's frame

private:
    int fillEnd (float f) const noexcept;
    void seekTo (int x);

    Show& show;
    float fraction = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongProgressBar)
};
