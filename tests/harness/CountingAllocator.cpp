/*
 * Replaces global allocation operators so that an allocation made on a thread inside the audio
 * callback adds one to a shared counter. The new operators end in one of two helpers, which count
 * first and then take memory from malloc or aligned_alloc; the delete operators can therefore all
 * use free.
 */
#include "harness/CountingAllocator.h"

#include <cstdlib>
#include <new>

#include "harness/AudioThreadProbe.h"

std::atomic<std::size_t> CountingAllocator::audioThreadAllocations { 0 };

namespace
{
void* allocate (std::size_t size)
{
    if (AudioThreadProbe::insideAudioCallback)
        CountingAllocator::audioThreadAllocations.fetch_add (1, std::memory_order_relaxed);

    // malloc (0) may return null, which would pass for a failure here, while new has to return a
    // real pointer even for size 0.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (AudioThreadProbe::insideAudioCallback)
        CountingAllocator::audioThreadAllocations.fetch_add (1, std::memory_order_relaxed);

    const auto a = static_cast<std::size_t> (alignment);

    // aligned_alloc expects a multiple of the alignment: 100 bytes at 64 become ((100 + 63) / 64)
    // * 64 = 128.
    if (auto* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so it becomes null.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
