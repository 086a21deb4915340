/*
 * Counts the bytes held against a shared limit without a lock.
 */
#include "engine/HoldBudget.h"

bool HoldBudget::take (juce::int64 bytes) noexcept
{
    auto before = used.load();

    do
    {
        // A failed exchange reloads `before`, so the limit is checked again against what other
        // threads have taken meanwhile.
        if (bytes < 0 || before + bytes > limit.load())
            return false;
    } while (!used.compare_exchange_weak (before, before + bytes));

    return true;
}

juce::int64 HoldBudget::defaultLimit()
{
    constexpr juce::int64 megabyte = 1000 * 1000;
    const auto machine = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * (1 << 20);
    return juce::jmin (2000 * megabyte, machine / 4);
}
