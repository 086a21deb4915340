/*
 * Implements a lock-free hand-over in which the writer never waits for the reader. Each write
 * marks its slot as unfinished, stores the event as two atomics, marks it finished and only then
 * raises the count that the read loop goes by. The slot's stamp shows the reader whether the copy
 * it took belongs to one message.
 */
#include "midi/RemoteEventRing.h"

namespace
{
std::uint32_t pack (const RemoteEventRing::Event& e) noexcept
{
    // Outcome and command get four bits each, so neither may exceed 15. Status 0xB0 with data 111
    // and 127 fills the low 24 bits as 0x7F6FB0.
    return static_cast<std::uint32_t> (e.status) | static_cast<std::uint32_t> (e.data1) << 8
           | static_cast<std::uint32_t> (e.data2) << 16 | static_cast<std::uint32_t> (e.outcome) << 24
           | static_cast<std::uint32_t> (e.command) << 28;
}

void unpack (std::uint32_t bits, RemoteEventRing::Event& e) noexcept
{
    e.status = static_cast<std::uint8_t> (bits);
    e.data1 = static_cast<std::uint8_t> (bits >> 8);
    e.data2 = static_cast<std::uint8_t> (bits >> 16);
    e.outcome = static_cast<RemoteEventRing::Outcome> ((bits >> 24) & 0x0f);
    e.command = static_cast<TransportCommand> (bits >> 28);
}
} // namespace

void RemoteEventRing::write (const Event& event) noexcept
{
    const auto number = next.load (std::memory_order_relaxed);
    auto& slot = slots[number % capacity];

    slot.stamp.store (2 * (number + 1) - 1, std::memory_order_relaxed);
    // A reader that sees any of the new fields must also find the stamp changed. Message 256
    // reuses slot 0 and turns its stamp from 2 to 513, then 514.
    std::atomic_thread_fence (std::memory_order_release);
    slot.time.store (event.timeMs, std::memory_order_relaxed);
    slot.packed.store (pack (event), std::memory_order_relaxed);
    slot.stamp.store (2 * (number + 1), std::memory_order_release);
    next.store (number + 1, std::memory_order_release);
}

bool RemoteEventRing::readSlot (std::uint64_t number, Event& event) noexcept
{
    const auto& slot = slots[number % capacity];
    const auto expected = 2 * (number + 1);

    if (slot.stamp.load (std::memory_order_acquire) != expected)
        return false;

    event.timeMs = slot.time.load (std::memory_order_relaxed);
    unpack (slot.packed.load (std::memory_order_relaxed), event);
    // Keeps the field loads ahead of the second stamp check.
    std::atomic_thread_fence (std::memory_order_acquire);
    return slot.stamp.load (std::memory_order_relaxed) == expected;
}
