/*
 * Opens a WebSocket to the local server and gathers what arrives for the test to read. Civetweb
 * calls received and closed on the client's own thread; they write `kept` and `closedByServer`
 * under `lock`, and the test's thread reads both under the same lock. The waiting methods poll
 * those readers through Harness::waitUntil.
 */
#include "harness/WebSocketClient.h"

#include <thread>

#include <civetweb.h>

#include "harness/Harness.h"

WebSocketClient::WebSocketClient (int port, Hook onReceive)
    : hook (std::move (onReceive))
{
    mg_init_library (MG_FEATURES_WEBSOCKET);
    char error[256] = {};
    // Callbacks can come before the constructor returns, which works because every member is
    // already initialised when its body runs. On failure the connection is null.
    connection = mg_connect_websocket_client ("127.0.0.1", port, 0, error, sizeof (error), "/ws", nullptr,
                                              &WebSocketClient::received, &WebSocketClient::closed, this);
}

// Closing as a browser does, with a close frame, lets the client's thread end at once when the
// server answers; civetweb's own close waits out a read timeout of seconds otherwise.
WebSocketClient::~WebSocketClient()
{
    if (connection != nullptr)
    {
        // The close status in network byte order: 0x03 * 256 + 0xe8 = 1000, a normal closure.
        const char normal[] = {0x03, (char) 0xe8};
        mg_websocket_client_write (connection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, normal, sizeof (normal));

        // Waits at most 100 * 10 ms, about a second, for the closed callback.
        for (int i = 0; i < 100 && !isClosed(); ++i)
            juce::Thread::sleep (10);

        // This joins the client's thread, so no callback can reach the object once its members are
        // destroyed.
        mg_close_connection (connection);
    }

    mg_exit_library();
}

bool WebSocketClient::send (const juce::String& text)
{
    if (connection == nullptr)
        return false;

    return mg_websocket_client_write (connection, MG_WEBSOCKET_OPCODE_TEXT, text.toRawUTF8(),
                                      text.getNumBytesAsUTF8()) > 0;
}

int WebSocketClient::received (mg_connection* from, int bits, char* data, size_t size, void* self)
{
    // The low four bits of `bits` are the opcode, the top one marks a final frame: 0x81 is a whole
    // text message, opcode 1.
    auto& client = *static_cast<WebSocketClient*> (self);

    // The server pings a silent client, as a browser answers by itself; civetweb's client leaves
    // the answer to its user.
    if ((bits & 0x0f) == MG_WEBSOCKET_OPCODE_PING)
        mg_websocket_client_write (from, MG_WEBSOCKET_OPCODE_PONG, data, size);

    // Returning 0 ends the connection, 1 keeps it open; frames other than text are never kept.
    if ((bits & 0x0f) != MG_WEBSOCKET_OPCODE_TEXT)
        return (bits & 0x0f) == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE ? 0 : 1;

    const auto text = juce::String::fromUTF8 (data, (int) size);

    // Called without the lock, so a hook may read messages() or count(); the mutex is not
    // recursive and would deadlock.
    if (client.hook)
        client.hook (text);

    const std::lock_guard<std::mutex> held (client.lock);
    client.kept.push_back (text);
    return 1;
}

void WebSocketClient::closed (const mg_connection*, void* self)
{
    auto& client = *static_cast<WebSocketClient*> (self);
    const std::lock_guard<std::mutex> held (client.lock);
    client.closedByServer = true;
}

std::vector<juce::String> WebSocketClient::messages() const
{
    const std::lock_guard<std::mutex> held (lock);
    return kept;
}

std::vector<juce::var> WebSocketClient::ofType (const juce::String& type) const
{
    std::vector<juce::var> found;

    for (const auto& text : messages())
    {
        // Text that is not JSON parses to a void var, whose type reads as an empty string.
        const auto json = juce::JSON::parse (text);

        if (json["type"].toString() == type)
            found.push_back (json);
    }

    return found;
}

size_t WebSocketClient::count() const
{
    const std::lock_guard<std::mutex> held (lock);
    return kept.size();
}

bool WebSocketClient::isClosed() const
{
    const std::lock_guard<std::mutex> held (lock);
    return closedByServer;
}

bool WebSocketClient::waitFor (const std::function<bool (const std::vector<juce::String>&)>& condition, int timeoutMs)
{
    return Harness::waitUntil ([&] { return condition (messages()); }, timeoutMs);
}

bool WebSocketClient::waitForType (const juce::String& type, int timeoutMs)
{
    return Harness::waitUntil ([&] { return !ofType (type).empty(); }, timeoutMs);
}

void WebSocketClient::closeAll (std::vector<std::unique_ptr<WebSocketClient>>& clients)
{
    std::vector<std::thread> closing;

    // Each thread takes over one client and destroys it, so the waits overlap instead of adding
    // up.
    for (auto& c : clients)
        closing.emplace_back ([client = std::move (c)]() mutable { client.reset(); });

    // A thread still joinable when destroyed would end the program.
    for (auto& t : closing)
        t.join();

    clients.clear();
}
