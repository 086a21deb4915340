/*
 * Sends OSC messages and collects the replies on one liblo server socket. Each send goes out from
 * that socket, so a player that answers the sender's address reaches this client; only the raw
 * bytes leave from a separate socket. Nothing is received in the background: waiting for a reply
 * drains the socket, which calls the handler, which appends a text line to the shared list of
 * replies.
 */
#include "harness/OscClient.h"

#include <cstring>
#include <stdexcept>

#include <juce_events/juce_events.h>

#include "harness/Harness.h"

OscClient::OscClient()
{
    // liblo picks a port at random and gives up when the one it picked is taken, as happens with
    // many tests' servers on one machine: it is asked again.
    for (int attempt = 0; server == nullptr && attempt < 200; ++attempt)
        server = lo_server_new (nullptr, [] (int, const char*, const char*) {});

    if (server == nullptr)
        throw std::runtime_error ("no UDP port for the test's OSC client");

    // A null path and null types match every message, so one handler sees all replies; `this`
    // comes back to it as its last argument.
    lo_server_add_method (server, nullptr, nullptr, &OscClient::received, this);
}

OscClient::~OscClient()
{
    lo_server_free (server);
}

void OscClient::send (int port, const char* path, const juce::String& host)
{
    const auto address = lo_address_new (host.toRawUTF8(), juce::String (port).toRawUTF8());
    // The empty type string means a message without arguments.
    lo_send_from (address, server, LO_TT_IMMEDIATE, path, "");
    lo_address_free (address);
}

void OscClient::sendInt (int port, const char* path, int value)
{
    const auto address = lo_address_new ("127.0.0.1", juce::String (port).toRawUTF8());
    lo_send_from (address, server, LO_TT_IMMEDIATE, path, "i", value);
    lo_address_free (address);
}

void OscClient::sendMessage (int port, const char* path, lo_message message, const juce::String& host)
{
    const auto address = lo_address_new (host.toRawUTF8(), juce::String (port).toRawUTF8());
    lo_send_message_from (address, server, path, message);
    lo_address_free (address);
}

void OscClient::sendBundle (int port, lo_bundle bundle)
{
    const auto address = lo_address_new ("127.0.0.1", juce::String (port).toRawUTF8());
    lo_send_bundle_from (address, server, bundle);
    lo_address_free (address);
}

int OscClient::getPort() const
{
    return lo_server_get_port (server);
}

void OscClient::sendBytes (int port, const void* data, size_t size)
{
    // A socket made for this one datagram: its source port is not getPort(), so an answer to it
    // would not show up in `replies`.
    juce::DatagramSocket socket;
    socket.write ("127.0.0.1", port, data, (int) size);
}

bool OscClient::waitForReply (const std::string& prefix, int timeoutMs)
{
    return Harness::waitUntil ([&] {
        // Takes in everything already queued without blocking; received() runs inside this call,
        // on the calling thread, so `replies` needs no lock.
        while (lo_server_recv_noblock (server, 0) > 0)
        {
        }

        // Looks at all replies kept so far, old ones included: to wait for a new reply with a
        // prefix seen before, the test clears `replies` first. rfind from position 0 matches at
        // the start of the line only.
        for (const auto& reply : replies)
            if (reply.rfind (prefix, 0) == 0)
                return true;

        return false;
    }, timeoutMs);
}

// Turns a message into its path and arguments, parted by spaces: "/x" with the int 3 and the float
// 0.5 becomes "/x 3 0.5". Floats keep one decimal; an argument of another type leaves only its
// space.
int OscClient::received (const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self)
{
    std::string line (path);

    for (int i = 0; i < argc; ++i)
    {
        line += ' ';

        // liblo aligns arguments to 4 bytes only, less than its union asks for: copy the bytes.
        if (types[i] == LO_INT32)
        {
            std::int32_t value = 0;
            std::memcpy (&value, argv[i], sizeof value);
            line += std::to_string (value);
        }
        else if (types[i] == LO_FLOAT)
        {
            float value = 0.0f;
            std::memcpy (&value, argv[i], sizeof value);
            line += juce::String (value, 1).toStdString();
        }
        else if (types[i] == LO_STRING)
        {
            line += reinterpret_cast<const char*> (argv[i]);
        }
    }

    static_cast<OscClient*> (self)->replies.push_back (line);
    // 0 tells liblo that the message is handled.
    return 0;
}
