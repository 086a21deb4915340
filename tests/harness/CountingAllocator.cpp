/*
 * Replaces the global operator new and delete and, outside sanitizer builds, the C heap's
 * functions, to count the calls a thread makes while its `insideAudioCallback` flag is set.
 * Operator new counts itself and then takes memory from below the replaced malloc, so one `new` is
 * not counted in both totals. Operator delete goes through `std::free`, so outside sanitizer
 * builds a non-null delete in the callback counts as a heap call.
 */
#include "harness/CountingAllocator.h"

#include <cstdlib>
#include <new>

#include "harness/AudioThreadProbe.h"

std::atomic<std::size_t> CountingAllocator::audioThreadAllocations { 0 };
std::atomic<std::size_t> CountingAllocator::audioThreadHeapCalls { 0 };


namespace
{
// Relaxed order is enough: the counter is a plain total and publishes no other data.
void countIfInsideTheCallback()
{
    if (AudioThreadProbe::insideAudioCallback)
        CountingAllocator::audioThreadAllocations.fetch_add (1, std::memory_order_relaxed);
}

void countCHeapIfInsideTheCallback()
{
    if (AudioThreadProbe::insideAudioCallback)
        CountingAllocator::audioThreadHeapCalls.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if ! LUMORA_SANITIZED_HEAP
// The C heap too, counted apart, as the libraries below the callback use it (libsoxr's
// buffers; the framework's device manager sizes a buffer of its own at the first block after a
// device starts); the sanitizers' runtimes keep these names for themselves.
extern "C"
{
// glibc's own entry points. The replacements below must call these, as calling malloc from malloc
// would recurse without end.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    countCHeapIfInsideTheCallback();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countCHeapIfInsideTheCallback();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countCHeapIfInsideTheCallback();
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countCHeapIfInsideTheCallback();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** p, std::size_t alignment, std::size_t size)
{
    countCHeapIfInsideTheCallback();
    *p = __libc_memalign (alignment, size);
    // posix_memalign reports failure by its return value, not by a null result alone.
    return *p != nullptr ? 0 : 12; // ENOMEM
}

void free (void* p)
{
    // Freeing null releases nothing, so it is not counted.
    if (p != nullptr)
        countCHeapIfInsideTheCallback();

    __libc_free (p);
}
}

namespace
{
void* heapAllocate (std::size_t size)
{
    return __libc_malloc (size);
}

void* heapAllocateAligned (std::size_t alignment, std::size_t size)
{
    return __libc_memalign (alignment, size);
}
} // namespace
#else
namespace
{
void* heapAllocate (std::size_t size)
{
    return std::malloc (size);
}

void* heapAllocateAligned (std::size_t alignment, std::size_t size)
{
    return std::aligned_alloc (alignment, size);
}
} // namespace
#endif

namespace
{
void* allocate (std::size_t size)
{
    countIfInsideTheCallback();

    // operator new must return a non-null pointer even for zero bytes, so one byte is asked for.
    if (auto* p = heapAllocate (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countIfInsideTheCallback();
    const auto a = static_cast<std::size_t> (alignment);

    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
    // alignment 16 become 32.
    if (auto* p = heapAllocateAligned (a, ((size + a - 1) / a) * a))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Goes through `allocate`, so it is counted too; the exception must not leave a noexcept
    // function.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every form can end in free, because plain and aligned blocks both come from the C heap; size and
// alignment are not needed.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
