#pragma once

// A wait for a socket to have something to read that another thread can end: the reading thread
// sleeps with no timeout, so it does not wake at all while nothing arrives, and a pipe of its own
// wakes it to stop. Should the pipe not be had, the wait wakes every fallbackMs instead.
//
// Threads: `wait` on the reading thread only; `wake` from any thread, once the reader is to end.
class SocketWait
{
public:
    SocketWait();
    ~SocketWait();

    enum class Result
    {
        readable, // a packet is there to read
        nothing,  // a pending error cleared, or the fallback's time passed: wait again
        woken,    // the reader is to end
        failed    // the socket is no longer open
    };

    Result wait (int socketHandle);
    void wake();

    static constexpr int fallbackMs = 200;

private:
    int pipeEnds[2]{-1, -1};

    SocketWait (const SocketWait&) = delete;
    SocketWait& operator= (const SocketWait&) = delete;
};
