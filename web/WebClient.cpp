#include "web/WebClient.h"

#include <civetweb.h>
#include <juce_core/juce_core.h>

WebClient::WebClient (mg_connection* c, size_t outboxLimit, size_t outboxBytesLimit)
    : connection (c)
    , limit (outboxLimit)
    , bytesLimit (outboxBytesLimit)
    , writer ([this] { run(); })
{
}

WebClient::~WebClient()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
    }

    wake.notify_one();
    writer.join();
}

bool WebClient::send (std::string message)
{
    {
        const std::lock_guard<std::mutex> held (lock);

        if (dropped || closing)
            return false;

        if (outbox.size() >= limit || outboxBytes + message.size() > bytesLimit)
        {
            dropped = true;
            closing = true;
            closeStatus = 1008;
            outbox.clear();
            outboxBytes = 0;
        }
        else
        {
            outboxBytes += message.size();
            outbox.push_back (std::move (message));
        }
    }

    wake.notify_one();
    return !isDropped();
}

void WebClient::sendAndClose (std::string message, int status)
{
    {
        const std::lock_guard<std::mutex> held (lock);

        if (closing)
            return;

        if (!message.empty())
        {
            outboxBytes += message.size();
            outbox.push_back (std::move (message));
        }

        closing = true;
        closeStatus = status;
    }

    wake.notify_one();
}

bool WebClient::isDropped() const
{
    const std::lock_guard<std::mutex> held (lock);
    return dropped;
}

void WebClient::run()
{
    juce::Thread::setCurrentThreadName ("web client");
    std::unique_lock<std::mutex> held (lock);

    for (;;)
    {
        wake.wait (held, [this] { return stopping || closing || !outbox.empty(); });

        if (stopping)
            return;

        if (outbox.empty())
        {
            const auto status = closeStatus;
            held.unlock();
            writeClose (status);
            held.lock();
            wake.wait (held, [this] { return stopping; });
            return;
        }

        auto message = std::move (outbox.front());
        outbox.pop_front();
        outboxBytes -= message.size();
        held.unlock();
        const auto written = mg_websocket_write (connection, MG_WEBSOCKET_OPCODE_TEXT, message.data(), message.size());
        held.lock();

        // A connection that cannot be written to any more takes nothing more.
        if (written <= 0)
        {
            dropped = true;
            outbox.clear();
            wake.wait (held, [this] { return stopping; });
            return;
        }
    }
}

void WebClient::writeClose (int status)
{
    const char payload[] = {(char) ((status >> 8) & 0xff), (char) (status & 0xff)};
    mg_websocket_write (connection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, payload, sizeof (payload));
}
