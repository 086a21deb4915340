#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <juce_events/juce_events.h>

#include "show/Show.h"
#include "web/PinGuard.h"

class WebClient;
class WebRequest;

// The band view's server (Boost.Beast on one thread of its own): the page's compiled-in files
// over HTTP and the show's state over a WebSocket at /ws, on one address and port. Nothing of
// the disk is served. Clients get the rows and the state as they connect and every message
// published after; a client's command acts only with the right PIN (PinGuard) and goes through
// the show's command intake (the gate every remote shares, its repeat and flood rules) on the
// server's thread, at the time it arrived, which posts it to the message thread. What a client
// sends is held only up to `maxClientFrame` bytes (WebClient), the connections open at once are
// bounded, and so is what waits to be sent to each.
//
// Threads: start, stop, the PIN and publishing run on the message thread, which only ever takes
// the clients' lock for as long as it takes to queue a message. The server's thread accepts,
// answers, reads and writes every connection; it never touches the show, only the strings
// published to it.
class WebServer
{
public:
    explicit WebServer (Show& show);
    ~WebServer();

    // Binds `address` and `port` (0: a free one); false, with the reason in getError(), when it
    // cannot.
    bool start (const juce::String& address, int port);
    void stop();

    bool isRunning() const noexcept { return network != nullptr; }
    int getPort() const noexcept { return boundPort; }
    juce::String getError() const { return error; }

    void setPinHash (const juce::String& hash) { guard.setPinHash (hash); }

    void publishState (const juce::String& json);
    void publishRows (const juce::String& json);

    int clientCount() const;
    juce::int64 commandsRun() const noexcept { return commands.load(); }

    // The name this source gives its commands where the show's intake asks for one.
    static constexpr const char* commandSource = "web";

    static constexpr int maxClients = 32;
    // Connections open at once, pages' and WebSockets': more are closed as they come.
    static constexpr int maxConnections = maxClients + 8;
    // Longer messages from a client are dropped; longer frames or messages close it.
    static constexpr size_t maxClientMessage = 4096, maxClientFrame = 65536;
    // Messages waiting for one client before it counts as not reading (about 6 s of playing).
    static constexpr size_t outboxLimit = 64, outboxBytesLimit = 1 << 20;
    // A WebSocket client silent for this long (pinged at half of it) is closed.
    static constexpr int idleMs = 5000;
    // How long stop waits for the clients to answer its close.
    static constexpr int closingWaitMs = 300;
    static constexpr int acceptRetryMs = 100;

    // Test seam: the monotonic clock the gate and the PIN guard read on the server's thread;
    // set before start.
    std::function<juce::int64()> clock = &CommandGate::now;

private:
    friend class WebClient;
    friend class WebRequest;
    struct Network;

    bool listen (const juce::String& address, int port);
    static void keepFromChildren (int fd);
    void accept();
    std::shared_ptr<void> ticket();

    // From the clients, on the server's thread.
    void admit (const std::shared_ptr<WebClient>& client);
    void received (WebClient& from, std::string_view message);
    void ended (const std::shared_ptr<WebClient>& client);

    void publish (std::string message, std::shared_ptr<const std::string>* latest);
    void reply (WebClient& to, const juce::String& message);
    bool runCommand (TransportCommand command, juce::int64 nowMs);

    CommandIntake& intake;
    // Made on the message thread: other threads only copy it.
    PinGuard guard;
    std::unique_ptr<Network> network;
    int boundPort = 0;
    juce::String error;
    std::string lastFailure;

    mutable std::mutex clientsLock;
    std::vector<std::shared_ptr<WebClient>> clients;
    std::shared_ptr<const std::string> latestState, latestRows;
    std::atomic<juce::int64> commands{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebServer)
};
