#pragma once
// A reference count shared across threads. The holder deletes the counted
// object when Release answers true; the count itself never deletes anything.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>

class RefCounter : private NonCopyable
{
public:
    // The creator's reference.
    RefCounter() = default;

    void Retain()
    {
        MutexLocker locker(m_Mutex);
        ++m_Counter;
    }

    // True exactly when this release took the count to 0.
    bool Release()
    {
        MutexLocker locker(m_Mutex);
        --m_Counter;
        return m_Counter == 0;
    }

    int32_t GetCount()
    {
        MutexLocker locker(m_Mutex);
        return m_Counter;
    }

private:
    int32_t m_Counter = 1;
    Mutex m_Mutex;
};
