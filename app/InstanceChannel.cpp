#include "app/InstanceChannel.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "base/Guarded.h"
#include "base/Trace.h"

// Lives as long as the channel or the last message posted by its thread, whichever is later:
// `alive` (message thread only) tells a late message that the channel is gone.
struct InstanceChannel::Receiver
{
    PathsCallback onPaths;
    bool alive = true;
};

// Whichever thread moves `state` away from pending first decides: the message thread takes the
// paths (and then runs `onPaths`), or the listening thread gives them up once it has waited long
// enough. `handled` is signalled by the message thread once it is done with them either way.
struct InstanceChannel::Delivery
{
    enum State
    {
        pending,
        taken,
        givenUp
    };

    std::atomic<int> state { pending };
    juce::WaitableEvent handled { true };
};

namespace
{
constexpr char magic[4] = { 'L', 'T', 'R', 'V' };
constexpr char tookThem = 'A', refusedThem = 'R', silentPlayer = 'S';
constexpr int connectionTimeoutMs = 2000; // a start that connects and then stalls is dropped

juce::String systemError (int error)
{
    char buffer[256];
    return juce::String (strerror_r (error, buffer, sizeof (buffer))); // the GNU variant: thread-safe
}

bool peerIsThisUser (int fd)
{
    struct ucred peer
    {
    };
    socklen_t size = sizeof (peer);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof (peer)
           && peer.uid == ::geteuid();
}

bool sendAll (int fd, const char* data, size_t size)
{
    for (size_t sent = 0; sent < size;)
    {
        const auto n = ::send (fd, data + sent, size - sent, MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        sent += static_cast<size_t> (n);
    }

    return true;
}

// Well-formed UTF-8 only: no overlong form (C0 AF would be a '/' and C0 80 a NUL that ends the
// path early), no surrogate, nothing past U+10FFFF, no sequence cut short. The framework's own
// check lets the first three through, and the path then names another file than the bytes sent.
bool isWellFormedUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 0;

        if (extra == 0 || text.size() - i <= extra)
            return false;

        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        juce::uint32 code = lead & (0x3fu >> extra);

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);

            if ((next & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (next & 0x3fu);
        }

        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

int remainingMs (juce::uint32 deadline)
{
    return juce::jmax (0, static_cast<int> (deadline - juce::Time::getMillisecondCounter()));
}

// The folder the socket lives in must be this user's alone: in /tmp another user could
// otherwise have made it and put a socket of theirs there.
juce::String checkPrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return "the folder " + path + " cannot be made (" + systemError (errno) + ")";

    struct stat info;

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return "the folder " + path + " cannot be read (" + systemError (errno) + ")";

    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return "the folder " + path + " is not this user's private folder";

    return {};
}

bool socketAddress (const juce::String& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto bytes = path.toStdString();

    if (bytes.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, bytes.c_str(), bytes.size() + 1);
    return true;
}

enum class HandOver
{
    taken,
    noPlayer, // nobody listens (yet, or any more): try again
    silent,   // a player listens but did not take the files in time
    refused,
    failed
};

HandOver handOver (const juce::String& socketPath, const std::string& message, juce::uint32 deadline, juce::String& why)
{
    sockaddr_un address;
    socketAddress (socketPath, address);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
    {
        why = "no socket (" + systemError (errno) + ")";
        return HandOver::failed;
    }

    const auto finish = [fd] (HandOver result)
    {
        ::close (fd);
        return result;
    };

    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN)
            return finish (HandOver::noPlayer);

        why = "the running player cannot be reached (" + systemError (errno) + ")";
        return finish (HandOver::failed);
    }

    if (! peerIsThisUser (fd))
    {
        why = "the socket " + socketPath + " is another user's";
        return finish (HandOver::refused);
    }

    if (! sendAll (fd, message.data(), message.size()))
        return finish (HandOver::noPlayer); // the player ended while we spoke

    for (;;)
    {
        pollfd wait{ fd, POLLIN, 0 };
        const auto ready = ::poll (&wait, 1, remainingMs (deadline));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready <= 0)
            return finish (HandOver::silent);

        char answer = 0;
        const auto n = ::recv (fd, &answer, 1, 0);

        if (n < 0 && errno == EINTR)
            continue;

        if (n == 1 && answer == tookThem)
            return finish (HandOver::taken);

        if (n == 1 && answer == silentPlayer)
            return finish (HandOver::silent);

        if (n == 1)
        {
            why = "the running player refused the files";
            return finish (HandOver::refused);
        }

        return finish (HandOver::noPlayer); // it closed without answering: it ended
    }
}
} // namespace

InstanceChannel::InstanceChannel (PathsCallback onPaths, const juce::File& runtimeFolder, const juce::String& display)
    : juce::Thread ("start listener") // at most 15 characters, or the system keeps no name
    , receiver (std::make_shared<Receiver> (Receiver{ std::move (onPaths), true }))
    , folder (runtimeFolder)
    , name ("lumora-trova-" + display)
{
}

