#include "Runtime/Utilities/LargeTableAllocator.h"

#include <cstdlib>
#include <sys/mman.h>

namespace large_table_detail
{
namespace
{
constexpr size_t kHugePage = size_t(2) << 20;
}

void* Allocate(size_t bytes)
{
    if (bytes < kHugePage)
    {
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (!memory)
            throw std::bad_alloc();
        return memory;
    }
    // Whole huge pages, aligned to one, so every page of the block can be one.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (!memory)
        throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Only advice: where huge pages are off the block is ordinary memory.
    madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    return memory;
}

void Free(void* memory, size_t) noexcept
{
    std::free(memory);
}
} // namespace large_table_detail
