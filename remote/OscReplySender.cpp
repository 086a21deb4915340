/*
 * Hands encoded packets from the queueing thread to a writing thread through a deque under a
 * mutex. The writer takes one packet at a time and calls `write` with the mutex released, so a
 * slow write does not block `queue`.
 */
#include "remote/OscReplySender.h"

#include "base/Guarded.h"

OscReplySender::OscReplySender (Write w)
    : juce::Thread ("OSC replies")
    , write (std::move (w))
{
}

OscReplySender::~OscReplySender()
{
    stop();
}

void OscReplySender::start()
{
    if (!isThreadRunning())
        startThread();
}

void OscReplySender::stop()
{
    signalThreadShouldExit();
    notify();
    stopThread (2000);

    const std::lock_guard<std::mutex> guard (lock);
    packets.clear();
}

bool OscReplySender::queue (const juce::String& host, int port, const void* data, size_t size)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if ((int) packets.size() >= maxQueued)
            return false;

        packets.push_back ({host, port, juce::MemoryBlock (data, size)});
    }

    notify();
    return true;
}

bool OscReplySender::next (Packet& packet)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (packets.empty())
        return false;

    packet = std::move (packets.front());
    packets.pop_front();
    return true;
}

void OscReplySender::run()
{
    while (!threadShouldExit())
    {
        Packet packet;

        if (!next (packet))
        {
            // A notify that lands between the empty check and this wait is kept by the thread's
            // event: the wait then returns at once and the packet is not left lying.
            wait (-1);
            continue;
        }

        guarded ("OSC replies",
                 [&] { write (packet.host, packet.port, packet.bytes.getData(), packet.bytes.getSize()); });
    }
}
