#pragma once

#include <atomic>
#include <thread>

#include <juce_core/juce_core.h>

// One OSC sender flooding the player from a thread of its own: 10,000 packets a second, ten
// every millisecond, every transport address, the lock and a subscribe by turns (more addresses
// than the player tells apart as one sender's presses, so none of it is a repeat). It floods from
// its construction to its destruction.
class OscFlood
{
public:
    explicit OscFlood (int port);
    ~OscFlood();

    // Packets sent so far, and how many a second since the start.
    int sent() const noexcept { return count.load(); }
    double perSecond() const;

    static constexpr int packetsPerMs = 10;

private:
    void run (int port);

    std::atomic<bool> flooding{true};
    std::atomic<int> count{0};
    const double startedMs;
    std::thread thread;
};
