#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "remote/OscDispatcher.h"
#include "remote/OscReplies.h"
#include "remote/OscReplySender.h"
#include "remote/ShowPost.h"
#include "remote/SocketWait.h"
#include "remote/SubscribeLimiter.h"
#include "show/Show.h"

// The OSC remote: a UDP socket bound to the loopback address, or to every address once the
// musician allows the network, and a thread of its own that reads it. liblo decodes each packet
// (OscDispatcher); transport commands go through the show's command intake on that thread and
// are posted to the message thread; cues and the lock are posted as they come, subscriptions once
// they passed the limiter (SubscribeLimiter). A lock from anywhere locks; an unlock acts from this
// computer (the loopback), and from the network only when the musician allowed that
// (Show::allowsOscUnlockFromNetwork). Malformed packets are counted and dropped. liblo's own server binds every address, with no way to keep
// to the loopback, so the socket is JUCE's and only the protocol is liblo's.
//
// Threads: start, stop and the replies' encoding run on the message thread; `run` on the
// server's thread, which shares only the gate and the counters (atomics) with the others; the
// replies are written by their own thread (OscReplySender), through the server's socket.
class OscServer : private juce::Thread
{
public:
    explicit OscServer (Show& show);
    ~OscServer() override;

    // Binds `port` (0: a free one) and starts reading; false, with one trace line, when the
    // port cannot be bound: the player goes on without OSC.
    bool start (int port, bool fromNetwork);
    void stop();

    bool isListening() const noexcept { return socket != nullptr; }
    int getPort() const noexcept { return boundPort; }
    juce::int64 malformedPackets() const noexcept { return malformed.load(); }
    juce::int64 subscribesDropped() const noexcept { return subscribesRefused.load(); }
    OscReplies& getReplies() noexcept { return replies; }

private:
    void run() override;
    void receive (const void* data, int size, const juce::String& host, int port);
    void request (const OscDispatcher::Request& request, const juce::String& host, int port);
    void subscribe (const juce::String& host, int port);
    void sendReply (const juce::String& host, int port, const void* data, size_t size);
    static void lockFrom (Show& show, bool on, const juce::String& host);
    static bool isThisComputer (const juce::String& host);

    ShowPost toShow;
    OscReplySender replySender;
    OscReplies replies;
    // Made on the message thread: the server's thread only copies it.
    juce::WeakReference<OscServer> self;
    std::unique_ptr<juce::DatagramSocket> socket;
    // Made with the socket: the server's thread sleeps in it until a packet or its stop.
    std::unique_ptr<SocketWait> waiting;
    int boundPort = 0;
    std::atomic<juce::int64> malformed { 0 }, subscribesRefused { 0 };
    SubscribeLimiter limiter; // server thread

    static constexpr int maxPacket = 65536;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscServer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscServer)
};
