#pragma once

#include <juce_core/juce_core.h>

// A session bus of the test's own (dbus-daemon), named in DBUS_SESSION_BUS_ADDRESS while it
// lives, so that the player's MPRIS service and playerctl meet there and nowhere else.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool isRunning() const noexcept { return pid > 0; }
    // Names this bus in DBUS_SESSION_BUS_ADDRESS again (the harness clears it).
    void use() const;

    // Calls a method of the player's MPRIS Player interface ("Next"), as the desktop would:
    // through playerctl where it is installed, else straight through sdbus-c++.
    static void callPlayer (const juce::String& method);
    // A property of the Player interface, read through sdbus-c++ ("PlaybackStatus").
    static juce::String playerStatus();
    // The Player's Position, in microseconds.
    static juce::int64 position();
    // Seek, SetPosition and OpenUri straight through sdbus-c++: the D-Bus error's name when the
    // player refused the call, empty when it took it.
    static juce::String seek (juce::int64 offsetMicroseconds);
    static juce::String setPosition (const juce::String& trackId, juce::int64 positionMicroseconds);
    static juce::String openUri (const juce::String& uri);
    // Volume as a client sets it: through playerctl where it is installed, else a property write.
    static void setVolume (double volume);
    static double volume();
    static bool canSeek();
    // Metadata's entry (strings, string arrays, the length and the track's path) as text.
    static juce::String metadata (const std::string& key);

    static bool hasPlayerctl();

private:
    int pid = 0;
    juce::String address;
};
