#pragma once
#include "Runtime/Utilities/BaseAllocator.h"

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

// Standard-vector allocator over a BaseAllocator. The word keeps the allocator
// pointer with its lowest bit as the fallback bit: set once any block came from
// the default heap because the allocator asked to fall back.
template <typename T>
class VeltoAllocatorAdapter
{
public:
    typedef T value_type;
    // T may itself be a pointer; its size is what an element takes.
    static constexpr size_t kElementSize = sizeof(T); // NOLINT(bugprone-sizeof-expression)

    VeltoAllocatorAdapter() noexcept : m_Word(reinterpret_cast<uintptr_t>(&GetDefaultAllocator())) {}
    explicit VeltoAllocatorAdapter(BaseAllocator* allocator) noexcept
        : m_Word(reinterpret_cast<uintptr_t>(allocator ? allocator : &GetDefaultAllocator()))
    {
    }
    template <typename U>
    VeltoAllocatorAdapter(const VeltoAllocatorAdapter<U>& other) noexcept : m_Word(other.Word())
    {
    }

    T* allocate(size_t n)
    {
        if (n > std::numeric_limits<size_t>::max() / kElementSize)
            throw std::bad_array_new_length();
        BaseAllocator* allocator = GetAllocator();
        void* p;
        if (allocator->ShouldFallBack())
        {
            m_Word |= 1;
            p = GetDefaultAllocator().Allocate(n * kElementSize);
        }
        else
        {
            p = allocator->Allocate(n * kElementSize);
        }
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, size_t) noexcept
    {
        BaseAllocator* allocator = GetAllocator();
        if ((m_Word & 1) && !allocator->Contains(p))
            GetDefaultAllocator().Deallocate(p);
        else
            allocator->Deallocate(p);
    }

    BaseAllocator* GetAllocator() const { return reinterpret_cast<BaseAllocator*>(m_Word & ~uintptr_t(1)); }
    bool HasFallenBack() const { return (m_Word & 1) != 0; }
    uintptr_t Word() const { return m_Word; }

    template <typename U>
    bool operator==(const VeltoAllocatorAdapter<U>& other) const
    {
        return GetAllocator() == other.GetAllocator();
    }

private:
    uintptr_t m_Word;
};

template <typename T>
using AllocatorVector = std::vector<T, VeltoAllocatorAdapter<T>>;
