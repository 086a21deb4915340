#include "web/WebServer.h"

#include <civetweb.h>

#include "WebFiles.h"
#include "base/Trace.h"
#include "web/WebClient.h"
#include "web/WebMessages.h"

// What civetweb keeps for one WebSocket connection, from its connect handler to its close one.
struct WebServer::Connection
{
    juce::String address;
    std::shared_ptr<WebClient> client;
    bool admitted = false;
};

namespace
{
struct Library
{
    Library() { mg_init_library (MG_FEATURES_WEBSOCKET); }
    ~Library() { mg_exit_library(); }
};

struct File
{
    const char* path;
    const char* data;
    int size;
    const char* type;
};

const File files[] = {
    {"/", WebFiles::index_html, WebFiles::index_htmlSize, "text/html; charset=utf-8"},
    {"/index.html", WebFiles::index_html, WebFiles::index_htmlSize, "text/html; charset=utf-8"},
    {"/app.js", WebFiles::app_js, WebFiles::app_jsSize, "text/javascript; charset=utf-8"},
    {"/style.css", WebFiles::style_css, WebFiles::style_cssSize, "text/css; charset=utf-8"},
};

const File* fileAt (const char* uri)
{
    for (const auto& f : files)
        if (uri != nullptr && std::strcmp (uri, f.path) == 0)
            return &f;

    return nullptr;
}
} // namespace

