/*
 * Runs one connection as a chain of asynchronous steps: start reads the request, read picks the
 * outcome, and either answer writes a response that ends in answered or the stream moves on to a
 * WebClient. Each handler holds a shared_ptr to the object, so once a handler returns without
 * starting another operation, the object goes, and with it whatever socket and ticket it still
 * holds. Buffer, parser and response are members because pending operations refer to them.
 */
#include "web/WebRequest.h"

#include <cstring>

#include "WebFiles.h"
#include "web/WebClient.h"
#include "web/WebServer.h"

namespace beast = boost::beast;
namespace http = beast::http;

namespace
{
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

// The path as the client wrote it, without its query: compared as it is, never decoded.
const File* fileAt (beast::string_view target)
{
    // "/app.js?v=2" is compared as "/app.js"; without a '?', find gives npos and substr keeps the
    // whole target.
    const auto path = target.substr (0, target.find ('?'));

    for (const auto& f : files)
        if (path == f.path)
            return &f;

    return nullptr;
}

bool isWebSocketPath (beast::string_view target)
{
    return target.substr (0, target.find ('?')) == "/ws";
}

const char notFound[] = "Not found";
const char onlyReading[] = "Only GET and HEAD";
} // namespace

WebRequest::WebRequest (boost::asio::ip::tcp::socket socket, WebServer& owner, std::shared_ptr<void> counted)
    : stream (std::move (socket))
    , server (owner)
    , ticket (std::move (counted))
{
    parser.header_limit (headLimit);
    parser.body_limit (bodyLimit);
}

void WebRequest::start()
{
    // Set once and not renewed, so the same 5000 ms cover the reading and the writing of the
    // answer.
    stream.expires_after (std::chrono::milliseconds (timeoutMs));
    http::async_read (stream, buffer, parser,
                      [self = shared_from_this()] (beast::error_code e, size_t) { self->read (e); });
}

// A request over its bounds, cut short or too slow closes the connection unanswered.
void WebRequest::read (beast::error_code error)
{
    if (error)
        return;

    const auto& request = parser.get();

    // An upgrade asked for at another path falls through and is answered as plain HTTP.
    if (beast::websocket::is_upgrade (request) && isWebSocketPath (request.target()))
    {
        const WebClient::Limits limits{WebServer::maxClientFrame, WebServer::outboxLimit, WebServer::outboxBytesLimit,
                                       WebServer::idleMs};
        // The ticket moves along, so the connection stays counted after this object is gone.
        std::make_shared<WebClient> (std::move (stream), server, std::move (ticket), limits)->accept (parser.release());
        return;
    }

    const auto verb = request.method();

    // sizeof counts the terminating null, hence the - 1: "Not found" is 9 bytes of 10.
    if (verb != http::verb::get && verb != http::verb::head)
        answer (405, "text/plain", onlyReading, sizeof (onlyReading) - 1);
    else if (const auto* file = fileAt (request.target()))
        answer (200, file->type, verb == http::verb::head ? nullptr : file->data, (size_t) file->size);
    else
        answer (404, "text/plain", notFound, sizeof (notFound) - 1);
}

// `data` null: the head of the answer only, as HEAD asks, with the length of its body.
void WebRequest::answer (int status, const char* type, const char* data, size_t size)
{
    response.version (11);
    response.result ((unsigned) status);
    response.set (http::field::content_type, type);
    response.set (http::field::cache_control, "no-cache");
    response.set ("X-Content-Type-Options", "nosniff");
    response.set (http::field::connection, "close");
    // Set from `size`, not from the body, which stays empty for HEAD.
    response.content_length (size);

    if (data != nullptr)
        response.body().assign (data, size);

    // (The explicit null stands for Beast's default argument, written 0.)
    http::async_write (
        stream, response, [self = shared_from_this()] (beast::error_code, size_t) { self->answered(); }, nullptr);
}

void WebRequest::answered()
{
    beast::error_code ignored;
    // Also reached when the write failed; the error_code overload keeps a socket already
    // disconnected from throwing here.
    stream.socket().shutdown (boost::asio::ip::tcp::socket::shutdown_send, ignored);
}
