#pragma once
// An allocator for large tables that are built once and filled at once (the
// live-object map's buckets): blocks of 2 MB and more are asked to be backed by
// transparent huge pages, so filling a 4 MB table takes two page faults instead
// of a thousand. Start-up pays for those faults in every process. Smaller
// blocks, and systems without huge pages, get ordinary memory.
#include <cstddef>
#include <new>

namespace large_table_detail
{
void* Allocate(size_t bytes);
void Free(void* memory, size_t bytes) noexcept;
} // namespace large_table_detail

template <class T>
class LargeTableAllocator
{
public:
    // The member types the sparse hash tables still ask their allocator for.
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    template <class U>
    struct rebind
    {
        typedef LargeTableAllocator<U> other;
    };

    LargeTableAllocator() noexcept = default;
    template <class U>
    LargeTableAllocator(const LargeTableAllocator<U>&) noexcept
    {
    }

    pointer allocate(size_type count)
    {
        if (count > max_size())
            throw std::bad_alloc();
        return static_cast<pointer>(large_table_detail::Allocate(count * sizeof(T)));
    }
    void deallocate(pointer memory, size_type count) noexcept { large_table_detail::Free(memory, count * sizeof(T)); }
    size_type max_size() const noexcept { return size_type(-1) / sizeof(T); }

    template <class U>
    bool operator==(const LargeTableAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const LargeTableAllocator<U>&) const noexcept
    {
        return false;
    }
};
