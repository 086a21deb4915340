/*
 * Sleeps in one poll on both a socket and a pipe, so that a byte written to the pipe ends the
 * wait. The byte is not read back: after a wake, later waits return woken as well.
 */
#include "remote/SocketWait.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SocketWait::SocketWait()
{
    if (::pipe (pipeEnds) != 0)
    {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }

    // Non-blocking, so `wake` cannot hang on a full pipe; close-on-exec, so a program started from
    // this one does not inherit the ends.
    for (const auto end : pipeEnds)
    {
        ::fcntl (end, F_SETFD, FD_CLOEXEC);
        ::fcntl (end, F_SETFL, ::fcntl (end, F_GETFL) | O_NONBLOCK);
    }
}

SocketWait::~SocketWait()
{
    for (const auto end : pipeEnds)
        if (end >= 0)
            ::close (end);
}

void SocketWait::wake()
{
    if (pipeEnds[1] < 0)
        return;

    const char byte = 1;
    // A full pipe already wakes the reader.
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
}

SocketWait::Result SocketWait::wait (int socketHandle)
{
    pollfd ends[2]{{socketHandle, POLLIN, 0}, {pipeEnds[0], POLLIN, 0}};
    const auto count = pipeEnds[0] >= 0 ? 2 : 1;
    int result = 0;

    do
        result = ::poll (ends, (nfds_t) count, count == 2 ? -1 : fallbackMs);
    while (result < 0 && errno == EINTR);

    // Looked at before the socket, so a stop wins over packets that keep coming.
    if (count == 2 && ends[1].revents != 0)
        return Result::woken;

    if (result < 0 || socketHandle < 0 || (ends[0].revents & POLLNVAL) != 0)
        return Result::failed;

    // A reply's port that refused it leaves an error on the socket: cleared, the reading goes on.
    if ((ends[0].revents & POLLERR) != 0)
    {
        // Reading SO_ERROR also clears it; left pending, it would end each following poll at once.
        int error = 0;
        socklen_t length = sizeof (error);
        ::getsockopt (socketHandle, SOL_SOCKET, SO_ERROR, &error, &length);
        return Result::nothing;
    }

    return (ends[0].revents & POLLIN) != 0 ? Result::readable : Result::nothing;
}
