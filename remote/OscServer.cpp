#include "remote/OscServer.h"

#include <vector>

#include "base/Guarded.h"
#include "base/Trace.h"

OscServer::OscServer (Show& s)
    : juce::Thread ("OSC remote"),
      toShow (s, CommandSource::osc),
      replySender ([this] (const juce::String& host, int port, const void* data, size_t size) { sendReply (host, port, data, size); }),
      replies (s, [this] (const juce::String& host, int port, const void* data, size_t size) {
          replySender.queue (host, port, data, size);
      })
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
    waiting = std::make_unique<SocketWait>();
    Trace::line ("OSC on port " + juce::String (boundPort) + (fromNetwork ? " from the network" : " from this machine"));
    replySender.start();
    startThread();
    return true;
}

// The wait's wake ends the thread's sleep, as the socket's shutdown would.
void OscServer::stop()
{
    if (socket == nullptr)
        return;

    signalThreadShouldExit();
    waiting->wake();
    // The replies' thread writes through the socket: it ends before the socket closes.
    replySender.stop();
    socket->shutdown();
    stopThread (2000);
    socket.reset();
    waiting.reset();
    boundPort = 0;
}

void OscServer::run()
{
    std::vector<char> buffer (maxPacket);

    while (! threadShouldExit())
    {
        const auto ready = waiting->wait (socket->getRawSocketHandle());

        if (ready == SocketWait::Result::woken || ready == SocketWait::Result::failed)
            return;

        if (ready != SocketWait::Result::readable)
            continue;

        juce::String host;
        int port = 0;
        const auto size = socket->read (buffer.data(), maxPacket, false, host, port);

        if (size < 0)
            return;

        if (size > 0)
            guarded ("OSC remote", [&] { receive (buffer.data(), size, host, port); });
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
    for (const auto& r : OscDispatcher::read (data, (size_t) size))
        request (r, host, port);
}

void OscServer::request (const OscDispatcher::Request& r, const juce::String& host, int port)
{
    switch (r.kind)
    {
        case OscDispatcher::Request::malformed:
            ++malformed;
            break;

        case OscDispatcher::Request::transport:
            toShow.command (r.command, toShow.now(), pressOf (host, port, r));
            break;

        case OscDispatcher::Request::cue:
            toShow.post ([row = r.value] (Show& s) { s.cue (row > 0 ? row - 1 : -1); });
            break;

        case OscDispatcher::Request::lock:
            toShow.post ([on = r.value != 0, host] (Show& s) { lockFrom (s, on, host); });
            break;

        case OscDispatcher::Request::subscribe:
            // A subscribe counts toward the sender's flood as every packet for the show does; one
            // held back by the flood, as one the limiter holds back, never reaches the message
            // thread.
            if (toShow.admits())
                subscribe (host, r.value != 0 ? r.value : port);
            else
                ++subscribesRefused;
            break;

        case OscDispatcher::Request::nothing:
            break;
    }
}

// Replies go to the port the surface named, on the address it sent from.
void OscServer::subscribe (const juce::String& host, int port)
{
    if (! limiter.admit (host, toShow.now()))
    {
        ++subscribesRefused;
        return;
    }

    juce::MessageManager::callAsync ([server = self, host, port] {
        if (auto* s = server.get())
            s->replies.subscribe (host, port, CommandGate::now());
    });
}

// Message thread: the musician's choice is read as the request arrives here.
void OscServer::lockFrom (Show& show, bool on, const juce::String& host)
{
    if (on || isThisComputer (host) || show.allowsOscUnlockFromNetwork())
    {
        show.setLocked (on);
        return;
    }

    if (show.isLocked())
        Trace::line ("OSC unlock refused from " + host + ": unlocking from the network is not allowed");
}

bool OscServer::isThisComputer (const juce::String& host)
{
    return host.startsWith ("127.") || host == "::1" || host.startsWith ("::ffff:127.");
}

void OscServer::sendReply (const juce::String& host, int port, const void* data, size_t size)
{
    // Subscribers outlive stop, so a reply may come when there is no socket.
    if (socket != nullptr)
        socket->write (host, port, data, (int) size);
}
