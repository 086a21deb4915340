#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// A fixed ring of values from one thread to one other: the producer pushes, the consumer pops,
// in order. Neither side waits, locks or allocates, so the audio thread may be either end.
// When the ring is full a push is refused (the caller counts what it dropped); the values are
// copied, so they must be trivially copyable.
template <typename T, size_t Capacity>
class SpscQueue
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");
    static_assert (std::is_trivially_copyable_v<T>, "values are copied through the ring");

public:
    // Producer's thread.
    bool push (const T& value) noexcept
    {
        const auto tail = written.load (std::memory_order_relaxed);

        if (tail - readCache == Capacity)
        {
            readCache = read.load (std::memory_order_acquire);

            if (tail - readCache == Capacity)
                return false;
        }

        items[tail & mask] = value;
        written.store (tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer's thread. False, leaving `value` as it was, when the ring is empty.
    bool pop (T& value) noexcept
    {
        const auto head = read.load (std::memory_order_relaxed);

        if (head == writtenCache)
        {
            writtenCache = written.load (std::memory_order_acquire);

            if (head == writtenCache)
                return false;
        }

        value = items[head & mask];
        read.store (head + 1, std::memory_order_release);
        return true;
    }

    // Either thread; exact only on the consumer's when the producer is idle.
    bool isEmpty() const noexcept
    {
        return read.load (std::memory_order_acquire) == written.load (std::memory_order_acquire);
    }

    static constexpr size_t capacity() noexcept { return Capacity; }

private:
    static constexpr size_t mask = Capacity - 1;
    static constexpr size_t line = 64; // keeps each side's counters off the other's cache line

    std::array<T, Capacity> items{};
    // Written by the producer; `readCache` is the producer's last look at `read`.
    alignas (line) std::atomic<size_t> written{0};
    size_t readCache = 0;
    // Written by the consumer; `writtenCache` is the consumer's last look at `written`.
    alignas (line) std::atomic<size_t> read{0};
    size_t writtenCache = 0;
};
