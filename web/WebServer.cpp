#include "web/WebServer.h"

#include <thread>

#include <fcntl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/Trace.h"
#include "web/WebClient.h"
#include "web/WebMessages.h"
#include "web/WebRequest.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The server's thread and what it runs. `open` is declared first so that it outlives the
// connections the context's handlers still hold as it is destroyed.
struct WebServer::Network
{
    std::atomic<int> open{0};
    net::io_context context{1};
    tcp::acceptor acceptor{context};
    net::steady_timer retry{context};
    std::thread thread;
};

WebServer::WebServer (Show& show)
    : intake (show.getIntake())
{
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::start (const juce::String& address, int port)
{
    stop();

    if (!listen (address, port))
    {
        error = "port " + juce::String (port) + " on " + address + " cannot be used";
        Trace::line ("Band view off: " + error + " (" + juce::String (lastFailure).trim() + ")");
        network.reset();
        return false;
    }

    boundPort = network->acceptor.local_endpoint().port();
    accept();
    network->thread = std::thread (
        [this]
        {
            juce::Thread::setCurrentThreadName ("web server");
            network->context.run();
        });
    error.clear();
    Trace::line ("Band view on http://" + address + ":" + juce::String (boundPort) + "/");
    return true;
}

// A program the player starts (a browser, a helper) must not inherit the sockets: a listening
// one kept open there would hold the port after the player let it go.
void WebServer::keepFromChildren (int fd)
{
    ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
}

// The listening socket, as a program that is started again takes its port back at once.
bool WebServer::listen (const juce::String& address, int port)
{
    network = std::make_unique<Network>();
    boost::system::error_code failed;
    const auto ip = net::ip::make_address (address.toStdString(), failed);
    const tcp::endpoint endpoint (ip, (unsigned short) port);
    auto& acceptor = network->acceptor;

    if (!failed)
        acceptor.open (endpoint.protocol(), failed);

    if (!failed)
        acceptor.set_option (tcp::acceptor::reuse_address (true), failed);

    if (!failed)
        keepFromChildren (acceptor.native_handle());

    if (!failed)
        acceptor.bind (endpoint, failed);

    if (!failed)
        acceptor.listen (net::socket_base::max_listen_connections, failed);

    lastFailure = failed ? failed.message() : std::string();
    return !failed;
}

// Each connection accepted is counted while it lasts; past the bound it is closed at once. When
// accepting fails (no descriptor left) it is tried again a moment later rather than at once.
void WebServer::accept()
{
    network->acceptor.async_accept (
        [this] (boost::system::error_code failed, tcp::socket socket)
        {
            if (failed == net::error::operation_aborted)
                return;

            if (failed)
            {
                network->retry.expires_after (std::chrono::milliseconds (acceptRetryMs));
                network->retry.async_wait (
                    [this] (boost::system::error_code e)
                    {
                        if (!e)
                            accept();
                    });
                return;
            }

            if (network->open.load() < maxConnections)
            {
                keepFromChildren (socket.native_handle());
                socket.set_option (tcp::no_delay (true), failed);
                std::make_shared<WebRequest> (std::move (socket), *this, ticket())->start();
            }

            accept();
        });
}

std::shared_ptr<void> WebServer::ticket()
{
    auto& open = network->open;
    ++open;
    return std::shared_ptr<void> (nullptr, [&open] (void*) { --open; });
}

// The clients are asked to close first: a browser answers at once. Then the thread ends and
// the connections still open are closed with the context.
void WebServer::stop()
{
    if (network == nullptr)
        return;

    if (network->thread.joinable())
    {
        {
            const std::lock_guard<std::mutex> held (clientsLock);

            for (auto& c : clients)
                c->sendAndClose (nullptr, 1001);
        }

        for (int waited = 0; waited < closingWaitMs && clientCount() > 0; waited += 10)
            juce::Thread::sleep (10);

        network->context.stop();
        network->thread.join();
    }

    {
        const std::lock_guard<std::mutex> held (clientsLock);
        clients.clear();
    }

    network.reset();
    boundPort = 0;
}

int WebServer::clientCount() const
{
    const std::lock_guard<std::mutex> held (clientsLock);
    return (int) clients.size();
}

void WebServer::publishState (const juce::String& json)
{
    publish (json.toStdString(), &latestState);
}

void WebServer::publishRows (const juce::String& json)
{
    publish (json.toStdString(), &latestRows);
}

// One copy of the message for every client; one whose outbox overflows is dropped here and no
// longer counts.
void WebServer::publish (std::string text, std::shared_ptr<const std::string>* latest)
{
    const auto message = std::make_shared<const std::string> (std::move (text));
    const std::lock_guard<std::mutex> held (clientsLock);
    *latest = message;

    for (auto it = clients.begin(); it != clients.end();)
        it = (*it)->send (message) ? std::next (it) : clients.erase (it);
}

//==============================================================================
// A 33rd client is told why and closed; the others hear the rows and the state first, then
// everything published after, in order.
void WebServer::admit (const std::shared_ptr<WebClient>& client)
{
    const std::lock_guard<std::mutex> held (clientsLock);

    if ((int) clients.size() >= maxClients)
    {
        client->sendAndClose (std::make_shared<const std::string> (
                                  WebMessages::refused ("The band view has " + juce::String (maxClients) +
                                                        " clients already: close one and try again")
                                      .toStdString()),
                              1013);
        return;
    }

    if (latestRows != nullptr)
        client->send (latestRows);

    if (latestState != nullptr)
        client->send (latestState);

    clients.push_back (client);
}

void WebServer::ended (const std::shared_ptr<WebClient>& client)
{
    const std::lock_guard<std::mutex> held (clientsLock);
    clients.erase (std::remove (clients.begin(), clients.end(), client), clients.end());
}

//==============================================================================
// Only text messages of a command's size are read; anything longer is dropped.
void WebServer::received (WebClient& from, std::string_view message)
{
    if (message.size() > maxClientMessage)
        return;

    const auto request = WebMessages::read (message.data(), message.size());

    if (request.kind == WebMessages::Request::Kind::nothing)
        return;

    const auto now = clock();

    switch (guard.check (from.getAddress(), request.pin, now))
    {
        case PinGuard::Verdict::lockedOut:
            reply (from, WebMessages::refused ("Too many wrong PINs: wait a minute"));
            return;
        case PinGuard::Verdict::refused:
            reply (from, WebMessages::refused (guard.hasPin() ? "Wrong PIN" : "The band view is read-only"));
            return;
        case PinGuard::Verdict::accepted:
            break;
    }

    if (request.kind != WebMessages::Request::Kind::command)
        reply (from, WebMessages::refused ("This player has no such command"));
    else if (!runCommand (request.command, now))
        reply (from, "{\"type\":\"dropped\"}");
    else
        reply (from, "{\"type\":\"done\"}");
}

void WebServer::reply (WebClient& to, const juce::String& message)
{
    to.send (std::make_shared<const std::string> (message.toStdString()));
}

// The show's one way in for commands, as for every remote: the shared gate, and the rules for a
// source that repeats or floods; the command acts on the message thread.
bool WebServer::runCommand (TransportCommand command, juce::int64 nowMs)
{
    if (intake.request (command, CommandSource::webView, nowMs) != CommandIntake::Outcome::acted)
        return false;

    ++commands;
    return true;
}