InstanceChannel::~InstanceChannel()
{
    if (listenFd >= 0)
    {
        const char wake = 0;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        waitForThreadToExit (-1);
        ::close (listenFd);

        // Removed before the lock goes: a player starting after us must not lose its socket.
        ::unlink (getSocketFile().getFullPathName().toRawUTF8());
    }

    for (auto fd : wakePipe)
        if (fd >= 0)
            ::close (fd);

    if (lockFd >= 0)
        ::close (lockFd);

    receiver->alive = false;
}

juce::File InstanceChannel::getSocketFile() const
{
    return folder.getChildFile (name + ".socket");
}

InstanceChannel::Role InstanceChannel::start (const juce::StringArray& absolutePaths, int answerTimeoutMs)
{
    jassert (lockFd < 0); // once

    if (auto problem = checkPrivateFolder (folder); problem.isNotEmpty())
    {
        error = "No single player: " + problem + ".";
        return Role::alone;
    }

    sockaddr_un address;
    const auto socketPath = getSocketFile().getFullPathName();

    if (! socketAddress (socketPath, address))
    {
        error = "No single player: the socket path " + socketPath + " is too long.";
        return Role::alone;
    }

    const auto message = messageFor (absolutePaths);

    if (message.size() > maxMessageBytes + 8)
    {
        error = "Too many files for the running player (" + juce::String (absolutePaths.size()) + ").";
        return Role::alone;
    }

    const auto lockPath = folder.getChildFile (name + ".lock").getFullPathName();
    lockFd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockFd < 0)
    {
        error = "No single player: " + lockPath + " cannot be opened (" + systemError (errno) + ").";
        return Role::alone;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (answerTimeoutMs);

    // A player holds the lock but does not take the files: this start plays on its own, and says
    // so, since its files are not shown in the window the musician sees.
    const auto playerSilent = [this]
    {
        silent = true;
        error = "The running player does not answer.";
        Trace::line (juce::String ("The running player does not answer: playing on its own"));
        return Role::alone;
    };

    for (;;)
    {
        if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            return becomePlayer();

        // Another player holds the lock. It may be between taking it and listening, or ending:
        // a refused connection is tried again until it answers or the lock comes free.
        juce::String why;

        switch (handOver (socketPath, message, deadline, why))
        {
            case HandOver::taken:
                ::close (lockFd);
                lockFd = -1;
                return Role::handedOver;

            case HandOver::silent:
                return playerSilent();

            case HandOver::refused:
            case HandOver::failed:
                error = "The files could not be handed to the running player: " + why + ".";
                return Role::alone;

            case HandOver::noPlayer:
                break;
        }

        if (remainingMs (deadline) == 0)
            return playerSilent();

        juce::Thread::sleep (10);
    }
}

InstanceChannel::Role InstanceChannel::becomePlayer()
{
    const auto socketPath = getSocketFile().getFullPathName();
    sockaddr_un address;
    socketAddress (socketPath, address);

    // We hold the lock, so no player listens: a socket file still there is a crashed player's.
    ::unlink (socketPath.toRawUTF8());

    const auto fail = [this, &socketPath] (const juce::String& what)
    {
        error = "No single player: " + what + " (" + systemError (errno) + ").";

        if (listenFd >= 0)
            ::close (listenFd);

        listenFd = -1;
        ::unlink (socketPath.toRawUTF8());
        ::close (lockFd);
        lockFd = -1;
        return Role::alone;
    };

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenFd < 0)
        return fail ("no socket");

    if (::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return fail ("the socket " + socketPath + " cannot be made");

    if (::chmod (socketPath.toRawUTF8(), 0600) != 0 || ::listen (listenFd, 16) != 0)
        return fail ("the socket " + socketPath + " cannot listen");

    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return fail ("no pipe");

    startThread();
    return Role::player;
}

