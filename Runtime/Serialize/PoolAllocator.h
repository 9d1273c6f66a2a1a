#pragma once
// A standard allocator over a MemoryPool for node containers (maps, lists):
// single nodes come from the pool when they fit its blocks, anything else
// (arrays, larger nodes) from the heap, so the pool's block size is a speed
// choice and never a correctness one.

#include "Runtime/Utilities/MemoryPool.h"

#include <cstddef>
#include <new>

template <class T>
class PoolNodeAllocator
{
public:
    typedef T value_type;

    explicit PoolNodeAllocator(MemoryPool* pool) : m_Pool(pool) {}
    template <class U>
    PoolNodeAllocator(const PoolNodeAllocator<U>& other) : m_Pool(other.GetPool())
    {
    }

    T* allocate(size_t count)
    {
        if (count == 1 && sizeof(T) <= m_Pool->GetBlockSize())
            return static_cast<T*>(m_Pool->AllocateBlock());
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    void deallocate(T* pointer, size_t count)
    {
        if (count == 1 && sizeof(T) <= m_Pool->GetBlockSize())
            m_Pool->Deallocate(pointer);
        else
            ::operator delete(pointer);
    }

    MemoryPool* GetPool() const { return m_Pool; }

    template <class U>
    bool operator==(const PoolNodeAllocator<U>& other) const
    {
        return m_Pool == other.GetPool();
    }

private:
    MemoryPool* m_Pool;
};

// Node size of a red-black tree or list holding Value: the value plus the
// links (colour word and three pointers covers both on common libraries).
template <class Value>
constexpr uint32_t PoolNodeBlockSize()
{
    constexpr size_t links = 4 * sizeof(void*);
    constexpr size_t raw = sizeof(Value) + links;
    return static_cast<uint32_t>((raw + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                 alignof(std::max_align_t));
}
