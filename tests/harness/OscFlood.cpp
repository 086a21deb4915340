/*
 * Sends a steady mix of OSC commands from a background thread, which makes its own client and runs
 * until the destructor clears the flag and joins it; the counter it shares is atomic, so the rate
 * can be read meanwhile.
 */
#include "harness/OscFlood.h"

#include <chrono>

#include "harness/OscClient.h"

OscFlood::OscFlood (int port)
    : startedMs (juce::Time::getMillisecondCounterHiRes())
    , thread ([this, port] { run (port); })
{
}

OscFlood::~OscFlood()
{
    flooding = false;
    thread.join();
}

double OscFlood::perSecond() const
{
    return count.load() * 1000.0 / (juce::Time::getMillisecondCounterHiRes() - startedMs);
}

void OscFlood::run (int port)
{
    OscClient client;
    const char* paths[] = {"/lumora/next", "/lumora/previous", "/lumora/play", "/lumora/pause", "/lumora/start"};
    auto due = std::chrono::steady_clock::now();

    for (int i = 0; flooding.load(); ++i)
    {
        if (i % packetsPerMs == 0)
        {
            // The due time moves by a fixed step, not from now: after a delay the sleeps return at
            // once until the rate is caught up.
            due += std::chrono::milliseconds (1);
            std::this_thread::sleep_until (due);
        }

        // Remainders 0 to 4 pick a path, 5 the lock and 6 the subscribe.
        if (i % 7 == 5)
            client.sendInt (port, "/lumora/lock", 0);
        else if (i % 7 == 6)
            client.send (port, "/lumora/subscribe");
        else
            client.send (port, paths[i % 7]);

        ++count;
    }
}
