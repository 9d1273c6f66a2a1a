#pragma once
// Records that another thread gives up but that only the main thread may free
// (the managed runtime's finalizer thread giving up a handle's native record,
// which main-thread code may still be using or which the engine frees only
// there). The other thread posts a release; the main thread runs the releases
// posted so far when it drains the queue.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <vector>

class MainThreadReleaseQueue : private NonCopyable
{
public:
    typedef void (*ReleaseFunction)(void* record);

    // Any thread. Only appends: release is not called here, and nothing else
    // waits on this lock but another post or a drain taking its list.
    void Post(ReleaseFunction release, void* record);

    // Main thread. Runs release(record) for every post made before the drain
    // took the list, in the order they were posted, each once, without the
    // lock held. Releases posted meanwhile (by another thread, or by a release
    // itself) wait for the next drain. Returns how many it ran.
    size_t Drain();

    // Posts not yet drained.
    size_t GetPendingCount();

private:
    struct Entry
    {
        ReleaseFunction release;
        void* record;
    };

    Mutex m_Mutex;
    std::vector<Entry> m_Pending; // under m_Mutex
};
