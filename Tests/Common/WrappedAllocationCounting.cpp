// Every malloc, calloc, realloc and operator new of the program is counted:
// the link wraps the C allocators, and operator new is replaced.
#include "Tests/Common/WrappedAllocationCounting.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> gAllocations{0};
} // namespace

long CountedAllocations()
{
    return gAllocations.load();
}

extern "C"
{
    void* __real_malloc(size_t size);
    void* __real_calloc(size_t count, size_t size);
    void* __real_realloc(void* pointer, size_t size);

    void* __wrap_malloc(size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_malloc(size);
    }
    void* __wrap_calloc(size_t count, size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_calloc(count, size);
    }
    void* __wrap_realloc(void* pointer, size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_realloc(pointer, size);
    }
}

// The replaced operator new takes its memory from malloc, so delete gives it
// back with free; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = __real_malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    std::free(pointer);
}
#pragma GCC diagnostic pop
