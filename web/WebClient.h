#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

class WebServer;

// One browser on the WebSocket (Boost.Beast), on the server's one thread. What a client sends
// is held only up to a bound: a frame or message that declares more than `messageLimit` bytes
// closes the connection (1009) as its header is read, before any of it is held, so that no
// client can make the player keep more than a few tens of kilobytes for it, whatever it
// declares or streams. What is to be sent waits in a short outbox; a client whose outbox
// overflows is not reading and is dropped: nothing more is queued and its socket is closed.
// `send` and `sendAndClose` from any thread; everything else on the server's thread. Kept alive
// by its pending operations and by the server's list of clients.
class WebClient : public std::enable_shared_from_this<WebClient>
{
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    // One published message, shared by every client it waits for.
    using Message = std::shared_ptr<const std::string>;

    struct Limits
    {
        // Messages of more are closed on; the server reads those up to it and drops them.
        size_t messageLimit;
        // Dropped once `outboxLimit` messages or `outboxBytesLimit` bytes wait.
        size_t outboxLimit, outboxBytesLimit;
        // Without a frame from the client for this long (it is pinged at half), it is closed.
        int idleMs;
    };

    // `ticket` counts the connection as open for as long as this lives.
    WebClient (boost::beast::tcp_stream stream, WebServer& server, std::shared_ptr<void> ticket, Limits limits);

    // Answers the handshake of `request`, then reads until the connection ends.
    void accept (Request request);

    // False once the client is dropped (now or before).
    bool send (Message message);
    // Sends `message` (none when null), then closes the connection with the status given.
    void sendAndClose (Message message, int closeStatus);
    bool isDropped() const;

    // The client's IP address, as the PIN guard counts it.
    const std::string& getAddress() const noexcept { return address; }

private:
    void opened (boost::beast::error_code error);
    void readNext();
    void read (boost::beast::error_code error);
    void kick();
    void writeNext();
    void written (boost::beast::error_code error);
    void abandon();

    // The stream is touched only on the server's thread; other threads post to its executor.
    const boost::asio::any_io_executor executor;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket;
    WebServer& server;
    const std::shared_ptr<void> ticket;
    const Limits limits;
    std::string address;
    boost::beast::flat_buffer incoming;

    mutable std::mutex lock;
    std::deque<Message> outbox;
    Message writing;
    size_t outboxBytes = 0;
    // `busy`: a write, a close or the call that starts one is under way.
    bool busy = false, dropped = false, closing = false, ended = false;
    int closeStatus = 1000;
};
