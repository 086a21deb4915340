#pragma once

#include <atomic>
#include <cstddef>

// Counts the heap allocations made while the virtual device is inside the audio callback:
// operator new's, and apart from them the calls to the C heap (malloc, realloc, free and their
// kin). Only the binary that links CountingAllocator.cpp replaces the global operator new and,
// outside sanitizer builds, malloc.
struct CountingAllocator
{
    static std::atomic<std::size_t> audioThreadAllocations;
    static std::atomic<std::size_t> audioThreadHeapCalls;
};
