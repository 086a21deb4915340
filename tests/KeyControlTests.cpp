#include <gtest/gtest.h>

#include <atomic>

#include "RemoteStage.h"

namespace
{
// Three songs in the window, a pedal on the MIDI input, and one clock for the keyboard and the
// pedal, set by the test.
struct KeyControl : RemoteStage
{
    KeyControl() : RemoteStage (3, false) {}

    bool press (const juce::KeyPress& key)
    {
        now += 100;
        return input->key (key);
    }
};
} // namespace

// A page turner's keys run the transport from the window: Space plays and pauses, the page and
// arrow keys go on and back, Home goes back to the start of the song.
TEST_F (KeyControl, PageTurnerKeysRunTheTransport)
{
    struct Step
    {
        const char* what;
        juce::KeyPress key;
        TransportState state;
        int current;
    };

    const Step steps[] = {
        { "space plays", juce::KeyPress (juce::KeyPress::spaceKey), Playing, 0 },
        { "right goes on", juce::KeyPress (juce::KeyPress::rightKey), Playing, 1 },
        { "page down goes on", juce::KeyPress (juce::KeyPress::pageDownKey), Playing, 2 },
        { "left goes back", juce::KeyPress (juce::KeyPress::leftKey), Playing, 1 },
        { "page up goes back", juce::KeyPress (juce::KeyPress::pageUpKey), Playing, 0 },
        { "space pauses", juce::KeyPress (juce::KeyPress::spaceKey), Paused, 0 },
        { "home rewinds the paused song", juce::KeyPress (juce::KeyPress::homeKey), Stopped, 0 },
        { "space plays again", juce::KeyPress (juce::KeyPress::spaceKey), Playing, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        EXPECT_TRUE (press (step.key));
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == step.state; }));
        EXPECT_EQ (show.currentIndex, step.current);
    }

    // A key with a modifier is not the page turner's.
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (show.currentIndex, 0);

    // Once a transport button was clicked, Space still pauses: the buttons never take the keyboard.
    input->click (*h.app().getMainWindow()->mainContent->rainbowPanel.transportPanel.playButton, { 15, 21 });
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Paused; }));
}

// The keyboard and the pedal go through one gate: within 50 ms of a command from one, a command
// from the other is dropped; after it, it acts.
TEST_F (KeyControl, KeysAndPedalsShareOneGate)
{
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (show.currentIndex, 1);

    now += 30;
    pedal (113); // next, 30 ms after the key
    EXPECT_EQ (show.currentIndex, 1);

    now += 30;
    pedal (113); // 60 ms after the key
    EXPECT_EQ (show.currentIndex, 2);

    now += 10;
    EXPECT_FALSE (show.gated (TransportCommand::previousTrack));
    EXPECT_TRUE (input->key (juce::KeyPress (juce::KeyPress::leftKey))); // handled, but gated
    EXPECT_EQ (show.currentIndex, 2);

    now += 100;
    EXPECT_TRUE (show.gated (TransportCommand::previousTrack));
    EXPECT_EQ (show.currentIndex, 1);
}
