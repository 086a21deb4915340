#pragma once

#include <vector>

#include <juce_core/juce_core.h>

// Lets through at most `perSecond` subscriptions a second from each sending address, whatever
// port each comes from, and keeps track of at most `maxSenders` addresses at a time: a flood
// of subscriptions, from one address or from many, stops here on the OSC server's thread and
// never reaches the message thread. A surface renews its subscription every few seconds at
// most, far below these. Server thread only.
class SubscribeLimiter
{
public:
    bool admit (const juce::String& host, juce::int64 nowMs);

    static constexpr int perSecond = 4;
    static constexpr int maxSenders = 64;

private:
    struct Sender
    {
        juce::String host;
        juce::int64 windowStart = 0;
        int count = 0;
    };

    Sender* senderFor (const juce::String& host, juce::int64 nowMs);

    std::vector<Sender> senders;
};
