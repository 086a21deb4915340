#include <algorithm>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "base/Trace.h"

// Standard output that nobody reads (a full pipe) never holds up the thread that traces: lines
// beyond the queue are dropped and counted, and once the output drains every line written is
// whole and in order, followed by the count of those dropped.
TEST (Trace, ABlockedOutputDropsLinesInsteadOfStallingTheCaller)
{
    int pipeFds[2];
    ASSERT_EQ (::pipe (pipeFds), 0);
    const auto savedStdout = ::dup (STDOUT_FILENO);
    ASSERT_GE (savedStdout, 0);
    ASSERT_GE (::dup2 (pipeFds[1], STDOUT_FILENO), 0);

    constexpr int lines = 60000;
    std::vector<double> durationsMs;
    durationsMs.reserve (lines);

    for (int i = 0; i < lines; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        Trace::line (std::string ("line ") + std::to_string (i));
        durationsMs.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    // A caller that waited for the output would never get here (nobody reads the pipe yet). What
    // is left to check is that a call stays short; on a loaded machine a few calls are preempted,
    // so the check is on the slowest call but ten, not on the slowest of all.
    std::sort (durationsMs.begin(), durationsMs.end());
    const auto nearlyWorstMs = durationsMs[durationsMs.size() - 11];

    // Nothing may be printed while the output is the full pipe: the checks come after.
    const auto flushedWhileBlocked = Trace::flush (50);

    std::string received;
    std::thread reader ([&] {
        char buffer[65536];
        for (;;)
        {
            const auto n = ::read (pipeFds[0], buffer, sizeof (buffer));
            if (n <= 0)
                break;
            received.append (buffer, (size_t) n);
        }
    });

    const auto flushedOnceRead = Trace::flush (10000);
    ::dup2 (savedStdout, STDOUT_FILENO);
    ::close (savedStdout);
    ::close (pipeFds[1]);
    reader.join();
    ::close (pipeFds[0]);

    EXPECT_LT (nearlyWorstMs, timeLimitMs (5.0));
    EXPECT_FALSE (flushedWhileBlocked);
    EXPECT_TRUE (flushedOnceRead);

    // Lines come whole and in order; wherever some were dropped (the queue outran by the burst,
    // then the blocked output), a count stands in for them.
    std::istringstream in (received);
    std::string line;
    int last = -1, written = 0;
    long dropped = 0;

    while (std::getline (in, line))
    {
        if (line.rfind ("Trace: ", 0) == 0)
        {
            const auto count = std::stol (line.substr (7));
            EXPECT_EQ (line, "Trace: " + std::to_string (count) + " lines dropped (output blocked)");
            dropped += count;
            continue;
        }

        ASSERT_EQ (line.rfind ("line ", 0), 0u) << line;
        const auto n = std::stoi (line.substr (5));
        ASSERT_GT (n, last) << "out of order";
        ASSERT_EQ (line, "line " + std::to_string (n));
        last = n;
        ++written;
    }

    EXPECT_GE (written, (int) Trace::queueCapacity);
    EXPECT_GT (dropped, 0);
    EXPECT_EQ (written + dropped, lines);
}
