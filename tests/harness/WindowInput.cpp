/*
 * Turns gestures into raw peer events stamped with an artificial clock. Buttons and movement all
 * go through send(), where the change in modifiers from one event to the next makes it a press, a
 * drag or a release, so gestures must be sent in a natural order. The window must have its peer
 * before construction and outlive this object.
 */
#include "harness/WindowInput.h"

WindowInput::WindowInput (juce::Component& w)
    : window (w), time (juce::Time::currentTimeMillis())
{
    jassert (window.getPeer() != nullptr);
}

void WindowInput::send (juce::Component& target, juce::Point<int> position, juce::ModifierKeys modifiers)
{
    // Far apart in time, so no two presses count as a double click.
    time += 1000;
    // The peer expects window coordinates. Each event is 1000 ms after the last, so a click's
    // move, press and release fall at 1000, 2000 and 3000 ms from the start.
    const auto inPeer = window.getLocalPoint (&target, position).toFloat();
    // Code that asks for the global modifiers, not the event's, must see the same buttons.
    juce::ModifierKeys::currentModifiers = modifiers;
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, modifiers,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, time);
}

void WindowInput::move (juce::Component& target, juce::Point<int> position)
{
    send (target, position, {});
}

void WindowInput::press (juce::Component& target, juce::Point<int> position)
{
    // Brings the pointer over the target with no button down, so the press does not arrive from
    // elsewhere.
    move (target, position);
    send (target, position, juce::ModifierKeys::leftButtonModifier);
}

void WindowInput::drag (juce::Component& target, juce::Point<int> position)
{
    // The same event as a press; it drags only because the button is already down.
    send (target, position, juce::ModifierKeys::leftButtonModifier);
}

void WindowInput::release (juce::Component& target, juce::Point<int> position)
{
    send (target, position, {});
}

void WindowInput::click (juce::Component& target, juce::Point<int> position)
{
    press (target, position);
    release (target, position);
}

void WindowInput::rightClick (juce::Component& target, juce::Point<int> position)
{
    move (target, position);
    send (target, position, juce::ModifierKeys::rightButtonModifier);
    send (target, position, {});
}

void WindowInput::wheel (juce::Component& target, juce::Point<int> position, float deltaY)
{
    time += 1000;
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    window.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                        window.getLocalPoint (&target, position).toFloat(), time, details);
}

bool WindowInput::key (const juce::KeyPress& keyPress)
{
    return window.getPeer()->handleKeyPress (keyPress);
}