void InstanceChannel::run()
{
    for (;;)
    {
        pollfd waits[2] = { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        if (::poll (waits, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            Trace::line ("Instance channel stops listening: " + systemError (errno));
            return;
        }

        if (waits[1].revents != 0)
            return;

        if ((waits[0].revents & POLLIN) != 0)
        {
            const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection >= 0)
            {
                guarded ("Instance channel", [&] { serve (connection); });
                ::close (connection);
            }
            else
            {
                juce::Thread::sleep (10); // out of descriptors: do not spin
            }
        }
    }
}

bool InstanceChannel::readFully (int fd, char* data, size_t size, juce::uint32 deadline)
{
    for (size_t got = 0; got < size;)
    {
        pollfd waits[2] = { { fd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        const auto ready = ::poll (waits, 2, remainingMs (deadline));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready <= 0 || waits[1].revents != 0)
            return false; // too slow, or the channel is closing

        const auto n = ::recv (fd, data + got, size - got, 0);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        got += static_cast<size_t> (n);
    }

    return true;
}

void InstanceChannel::serve (int connection)
{
    const auto answer = [connection] (char byte) { sendAll (connection, &byte, 1); };
    const auto refuse = [&answer]
    {
        Trace::line (juce::String ("Instance channel: refused a message that is not a list of files"));
        answer (refusedThem);
    };

    if (! peerIsThisUser (connection))
    {
        Trace::line (juce::String ("Instance channel: refused a start by another user"));
        answer (refusedThem);
        return;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + connectionTimeoutMs;
    std::string message (headerBytes, '\0');

    if (! readFully (connection, message.data(), headerBytes, deadline))
        return;

    const auto length = payloadLength (message.data());

    if (! length.has_value())
        return refuse();

    message.resize (headerBytes + *length);

    if (! readFully (connection, message.data() + headerBytes, *length, deadline))
        return;

    const auto paths = parseMessage (message.data(), message.size());

    if (! paths.has_value())
        return refuse();

    if (handToMessageThread (*paths))
        answer (tookThem);
    else if (! closing())
        answer (silentPlayer);
}

// Listening thread: posts the paths and waits for the message thread to take them, at most
// handOverLimitMs, and less when the channel closes (the destructor holds the message thread).
bool InstanceChannel::handToMessageThread (const juce::StringArray& paths)
{
    auto delivery = std::make_shared<Delivery>();

    juce::MessageManager::callAsync (
        [target = receiver, paths, delivery]
        {
            auto expected = static_cast<int> (Delivery::pending);

            if (target->alive && target->onPaths && delivery->state.compare_exchange_strong (expected, Delivery::taken))
                target->onPaths (paths);

            delivery->handled.signal();
        });

    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (handOverLimitMs);

    while (remainingMs (until) > 0 && ! closing())
        if (delivery->handled.wait (juce::jmin (20, remainingMs (until))))
            break;

    // Taken by now, even when `onPaths` is still running: the files are the message thread's.
    auto expected = static_cast<int> (Delivery::pending);
    return ! delivery->state.compare_exchange_strong (expected, Delivery::givenUp);
}

bool InstanceChannel::closing() const
{
    pollfd wake{ wakePipe[0], POLLIN, 0 };
    return ::poll (&wake, 1, 0) > 0;
}

std::optional<juce::uint32> InstanceChannel::payloadLength (const char* header)
{
    if (std::memcmp (header, magic, sizeof (magic)) != 0)
        return std::nullopt;

    juce::uint32 length = 0;
    std::memcpy (&length, header + sizeof (magic), sizeof (length));

    if (length > maxMessageBytes)
        return std::nullopt;

    return length;
}

std::optional<juce::StringArray> InstanceChannel::parseMessage (const char* data, size_t size)
{
    if (size < headerBytes)
        return std::nullopt;

    const auto length = payloadLength (data);

    if (! length.has_value() || size - headerBytes != *length)
        return std::nullopt;

    const std::string_view payload (data + headerBytes, *length);
    juce::StringArray paths;

    for (size_t start = 0; start < payload.size();)
    {
        const auto end = payload.find ('\0', start);

        if (end == std::string_view::npos || ! isWellFormedUtf8 (payload.substr (start, end - start)))
            return std::nullopt;

        paths.add (juce::String::fromUTF8 (payload.data() + start, static_cast<int> (end - start)));
        start = end + 1;
    }

    return paths;
}

juce::File InstanceChannel::defaultRuntimeFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.startsWithChar ('/'))
        return juce::File (runtime);

    return juce::File ("/tmp/lumora-trova-" + juce::String (static_cast<juce::int64> (::geteuid())));
}

juce::String InstanceChannel::currentDisplay()
{
    auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (display.isEmpty())
        display = juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", "none");

    // host:display.screen: the screen number does not make another desktop.
    const auto colon = display.lastIndexOfChar (':');
    const auto dot = display.lastIndexOfChar ('.');

    if (colon >= 0 && dot > colon)
        display = display.substring (0, dot);

    // Only characters that are safe in a file name.
    juce::String safe;

    for (auto p = display.getCharPointer(); ! p.isEmpty(); ++p)
        safe += juce::CharacterFunctions::isLetterOrDigit (*p) || *p == '.' || *p == '-' || *p == '_'
                    ? *p
                    : juce::juce_wchar ('_');

    return safe;
}

juce::StringArray InstanceChannel::absolutePaths (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    juce::StringArray paths;

    for (const auto& argument : arguments)
        if (argument.isNotEmpty())
            paths.add (argument.startsWithChar ('/')
                           ? juce::File (argument).getFullPathName()
                           : juce::File (workingFolder.getFullPathName() + "/" + argument).getFullPathName());

    return paths;
}

std::string InstanceChannel::messageFor (const juce::StringArray& paths)
{
    std::string payload;

    for (const auto& path : paths)
    {
        payload += path.toStdString();
        payload += '\0';
    }

    const auto length = static_cast<juce::uint32> (payload.size());
    std::string message (magic, sizeof (magic));
    message.append (reinterpret_cast<const char*> (&length), sizeof (length));
    return message + payload;
}
