/*
 * Replaces the global operator new and delete so that allocations made between Start and Stop can
 * be counted. The replaced new forms go through CountedAllocateNoThrow, which takes memory from
 * malloc, and the deletes return it with free. The counters are shared by all threads, so
 * allocations made meanwhile on another thread count too.
 */
#include "Tests/Common/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> gCounting{false};
std::atomic<size_t> gCount{0};
std::atomic<size_t> gLargest{0};

void* CountedAllocateNoThrow(std::size_t size) noexcept
{
    if (gCounting.load(std::memory_order_relaxed))
    {
        gCount.fetch_add(1, std::memory_order_relaxed);
        if (size > gLargest.load(std::memory_order_relaxed))
            gLargest.store(size, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which CountedAllocate would turn into bad_alloc, though new must
    // succeed for size zero.
    return std::malloc(size ? size : 1);
}

void* CountedAllocate(std::size_t size)
{
    if (void* memory = CountedAllocateNoThrow(size))
        return memory;
    throw std::bad_alloc();
}
} // namespace

namespace allocation_counter
{
size_t Count()
{
    return gCount.load();
}
size_t Largest()
{
    return gLargest.load();
}
void Start()
{
    // Counting is switched on last, so the resets cannot wipe out an allocation already counted.
    gCount = 0;
    gLargest = 0;
    gCounting = true;
}
void Stop()
{
    gCounting = false;
}
} // namespace allocation_counter

void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
// The nothrow forms too (textures allocate their images with them): every
// form must come from the same allocator the replaced deletes free into.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocateNoThrow(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
