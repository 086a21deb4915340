#include "remote/OscServer.h"

#include <vector>

#include "base/Trace.h"
#include "remote/OscDispatcher.h"

OscServer::OscServer (Show& s)
    : juce::Thread ("OSC remote"),
      toShow (s, CommandSource::osc),
      replies (s, [this] (const juce::String& host, int port, const void* data, size_t size) { sendReply (host, port, data, size); })
{
    self = this;
}

OscServer::~OscServer()
{
    stop();
}

bool OscServer::start (int port, bool fromNetwork)
{
    stop();
    auto bound = std::make_unique<juce::DatagramSocket> (false);
    // JUCE lets datagram sockets share their port by default: a port another program holds
    // must fail here, not split the packets between the two.
    bound->setEnablePortReuse (false);
    const auto address = fromNetwork ? juce::String ("0.0.0.0") : juce::String ("127.0.0.1");

    if (! bound->bindToPort (port, address))
    {
        Trace::line ("OSC off: port " + juce::String (port) + " on " + address + " cannot be used");
        return false;
    }

    boundPort = bound->getBoundPort();
    socket = std::move (bound);
    Trace::line ("OSC on port " + juce::String (boundPort) + (fromNetwork ? " from the network" : " from this machine"));
    startThread();
    return true;
}

// The socket's shutdown wakes the thread from its wait.
void OscServer::stop()
{
    if (socket == nullptr)
        return;

    signalThreadShouldExit();
    socket->shutdown();
    stopThread (2000);
    socket.reset();
    boundPort = 0;
}

void OscServer::run()
{
    std::vector<char> buffer (maxPacket);

    while (! threadShouldExit())
    {
        if (socket->waitUntilReady (true, 200) != 1)
            continue;

        juce::String host;
        int port = 0;
        const auto size = socket->read (buffer.data(), maxPacket, false, host, port);

        if (size < 0)
            return;

        if (size > 0)
            receive (buffer.data(), size, host, port);
    }
}

namespace
{
// A press is its sender and its address: one sender repeating an address repeats its press.
std::uint32_t pressOf (const juce::String& host, int port, const OscDispatcher::Request& request)
{
    return static_cast<std::uint32_t> (host.hashCode()) * 31u + static_cast<std::uint32_t> (port) * 7u
           + static_cast<std::uint32_t> (request.command);
}
} // namespace

void OscServer::receive (const void* data, int size, const juce::String& host, int port)
{
    const auto request = OscDispatcher::read (data, (size_t) size);

    switch (request.kind)
    {
        case OscDispatcher::Request::malformed:
            ++malformed;
            break;

        case OscDispatcher::Request::transport:
            toShow.command (request.command, toShow.now(), pressOf (host, port, request));
            break;

        case OscDispatcher::Request::cue:
            toShow.post ([row = request.value] (Show& s) { s.cue (row > 0 ? row - 1 : -1); });
            break;

        case OscDispatcher::Request::lock:
            toShow.post ([on = request.value != 0] (Show& s) { s.setLocked (on); });
            break;

        case OscDispatcher::Request::subscribe:
        {
            // A subscribe counts toward the sender's flood as every packet for the show does.
            if (! toShow.admits())
                break;

            juce::MessageManager::callAsync ([server = self, host, port] {
                if (auto* s = server.get())
                    s->replies.subscribe (host, port, CommandGate::now());
            });
            break;
        }

        case OscDispatcher::Request::nothing:
            break;
    }
}

void OscServer::sendReply (const juce::String& host, int port, const void* data, size_t size)
{
    if (socket != nullptr)
        socket->write (host, port, data, (int) size);
}
