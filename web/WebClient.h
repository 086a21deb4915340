#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct mg_connection;

// One browser on the WebSocket: what is to be sent to it waits in a short outbox, and a thread
// of its own writes it, so that a client that stops reading holds up nobody but itself. When
// its outbox overflows it is dropped: nothing more is queued and it is sent a close frame.
// `send` from any thread; made and destroyed on the connection's civetweb thread (destroyed in
// its close handler, while the connection is still valid).
class WebClient
{
public:
    // Dropped once `outboxLimit` messages or `outboxBytesLimit` bytes wait.
    WebClient (mg_connection* connection, size_t outboxLimit, size_t outboxBytesLimit);
    ~WebClient();

    // False once the client is dropped (now or before).
    bool send (std::string message);
    // Sends `message` (none when empty), then closes the connection with the status given.
    void sendAndClose (std::string message, int closeStatus);
    bool isDropped() const;

private:
    void run();
    void writeClose (int status);

    mg_connection* const connection;
    const size_t limit, bytesLimit;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> outbox;
    size_t outboxBytes = 0;
    bool stopping = false, dropped = false, closing = false;
    int closeStatus = 1000;
    std::thread writer;
};
