#pragma once

#include <atomic>
#include <cstddef>

// Where a sanitizer's runtime keeps malloc for itself, the C heap's calls are not counted.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(realtime_sanitizer)
  #define LUMORA_SANITIZED_HEAP 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define LUMORA_SANITIZED_HEAP 1
#endif
#ifndef LUMORA_SANITIZED_HEAP
 #define LUMORA_SANITIZED_HEAP 0
#endif

// Counts the heap allocations made while the virtual device is inside the audio callback:
// operator new's, and apart from them the calls to the C heap (malloc, realloc, free and their
// kin). Only the binary that links CountingAllocator.cpp replaces the global operator new and,
// outside sanitizer builds, malloc.
struct CountingAllocator
{
    static std::atomic<std::size_t> audioThreadAllocations;
    static std::atomic<std::size_t> audioThreadHeapCalls;
};
