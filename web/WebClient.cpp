#include "web/WebClient.h"

#include "web/WebServer.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;

WebClient::WebClient (beast::tcp_stream stream, WebServer& owner, std::shared_ptr<void> counted, Limits l)
    : executor (stream.get_executor())
    , socket (std::move (stream))
    , server (owner)
    , ticket (std::move (counted))
    , limits (l)
    , incoming (l.messageLimit)
{
    beast::error_code failed;
    const auto remote = beast::get_lowest_layer (socket).socket().remote_endpoint (failed);

    if (!failed)
        address = remote.address().to_string();
}

// The stream's own timeouts from here on: the handshake's, then the idle client's, pinged at
// half of it as a browser answers by itself. Compression stays off, as it is by default: a
// compressed frame would not tell its size.
void WebClient::accept (Request request)
{
    beast::get_lowest_layer (socket).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::milliseconds (limits.idleMs);
    timeout.idle_timeout = std::chrono::milliseconds (limits.idleMs);
    timeout.keep_alive_pings = true;
    socket.set_option (timeout);
    socket.read_message_max (limits.messageLimit);
    socket.text (true);
    socket.async_accept (request, [self = shared_from_this()] (beast::error_code e) { self->opened (e); });
}

void WebClient::opened (beast::error_code error)
{
    if (error)
        return;

    server.admit (shared_from_this());
    readNext();
}

void WebClient::readNext()
{
    incoming.clear();
    socket.async_read (incoming, [self = shared_from_this()] (beast::error_code e, size_t) { self->read (e); });
}

// Any end of the connection ends the reading: the peer's close, a message too long (after
// the stream's close frame), a timeout, the socket closed here.
void WebClient::read (beast::error_code error)
{
    if (error)
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            ended = true;
        }

        server.ended (shared_from_this());
        return;
    }

    if (socket.got_text() && !isDropped())
    {
        const auto data = incoming.cdata();
        server.received (*this, std::string_view (static_cast<const char*> (data.data()), data.size()));
    }

    readNext();
}

bool WebClient::send (Message message)
{
    bool abandoning = false;
    {
        const std::lock_guard<std::mutex> held (lock);

        if (dropped || closing)
            return false;

        if (outbox.size() >= limits.outboxLimit || outboxBytes + message->size() > limits.outboxBytesLimit)
        {
            dropped = true;
            closing = true;
            outbox.clear();
            outboxBytes = 0;
            abandoning = true;
        }
        else
        {
            outboxBytes += message->size();
            outbox.push_back (std::move (message));
        }
    }

    // (The explicit null stands for Asio's default argument, written 0.)
    if (abandoning)
        boost::asio::post (
            executor, [self = shared_from_this()] { self->abandon(); }, nullptr);
    else
        kick();

    return !abandoning;
}

void WebClient::sendAndClose (Message message, int status)
{
    {
        const std::lock_guard<std::mutex> held (lock);

        if (closing)
            return;

        if (message != nullptr)
        {
            outboxBytes += message->size();
            outbox.push_back (std::move (message));
        }

        closing = true;
        closeStatus = status;
    }

    kick();
}

bool WebClient::isDropped() const
{
    const std::lock_guard<std::mutex> held (lock);
    return dropped;
}

// Starts the writing on the server's thread unless it is under way.
void WebClient::kick()
{
    {
        const std::lock_guard<std::mutex> held (lock);

        if (busy)
            return;

        busy = true;
    }

    boost::asio::post (
        executor, [self = shared_from_this()] { self->writeNext(); }, nullptr);
}

// One message at a time (the stream takes one write at a time), then the close once the
// outbox is empty.
void WebClient::writeNext()
{
    std::unique_lock<std::mutex> held (lock);

    if (dropped || ended)
        return;

    if (outbox.empty())
    {
        if (!closing)
        {
            busy = false;
            return;
        }

        const auto reason = websocket::close_reason ((std::uint16_t) closeStatus);
        held.unlock();
        socket.async_close (reason, [self = shared_from_this()] (beast::error_code) {});
        return;
    }

    writing = std::move (outbox.front());
    outbox.pop_front();
    outboxBytes -= writing->size();
    held.unlock();
    socket.async_write (boost::asio::buffer (*writing),
                        [self = shared_from_this()] (beast::error_code e, size_t) { self->written (e); });
}

void WebClient::written (beast::error_code error)
{
    if (!error)
    {
        writeNext();
        return;
    }

    // A connection that cannot be written to any more takes nothing more.
    const std::lock_guard<std::mutex> held (lock);
    dropped = true;
    outbox.clear();
    outboxBytes = 0;
}

// A client that does not read would not read a close frame either, and a write to it may be
// stuck: its socket is closed, which ends the write and the reading.
void WebClient::abandon()
{
    beast::get_lowest_layer (socket).close();
}
