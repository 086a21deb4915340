#include "remote/SubscribeLimiter.h"

#include <algorithm>

bool SubscribeLimiter::admit (const juce::String& host, juce::int64 nowMs)
{
    auto* sender = senderFor (host, nowMs);

    if (sender == nullptr)
        return false;

    if (nowMs - sender->windowStart >= 1000)
    {
        sender->windowStart = nowMs;
        sender->count = 0;
    }

    return ++sender->count <= perSecond;
}

// Addresses quiet for a second are forgotten when room is needed; none is dropped while it
// is still counted, so a flood cannot push itself out of the count.
SubscribeLimiter::Sender* SubscribeLimiter::senderFor (const juce::String& host, juce::int64 nowMs)
{
    const auto known = std::find_if (senders.begin(), senders.end(), [&] (const Sender& s) { return s.host == host; });

    if (known != senders.end())
        return &*known;

    if ((int) senders.size() >= maxSenders)
        senders.erase (std::remove_if (senders.begin(), senders.end(),
                                       [nowMs] (const Sender& s) { return nowMs - s.windowStart >= 1000; }),
                       senders.end());

    if ((int) senders.size() >= maxSenders)
        return nullptr;

    senders.push_back ({host, nowMs, 0});
    return &senders.back();
}
