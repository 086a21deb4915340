#pragma once

#include <atomic>
#include <cstddef>

// Counts the heap allocations made while the virtual device is inside the audio callback.
// Only the binary that links CountingAllocator.cpp replaces the global operator new.
struct CountingAllocator
{
    static std::atomic<std::size_t> audioThreadAllocations;
};
