#pragma once
#include "Runtime/Threads/LockOrder.h"

#include <pthread.h>

// Recursive mutex: the holder may lock it again and must unlock it as often.
// A ranked mutex is one of the named locks of LockOrder.h.
class Mutex
{
public:
    explicit Mutex(LockRank rank = LockRank::kUnranked);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when acquired (also recursively by its holder).
    bool TryLock();
    // True only when another thread holds it; the holder itself gets false.
    bool IsLocked();

    // For standard lock helpers (std::lock_guard, std::unique_lock).
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    pthread_mutex_t m_Mutex;
    // Kept in every build, so the layout does not depend on the validation switch;
    // only the lock-order checks read it.
    [[maybe_unused]] LockRank m_Rank;
};

class MutexLocker
{
public:
    explicit MutexLocker(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~MutexLocker() { m_Mutex.Unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& m_Mutex;
};
