#include <cstdint>
#include <iostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/SpscQueue.h"

namespace
{
struct QueuedValue
{
    std::uint64_t serial = 0;
    int kind = 0;
};
} // namespace

// Values come out in the order they went in, long after the counters passed the ring's end many
// times; a full ring refuses the next push and keeps what it holds, and takes one again once a
// value has been read.
TEST (SpscQueue, KeepsOrderAcrossTheRingsEndAndRefusesWhenFull)
{
    SpscQueue<QueuedValue, 8> queue;
    QueuedValue out;
    std::uint64_t pushed = 0, popped = 0;

    EXPECT_FALSE (queue.pop (out));

    for (int round = 0; round < 100; ++round)
    {
        // Fill to a different depth each round, so the ring's end falls everywhere.
        const auto depth = 1 + round % 8;

        for (int i = 0; i < depth; ++i)
            ASSERT_TRUE (queue.push ({pushed++, round}));

        for (int i = 0; i < depth; ++i)
        {
            ASSERT_TRUE (queue.pop (out));
            EXPECT_EQ (out.serial, popped++);
            EXPECT_EQ (out.kind, round);
        }

        EXPECT_TRUE (queue.isEmpty());
    }

    for (std::uint64_t i = 0; i < 8; ++i)
        ASSERT_TRUE (queue.push ({1000 + i, 0}));

    EXPECT_FALSE (queue.push ({9999, 0})) << "a full ring took a value";
    ASSERT_TRUE (queue.pop (out));
    EXPECT_EQ (out.serial, 1000u);
    EXPECT_TRUE (queue.push ({1008, 0}));

    for (std::uint64_t i = 1; i <= 8; ++i)
    {
        ASSERT_TRUE (queue.pop (out));
        EXPECT_EQ (out.serial, 1000 + i) << "the refused value overwrote one held";
    }

    EXPECT_FALSE (queue.pop (out));
}

// One thread pushes 200,000 values into a small ring while another reads them: every value
// arrives once, in order, whole (both fields of each value belong together), and a push refused
// by the full ring loses nothing once retried.
TEST (SpscQueue, TwoThreadsPassEveryValueOnceInOrder)
{
    constexpr std::uint64_t count = 200000;
    SpscQueue<QueuedValue, 16> queue;
    std::uint64_t refused = 0;

    std::thread producer (
        [&]
        {
            for (std::uint64_t i = 0; i < count; ++i)
                while (!queue.push ({i, (int) (i * 7 % 1000)}))
                {
                    ++refused;
                    std::this_thread::yield();
                }
        });

    std::uint64_t expected = 0, wrong = 0;
    QueuedValue out;

    while (expected < count)
    {
        if (!queue.pop (out))
        {
            std::this_thread::yield();
            continue;
        }

        if (out.serial != expected || out.kind != (int) (expected * 7 % 1000))
            ++wrong;

        expected = out.serial + 1;
    }

    producer.join();
    EXPECT_EQ (wrong, 0u) << "values lost, doubled, torn or out of order";
    EXPECT_FALSE (queue.pop (out));
    std::cout << "pushes refused by the full ring and retried: " << refused << "\n";
}
