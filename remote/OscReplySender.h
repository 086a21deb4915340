#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <juce_core/juce_core.h>

// Sends the replies to subscribed surfaces on a thread of its own, so that the message thread
// only encodes them: a slow or full socket never holds up a command. At most `maxQueued`
// packets wait; more are dropped (a surface hears the next change, or the next second).
//
// Threads: `queue` on the message thread; `write` on the sender's thread, between `start` and
// `stop` (both on the message thread).
class OscReplySender : private juce::Thread
{
public:
    using Write = std::function<void (const juce::String& host, int port, const void* data, size_t size)>;

    explicit OscReplySender (Write write);
    ~OscReplySender() override;

    void start();
    // Returns once no packet is being written; the ones still waiting are dropped.
    void stop();

    // False when the packet was dropped.
    bool queue (const juce::String& host, int port, const void* data, size_t size);

    static constexpr int maxQueued = 512;

private:
    struct Packet
    {
        juce::String host;
        int port = 0;
        juce::MemoryBlock bytes;
    };

    void run() override;
    bool next (Packet& packet);

    const Write write;
    std::mutex lock;
    std::deque<Packet> packets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscReplySender)
};
