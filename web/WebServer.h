#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "show/Show.h"
#include "web/PinGuard.h"

struct mg_connection;
struct mg_context;
class WebClient;

// The band view's server (civetweb): the page's compiled-in files over HTTP and the show's state
// over a WebSocket at /ws, on one address and port. Nothing of the disk is served. Clients get
// the rows and the state as they connect and every message published after; a client's command
// acts only with the right PIN (PinGuard) and goes through the show's command intake (the gate
// every remote shares, its repeat and flood rules) on the server's thread, at the time it arrived,
// which posts it to the message thread.
//
// Threads: start, stop, the PIN and publishing run on the message thread, which only ever takes
// the clients' lock for as long as it takes to queue a message: each client's writing is done by
// its own thread (WebClient). civetweb's threads answer requests and read the sockets; they never
// touch the show, only the strings published to them.
class WebServer
{
public:
    explicit WebServer (Show& show);
    ~WebServer();

    // Binds `address` and `port` (0: a free one); false, with the reason in getError(), when it
    // cannot.
    bool start (const juce::String& address, int port);
    void stop();

    bool isRunning() const noexcept { return context != nullptr; }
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
    static constexpr size_t maxClientMessage = 4096;
    // Messages waiting for one client before it counts as not reading (about 6 s of playing).
    static constexpr size_t outboxLimit = 64, outboxBytesLimit = 1 << 20;
    // How long stop waits for the clients to answer its close.
    static constexpr int closingWaitMs = 300;

    // Test seam: the monotonic clock the gate and the PIN guard read on the server's threads;
    // set before start.
    std::function<juce::int64()> clock = &CommandGate::now;

private:
    struct Connection;

    static int beginRequest (mg_connection* connection);
    static int logMessage (const mg_connection*, const char*) { return 1; }
    static int onConnect (const mg_connection* connection, void* server);
    static void onReady (mg_connection* connection, void* server);
    static int onData (mg_connection* connection, int bits, char* data, size_t size, void* server);
    static void onClose (const mg_connection* connection, void* server);

    void publish (std::string message, std::string* latest);
    void received (Connection& from, const char* data, size_t size);
    void reply (Connection& to, const juce::String& message);
    bool runCommand (TransportCommand command, juce::int64 nowMs);

    CommandIntake& intake;
    // Made on the message thread: other threads only copy it.
    PinGuard guard;
    mg_context* context = nullptr;
    int boundPort = 0;
    juce::String error;

    mutable std::mutex clientsLock;
    std::vector<std::shared_ptr<WebClient>> clients;
    std::string latestState, latestRows;
    std::atomic<juce::int64> commands{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebServer)
};
