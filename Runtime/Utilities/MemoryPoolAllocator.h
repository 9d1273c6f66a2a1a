#pragma once
// A standard allocator for node containers (lists, sets, maps) that takes
// single objects of T from one MemoryPool per T and bubble size (made on
// first use, freed at exit) and anything else from the general allocator.
// Node containers allocate one node at a time, so inserting and erasing stay
// off the general allocator once the pool has grown. Not thread-safe: the
// pool has no lock.

#include "Runtime/Utilities/MemoryPool.h"

#include <cstddef>
#include <cstdint>
#include <new>

template <class T, uint32_t kBubbleSize>
class MemoryPoolAllocator
{
public:
    typedef T value_type;
    // The bubble size is not a type, so the standard rebind cannot find it.
    template <class U>
    struct rebind
    {
        typedef MemoryPoolAllocator<U, kBubbleSize> other;
    };

    MemoryPoolAllocator() = default;
    template <class U>
    MemoryPoolAllocator(const MemoryPoolAllocator<U, kBubbleSize>&)
    {
    }

    T* allocate(size_t count)
    {
        if (count != 1)
            return static_cast<T*>(::operator new(count * sizeof(T)));
        void* block = Pool().AllocateBlock();
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* pointer, size_t count)
    {
        if (count != 1)
            ::operator delete(pointer);
        else
            Pool().Deallocate(pointer);
    }

    template <class U>
    bool operator==(const MemoryPoolAllocator<U, kBubbleSize>&) const
    {
        return true;
    }

    // Where T's blocks come from.
    static MemoryPool& Pool()
    {
        static MemoryPool pool(true, "mempoolalloc", static_cast<uint32_t>(sizeof(T)), kBubbleSize);
        return pool;
    }
};
