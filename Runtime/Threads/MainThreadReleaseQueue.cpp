/*
 * Collects releases under a mutex and runs them from a local list, so a post does not wait for
 * them.
 */
#include "Runtime/Threads/MainThreadReleaseQueue.h"

#include <utility>

void MainThreadReleaseQueue::Post(ReleaseFunction release, void* record)
{
    MutexLocker lock(m_Mutex);
    m_Pending.push_back(Entry{release, record});
}

size_t MainThreadReleaseQueue::Drain()
{
    std::vector<Entry> taken;
    {
        MutexLocker lock(m_Mutex);
        // A release may post again; that appends to m_Pending, not to the list being looped over.
        taken.swap(m_Pending);
    }
    for (const Entry& entry : taken)
        entry.release(entry.record);
    return taken.size();
}

size_t MainThreadReleaseQueue::GetPendingCount()
{
    MutexLocker lock(m_Mutex);
    return m_Pending.size();
}
