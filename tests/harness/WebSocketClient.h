#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

struct mg_connection;

// A phone on the band view's WebSocket, as the tests play it: civetweb's own client on
// 127.0.0.1, keeping every text message it receives (in order), and whether the server closed
// it. `onReceive` runs on the client's thread as each message arrives, before it is kept. Made
// and used on the test's thread.
class WebSocketClient
{
public:
    using Hook = std::function<void (const juce::String&)>;

    explicit WebSocketClient (int port, Hook onReceive = {});
    ~WebSocketClient();

    bool isConnected() const noexcept { return connection != nullptr; }
    bool send (const juce::String& text);

    std::vector<juce::String> messages() const;
    // The messages of `type` ("state", "rows", "refused").
    std::vector<juce::var> ofType (const juce::String& type) const;
    size_t count() const;
    bool isClosed() const;

    // Waits (running the message thread) until `condition` holds of the messages.
    bool waitFor (const std::function<bool (const std::vector<juce::String>&)>& condition, int timeoutMs = 3000);
    bool waitForType (const juce::String& type, int timeoutMs = 3000);

    // Closes many at once: civetweb's client takes a read timeout's slice to end each.
    static void closeAll (std::vector<std::unique_ptr<WebSocketClient>>& clients);

private:
    static int received (mg_connection*, int bits, char* data, size_t size, void* self);
    static void closed (const mg_connection*, void* self);

    Hook hook;
    mutable std::mutex lock;
    std::vector<juce::String> kept;
    bool closedByServer = false;
    mg_connection* connection = nullptr;
};
