/*
 * Copies fixed-size elements through a ring buffer, with one mutex for writers and one for
 * readers. Push fills the slot at the write index and then publishes the next index; Pop does the
 * same with the read index. A full ring makes Push grow it, wait or fail, and an empty one makes
 * Pop wait or fail. The semaphores only hint that something changed, so both sides test the
 * indices again after waking.
 */
#include "Runtime/Threads/ThreadedQueue.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>
#include <cstring>

static constexpr int32_t kGrowableInitialSlots = 33;

ThreadedQueue::~ThreadedQueue()
{
    std::free(m_Buffer);
    m_Buffer = nullptr;
}

void ThreadedQueue::Init(int32_t elementSize, int32_t capacity)
{
    ErrorReturnIf(elementSize <= 0 || capacity < 0, "ThreadedQueue: invalid element size or capacity");
    // Neither mutex is taken, so no other thread may use the queue during Init. Elements still
    // queued are dropped.
    std::free(m_Buffer);
    m_ElementSize = elementSize;
    m_Growable = capacity == 0;
    // One slot stays empty, so equal indices mean empty and not full: capacity 4 allocates 5
    // slots, and the growable 33 hold 32 elements before growing.
    m_Capacity = m_Growable ? kGrowableInitialSlots : capacity + 1;
    m_Buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(m_Capacity) * static_cast<size_t>(m_ElementSize)));
    if (!m_Buffer)
    {
        ErrorString("out of memory!");
        m_Capacity = 0;
    }
    m_ReadIndex.store(0, std::memory_order_relaxed);
    m_WriteIndex.store(0, std::memory_order_relaxed);
    m_ReadersWaiting = 0;
    m_WritersWaiting = 0;
}

bool ThreadedQueue::Grow()
{
    // Push mutex held by the caller; the pop mutex keeps readers off the buffer while it moves.
    MutexLocker popLock(m_PopMutex);
    int32_t oldCapacity = m_Capacity;
    // Keeps the doubled size in bytes within INT32_MAX; with 8-byte elements, growth is refused
    // above 134217727 slots.
    if (oldCapacity > INT32_MAX / 2 / m_ElementSize)
        return false;
    int32_t newCapacity = oldCapacity * 2;
    uint8_t* buffer = static_cast<uint8_t*>(std::realloc(m_Buffer, static_cast<size_t>(newCapacity) * m_ElementSize));
    if (!buffer)
        return false;
    int32_t writeIndex = m_WriteIndex.load(std::memory_order_relaxed);
    int32_t readIndex = m_ReadIndex.load(std::memory_order_relaxed);
    // With 33 slots, read index 5 and write index 4, slots 0 to 3 are copied to 33 to 36 and the
    // write index becomes 37.
    if (writeIndex < readIndex)
    {
        // The contents wrap: move the head part behind the old end so they are contiguous again.
        std::memcpy(buffer + static_cast<size_t>(oldCapacity) * m_ElementSize, buffer,
                    static_cast<size_t>(writeIndex) * m_ElementSize);
        m_WriteIndex.store(writeIndex + oldCapacity, std::memory_order_release);
    }
    m_Buffer = buffer;
    m_Capacity = newCapacity;
    return true;
}

bool ThreadedQueue::Push(const void* element, bool wait)
{
    MutexLocker lock(m_PushMutex);
    if (!m_Buffer)
        return false;
    for (;;)
    {
        int32_t writeIndex = m_WriteIndex.load(std::memory_order_relaxed);
        int32_t next = writeIndex + 1;
        if (next == m_Capacity)
            next = 0;
        if (next == m_ReadIndex.load(std::memory_order_acquire))
        {
            if (m_Growable)
            {
                if (!Grow())
                    return false;
                // Growing may have moved the write index, so the slot is worked out again.
                continue;
            }
            if (!wait)
                return false;
            ++m_WritersWaiting;
            // Released so other writers can go on. They may take the freed slot first, and signals
            // left from earlier pops can wake this writer early, hence the new test.
            m_PushMutex.Unlock();
            m_SpaceSemaphore.WaitForSignal();
            m_PushMutex.Lock();
            --m_WritersWaiting;
            continue;
        }
        std::memcpy(m_Buffer + static_cast<size_t>(writeIndex) * m_ElementSize, element, m_ElementSize);
        m_WriteIndex.store(next, std::memory_order_release);
        m_ItemsSemaphore.Signal();
        if (m_WritersWaiting > 0)
            m_SpaceSemaphore.Signal();
        return true;
    }
}

bool ThreadedQueue::Pop(void* out, bool wait)
{
    // Lets a polling reader skip the mutex. Another reader may take the last element before the
    // lock is held, so the loop below tests again.
    if (!wait && IsEmpty())
        return false;
    MutexLocker lock(m_PopMutex);
    if (!m_Buffer)
        return false;
    while (IsEmpty())
    {
        if (!wait)
            return false;
        ++m_ReadersWaiting;
        m_PopMutex.Unlock();
        m_ItemsSemaphore.WaitForSignal();
        m_PopMutex.Lock();
        --m_ReadersWaiting;
    }
    int32_t readIndex = m_ReadIndex.load(std::memory_order_relaxed);
    std::memcpy(out, m_Buffer + static_cast<size_t>(readIndex) * m_ElementSize, m_ElementSize);
    int32_t next = readIndex + 1;
    if (next == m_Capacity)
        next = 0;
    m_ReadIndex.store(next, std::memory_order_release);
    m_SpaceSemaphore.Signal();
    if (m_ReadersWaiting > 0)
        m_ItemsSemaphore.Signal();
    return true;
}

int32_t ThreadedQueue::GetSize()
{
    MutexLocker lock(m_PushMutex);
    int32_t writeIndex = m_WriteIndex.load(std::memory_order_relaxed);
    int32_t readIndex = m_ReadIndex.load(std::memory_order_acquire);
    int32_t size = writeIndex - readIndex;
    // A wrapped ring gives a negative difference: write 4, read 5 and 33 slots give -1 + 33 = 32.
    if (writeIndex < readIndex)
        size += m_Capacity;
    return size;
}

int32_t ThreadedQueue::GetCapacity()
{
    MutexLocker lock(m_PushMutex);
    // Counts slots, not usable places: after Init with capacity 4 this is 5.
    return m_Capacity;
}