WebServer::WebServer (Show& show)
    : intake (show.getIntake())
{
    static Library library;
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::start (const juce::String& address, int port)
{
    stop();
    const auto listening = (address + ":" + juce::String (port)).toStdString();
    // One thread a WebSocket client holds for as long as it is connected, and a few for pages.
    const auto threads = std::to_string (maxClients + 8);
    // clang-format off
    const char* options[] = { "listening_ports", listening.c_str(),
                              "num_threads", threads.c_str(),
                              "tcp_nodelay", "1",
                              "request_timeout_ms", "5000",
                              "websocket_timeout_ms", "5000",
                              "enable_websocket_ping_pong", "yes",
                              "enable_keep_alive", "no",
                              nullptr };
    // clang-format on
    mg_callbacks callbacks{};
    callbacks.begin_request = &WebServer::beginRequest;
    callbacks.log_message = &WebServer::logMessage;
    mg_init_data init{&callbacks, this, options};
    char text[256] = {};
    mg_error_data failure{nullptr, text, sizeof (text)};
    context = mg_start2 (&init, &failure);

    if (context == nullptr)
    {
        error = "port " + juce::String (port) + " on " + address + " cannot be used";
        Trace::line ("Band view off: " + error + " (" + juce::String (text).trim() + ")");
        return false;
    }

    mg_server_port ports[1]{};
    boundPort = mg_get_server_ports (context, 1, ports) == 1 ? ports[0].port : port;
    mg_set_websocket_handler (context, "/ws", &WebServer::onConnect, &WebServer::onReady, &WebServer::onData,
                              &WebServer::onClose, this);
    error.clear();
    Trace::line ("Band view on http://" + address + ":" + juce::String (boundPort) + "/");
    return true;
}

// civetweb's stop closes every connection and waits for its threads, whose close handlers end
// the clients' writers. A thread reading a WebSocket sees the stop only at the end of its
// two-second poll, so the clients are asked to close first: a browser answers at once.
void WebServer::stop()
{
    if (context == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> held (clientsLock);

        for (auto& c : clients)
            c->sendAndClose ({}, 1001);
    }

    for (int waited = 0; waited < closingWaitMs && clientCount() > 0; waited += 10)
        juce::Thread::sleep (10);

    mg_stop (context);
    context = nullptr;
    boundPort = 0;
    const std::lock_guard<std::mutex> held (clientsLock);
    clients.clear();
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

// A client whose outbox overflows is dropped here and no longer counts.
void WebServer::publish (std::string message, std::string* latest)
{
    const std::lock_guard<std::mutex> held (clientsLock);
    *latest = message;

    for (auto it = clients.begin(); it != clients.end();)
        it = (*it)->send (message) ? std::next (it) : clients.erase (it);
}

//==============================================================================
// Every request but the WebSocket's is answered here: a compiled-in file, or 404 (405 for
// anything but reading).
int WebServer::beginRequest (mg_connection* connection)
{
    const auto* info = mg_get_request_info (connection);
    const auto* uri = info->local_uri_raw != nullptr ? info->local_uri_raw : info->local_uri;

    if (uri != nullptr && std::strcmp (uri, "/ws") == 0)
        return 0;

    const auto reading =
        std::strcmp (info->request_method, "GET") == 0 || std::strcmp (info->request_method, "HEAD") == 0;

    if (!reading)
    {
        mg_send_http_error (connection, 405, "%s", "Only GET and HEAD");
        return 405;
    }

    if (const auto* file = fileAt (uri))
    {
        mg_printf (connection,
                   "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\nCache-Control: no-cache\r\n"
                   "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
                   file->type, file->size);

        if (std::strcmp (info->request_method, "HEAD") != 0)
            mg_write (connection, file->data, (size_t) file->size);

        return 200;
    }

    mg_send_http_error (connection, 404, "%s", "Not found");
    return 404;
}

int WebServer::onConnect (const mg_connection* connection, void* server)
{
    auto& self = *static_cast<WebServer*> (server);
    auto data = std::make_unique<Connection>();
    data->address = mg_get_request_info (connection)->remote_addr;
    {
        const std::lock_guard<std::mutex> held (self.clientsLock);
        data->admitted = (int) self.clients.size() < maxClients;
    }
    mg_set_user_connection_data (connection, data.release());
    return 0;
}

void WebServer::onReady (mg_connection* connection, void* server)
{
    auto& self = *static_cast<WebServer*> (server);
    auto& data = *static_cast<Connection*> (mg_get_user_connection_data (connection));
    data.client = std::make_shared<WebClient> (connection, outboxLimit, outboxBytesLimit);
    const std::lock_guard<std::mutex> held (self.clientsLock);

    if (!data.admitted || (int) self.clients.size() >= maxClients)
    {
        data.admitted = false;
        data.client->sendAndClose (WebMessages::refused ("The band view has " + juce::String (maxClients) +
                                                         " clients already: close one and try again")
                                       .toStdString(),
                                   1013);
        return;
    }

    if (!self.latestRows.empty())
        data.client->send (self.latestRows);

    if (!self.latestState.empty())
        data.client->send (self.latestState);

    self.clients.push_back (data.client);
}

int WebServer::onData (mg_connection* connection, int bits, char* data, size_t size, void* server)
{
    auto& self = *static_cast<WebServer*> (server);
    auto& from = *static_cast<Connection*> (mg_get_user_connection_data (connection));
    const auto opcode = bits & 0x0f;

    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
        return 0;

    if (!from.admitted || from.client == nullptr || from.client->isDropped())
        return 0;

    // Only whole text messages of a command's size are read; anything else is dropped.
    if (opcode == MG_WEBSOCKET_OPCODE_TEXT && (bits & 0x80) != 0 && size <= maxClientMessage)
        self.received (from, data, size);

    return 1;
}

void WebServer::onClose (const mg_connection* connection, void* server)
{
    auto& self = *static_cast<WebServer*> (server);
    std::unique_ptr<Connection> data (static_cast<Connection*> (mg_get_user_connection_data (connection)));

    if (data == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> held (self.clientsLock);
        self.clients.erase (std::remove (self.clients.begin(), self.clients.end(), data->client), self.clients.end());
    }

    // The writer ends here, while the connection is still there to write to.
    data->client.reset();
    mg_set_user_connection_data (connection, nullptr);
}

//==============================================================================
void WebServer::received (Connection& from, const char* data, size_t size)
{
    const auto request = WebMessages::read (data, size);

    if (request.kind == WebMessages::Request::Kind::nothing)
        return;

    const auto now = clock();

    switch (guard.check (from.address, request.pin, now))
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

void WebServer::reply (Connection& to, const juce::String& message)
{
    to.client->send (message.toStdString());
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
