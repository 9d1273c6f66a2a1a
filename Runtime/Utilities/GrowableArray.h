#pragma once
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// A heap array kept inline in its owner that may start on borrowed memory
// (the capacity's top bit): borrowed data is copied on the first growth and
// never freed.
template <typename T>
class GrowableArray : private NonCopyable
{
    static_assert(std::is_trivially_copyable_v<T>, "GrowableArray moves its elements with memcpy/realloc");

public:
    static constexpr uint32_t kBorrowedBit = 0x80000000u;

    GrowableArray() = default;
    GrowableArray(T* borrowed, uint32_t size, uint32_t capacity)
        : m_Data(borrowed), m_Size(size), m_Capacity((capacity & ~kBorrowedBit) | kBorrowedBit)
    {
    }
    ~GrowableArray()
    {
        if (m_Data && !IsBorrowed())
            std::free(m_Data);
    }

    void Reserve(uint32_t n)
    {
        if (Capacity() >= n)
            return;
        if (n > kBorrowedBit - 1)
            throw std::bad_array_new_length();
        if (IsBorrowed())
        {
            T* data = static_cast<T*>(std::malloc(size_t(n) * sizeof(T)));
            if (!data)
                throw std::bad_alloc();
            if (m_Size)
                std::memcpy(data, m_Data, size_t(m_Size) * sizeof(T));
            m_Data = data;
        }
        else
        {
            T* data = static_cast<T*>(std::realloc(m_Data, size_t(n) * sizeof(T)));
            if (!data)
                throw std::bad_alloc();
            m_Data = data;
        }
        m_Capacity = n;
    }

    // Sets the size; elements past the old size are left for the caller to
    // fill (one bulk copy instead of an append per element). A borrowed array
    // first gets memory of its own, so the borrowed bytes are never written.
    void ResizeUninitialized(uint32_t n)
    {
        if (IsBorrowed() && n > 0)
        {
            if (n > kBorrowedBit - 1)
                throw std::bad_array_new_length();
            T* data = static_cast<T*>(std::malloc(size_t(n) * sizeof(T)));
            if (!data)
                throw std::bad_alloc();
            const uint32_t keep = m_Size < n ? m_Size : n;
            if (keep)
                std::memcpy(data, m_Data, size_t(keep) * sizeof(T));
            m_Data = data;
            m_Capacity = n;
        }
        else
        {
            Reserve(n);
        }
        m_Size = n;
    }

    T& Append()
    {
        if (m_Size + 1 > Capacity())
            Reserve(Capacity() == 0 ? 1 : Capacity() * 2);
        return m_Data[m_Size++];
    }
    T& Append(const T& value)
    {
        T copy = value; // value may live inside the array
        T& slot = Append();
        slot = copy;
        return slot;
    }

    T* Data() { return m_Data; }
    const T* Data() const { return m_Data; }
    uint32_t Size() const { return m_Size; }
    uint32_t Capacity() const { return m_Capacity & ~kBorrowedBit; }
    bool IsBorrowed() const { return (m_Capacity & kBorrowedBit) != 0; }
    void Clear() { m_Size = 0; }
    T& operator[](uint32_t i) { return m_Data[i]; }
    const T& operator[](uint32_t i) const { return m_Data[i]; }

private:
    T* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};
