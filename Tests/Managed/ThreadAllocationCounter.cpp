// Counts the heap allocations each thread of the runner makes, the runtime's
// and every library's included: malloc, calloc and realloc of the process
// are these, which count and hand the request to the C library's allocator
// (operator new and strdup allocate through them; free stays the C
// library's, as the memory is its own).
#include "Tests/Managed/ThreadAllocationCounter.h"

#include <cstddef>

namespace
{
thread_local long tAllocations = 0;
} // namespace

extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* pointer, size_t size);

    void* malloc(size_t size) noexcept
    {
        ++tAllocations;
        return __libc_malloc(size);
    }
    void* calloc(size_t count, size_t size) noexcept
    {
        ++tAllocations;
        return __libc_calloc(count, size);
    }
    void* realloc(void* pointer, size_t size) noexcept
    {
        ++tAllocations;
        return __libc_realloc(pointer, size);
    }
}

long AllocationsOnThisThread()
{
    return tAllocations;
}
