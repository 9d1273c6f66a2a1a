/*
 * Forwards to malloc and free, so a failed allocation gives null and freeing null does nothing.
 */
#include "Runtime/Utilities/BaseAllocator.h"

#include <cstdlib>

void* VeltoDefaultAllocator::Allocate(size_t size)
{
    return std::malloc(size);
}

void VeltoDefaultAllocator::Deallocate(void* p)
{
    std::free(p);
}

VeltoDefaultAllocator& GetDefaultAllocator()
{
    static VeltoDefaultAllocator allocator;
    return allocator;
}
