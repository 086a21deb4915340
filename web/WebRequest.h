#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

class WebServer;

// A new connection's one HTTP request (Boost.Beast), read within bounds: its head, a small
// body, a few seconds. It is answered with a compiled-in file, 404 or 405 (anything but
// reading), and the connection closes; the WebSocket's request at /ws hands the connection to
// a WebClient. Nothing of the disk is ever served. On the server's thread, kept alive by its
// pending operations.
class WebRequest : public std::enable_shared_from_this<WebRequest>
{
public:
    // `ticket` counts the connection as open for as long as it lasts.
    WebRequest (boost::asio::ip::tcp::socket socket, WebServer& server, std::shared_ptr<void> ticket);

    void start();

    static constexpr size_t headLimit = 16384, bodyLimit = 4096;
    static constexpr int timeoutMs = 5000;

private:
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    void read (boost::beast::error_code error);
    void answer (int status, const char* type, const char* data, size_t size);
    void answered();

    boost::beast::tcp_stream stream;
    WebServer& server;
    std::shared_ptr<void> ticket;
    boost::beast::flat_buffer buffer{headLimit + bodyLimit};
    boost::beast::http::request_parser<boost::beast::http::string_body> parser;
    Response response;
};
