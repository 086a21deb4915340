#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Feeds mouse and key events into a window's native peer, the way the windowing system does,
// so they travel the framework's real routes: hit-testing, mouse capture, drag and drop, focus
// and key listeners. Positions are given in the target component's own coordinates.
class WindowInput
{
public:
    explicit WindowInput (juce::Component& window);

    void move (juce::Component& target, juce::Point<int> position);
    void press (juce::Component& target, juce::Point<int> position);
    void drag (juce::Component& target, juce::Point<int> position);
    void release (juce::Component& target, juce::Point<int> position);
    void click (juce::Component& target, juce::Point<int> position);
    // A press and release of the right button (the popup-menu click).
    void rightClick (juce::Component& target, juce::Point<int> position);
    void wheel (juce::Component& target, juce::Point<int> position, float deltaY);
    bool key (const juce::KeyPress& key);

private:
    void send (juce::Component& target, juce::Point<int> position, juce::ModifierKeys modifiers);

    juce::Component& window;
    juce::int64 time;
};
