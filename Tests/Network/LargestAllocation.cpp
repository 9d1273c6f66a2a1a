/*
 * Replaces the global operator new and delete with versions over malloc and free, so a test can
 * learn the largest single size requested between Start and Stop. The four forms of new all go
 * through TrackedAllocate, which raises the record while the flag is on. Start clears the record
 * before it sets the flag, and Stop clears the flag before it reads.
 */
#include "Tests/Network/LargestAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> gTrackLargest{false};
std::atomic<size_t> gLargestAllocation{0};

void* TrackedAllocate(std::size_t size) noexcept
{
    if (gTrackLargest.load(std::memory_order_relaxed) && size > gLargestAllocation.load(std::memory_order_relaxed))
        gLargestAllocation.store(size, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would report as a failure, so zero asks for
    // one byte.
    return std::malloc(size ? size : 1);
}
} // namespace

namespace largest_allocation
{
void Start()
{
    gLargestAllocation = 0;
    gTrackLargest = true;
}
size_t Stop()
{
    gTrackLargest = false;
    return gLargestAllocation.load();
}
} // namespace largest_allocation

void* operator new(std::size_t size)
{
    if (void* memory = TrackedAllocate(size))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* memory = TrackedAllocate(size))
        return memory;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return TrackedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return TrackedAllocate(size);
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
