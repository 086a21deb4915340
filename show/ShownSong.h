#pragma once

#include <juce_core/juce_core.h>

// The song every view and remote shows, read from the show at one moment: the playing row while
// the show is not stopped, otherwise the current row (what play starts). Its time is the engine's
// heard time only when the engine holds this very song; a row that is not loaded (cued while
// stopped, or next after a song that stopped the set) shows its own length with nothing heard,
// so no view puts one song's time under another song's title. Message thread.
struct ShownSong
{
    // What the set does once the shown song has ended: the row that comes next (-1: none) and
    // whether the set goes on into it by itself or stops before it.
    struct Following
    {
        int index = -1;
        bool goesOn = false; // the set runs on into it (after the wait, when there is one)
        double waitSeconds = 0.0;
    };

    int index = -1;      // its row; -1 when none
    juce::int64 id = 0;  // its row's id; 0 when none
    bool loaded = false; // the engine holds this song: its heard frame moves as it plays
    // Its heard frame and length in frames of `rate` per second: the engine's, when loaded;
    // otherwise nothing heard and the row's tagged length in seconds (rate 1). 0: unknown.
    juce::int64 heardFrame = 0, lengthFrames = 0;
    double rate = 1.0;
    Following following;
    // The set holds in the wait before this song, which it joined: the seconds still to come.
    bool waiting = false;
    double waitLeftSeconds = 0.0;

    bool hasLength() const noexcept { return lengthFrames > 0 && rate > 0.0; }
    juce::int64 clampedHeard() const noexcept { return juce::jlimit ((juce::int64) 0, lengthFrames, heardFrame); }
    double elapsedSeconds() const noexcept { return hasLength() ? (double) clampedHeard() / rate : 0.0; }
    double remainingSeconds() const noexcept
    {
        return hasLength() ? (double) (lengthFrames - clampedHeard()) / rate : 0.0;
    }
    double lengthSeconds() const noexcept { return hasLength() ? (double) lengthFrames / rate : 0.0; }
    // Of the song heard, 0 to 1.
    float fraction() const noexcept
    {
        return hasLength() ? (float) ((double) clampedHeard() / (double) lengthFrames) : 0.0f;
    }
};
