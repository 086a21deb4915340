#pragma once

#include <functional>
#include <vector>

#include <juce_events/juce_events.h>
#include <lo/lo_types.h>

#include "show/Show.h"

// What control surfaces that subscribed hear back: /lumora/state (playing, paused, stopped) and
// /lumora/song (row, artist, title, key) on subscribing and on each change, and /lumora/remaining
// (seconds) once a second while a song plays, for 60 s after the surface's last /subscribe. At
// most `maxSubscribers` are kept: a new one beyond them drops the one that subscribed longest
// ago. Message thread only: subscriptions arrive here posted by the server's thread, and the
// replies are encoded here and handed to `send`, which the server gives (and which sends them
// from a thread of its own).
class OscReplies : private Show::Listener,
                   private juce::Timer
{
public:
    // Sends an encoded OSC packet to a host and port.
    using Sender = std::function<void (const juce::String& host, int port, const void* data, size_t size)>;

    OscReplies (Show& show, Sender send);
    ~OscReplies() override;

    void subscribe (const juce::String& host, int port, juce::int64 nowMs);
    int subscriberCount() const noexcept { return (int) subscribers.size(); }

    static constexpr int subscriptionMs = 60000;
    static constexpr int maxSubscribers = 32;

private:
    struct Subscriber
    {
        juce::String host;
        int port;
        juce::int64 until;
    };

    void showChanged (int changes) override;
    void timerCallback() override;

    void sendState (const Subscriber& to);
    void sendSong (const Subscriber& to);
    static juce::String keyOf (const SongRecord* row);
    void sendRemaining (const Subscriber& to);
    void deliver (const Subscriber& to, const char* path, lo_message message);
    void dropExpired (juce::int64 nowMs);
    juce::String stateName() const;

    Show& show;
    Sender send;
    // In the order they last subscribed, the longest ago first.
    std::vector<Subscriber> subscribers;
    juce::String lastState;
    int lastRow = -2;
    juce::String lastKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscReplies)
};
