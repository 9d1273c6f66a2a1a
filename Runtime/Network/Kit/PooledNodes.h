#pragma once
// The kit's node containers take their nodes from the object pools, not the
// general heap: a call relayed to hundreds of receivers makes and frees
// nodes by the hundred (a lane's index entries, its queue's blocks, a
// view's markers), and the heap's upkeep of that many small blocks cost
// more than the work they hold. Any thread may allocate and free.

#include "Runtime/Utilities/ObjectPoolAllocator.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>

template <class T>
class PooledAllocator
{
public:
    typedef T value_type;
    static_assert(alignof(T) <= ObjectPoolAllocator::kGranularity, "the pools align blocks to their granularity");

    PooledAllocator() = default;
    template <class U>
    PooledAllocator(const PooledAllocator<U>&)
    {
    }

    T* allocate(size_t count)
    {
        // T is the element type: a pointer when a deque allocates its map.
        constexpr size_t kElement = sizeof(T); // NOLINT(bugprone-sizeof-expression)
        if (count > static_cast<size_t>(-1) / kElement)
            throw std::bad_alloc();
        void* block = GetObjectAllocator().Allocate(count * kElement);
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* pointer, size_t) { GetObjectAllocator().Deallocate(pointer); }

    template <class U>
    bool operator==(const PooledAllocator<U>&) const
    {
        return true;
    }
};

template <class Key, class Value>
using PooledMap = std::map<Key, Value, std::less<Key>, PooledAllocator<std::pair<const Key, Value>>>;
template <class Key>
using PooledSet = std::set<Key, std::less<Key>, PooledAllocator<Key>>;
template <class Key>
using PooledMultiset = std::multiset<Key, std::less<Key>, PooledAllocator<Key>>;
template <class Key, class Value>
using PooledHashMap =
    std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>, PooledAllocator<std::pair<const Key, Value>>>;
template <class T>
using PooledDeque = std::deque<T, PooledAllocator<T>>;

// Objects made one at a time and often (a lane, a connection's record) take
// their blocks from the pools too.
struct PooledObject
{
    static void* operator new(size_t size)
    {
        void* block = GetObjectAllocator().Allocate(size);
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* pointer) { GetObjectAllocator().Deallocate(pointer); }
};
