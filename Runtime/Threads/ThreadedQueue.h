#pragma once
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstdint>

// Blocking ring queue of fixed-size elements. Writers and readers exclude only
// their own kind; each side reads the other's index without a lock, so the
// indices are published with release stores after the element copy.
class ThreadedQueue : private NonCopyable
{
public:
    ThreadedQueue() = default;
    ~ThreadedQueue();

    // capacity 0: growable, starting at 33 slots; otherwise fixed with `capacity` usable slots.
    void Init(int32_t elementSize, int32_t capacity);

    bool Push(const void* element, bool wait);
    bool TryPush(const void* element) { return Push(element, false); }
    bool Pop(void* out, bool wait);
    bool PopBlocking(void* out) { return Pop(out, true); }
    bool TryPop(void* out) { return Pop(out, false); }

    int32_t GetSize();
    int32_t GetCapacity();
    bool IsGrowable() const { return m_Growable; }

private:
    bool Grow();
    bool IsEmpty() const
    {
        return m_ReadIndex.load(std::memory_order_acquire) == m_WriteIndex.load(std::memory_order_acquire);
    }

    Mutex m_PushMutex;
    Mutex m_PopMutex;
    Semaphore m_ItemsSemaphore;
    Semaphore m_SpaceSemaphore;
    int32_t m_ReadersWaiting = 0; // under the pop mutex
    int32_t m_WritersWaiting = 0; // under the push mutex
    std::atomic<int32_t> m_ReadIndex{0};
    std::atomic<int32_t> m_WriteIndex{0};
    int32_t m_Capacity = 0; // changed only with both mutexes held
    int32_t m_ElementSize = 0;
    bool m_Growable = false;
    uint8_t* m_Buffer = nullptr;
};
