#pragma once
#include "Runtime/Utilities/NonCopyable.h"

#include <pthread.h>

// Counting semaphore, initial count 0. Users signal it as a wake-up hint after
// every change whether anyone sleeps, so the count stops at a cap instead of
// overflowing; waiters always re-check their condition.
class Semaphore : private NonCopyable
{
public:
    static constexpr int kMaxCount = 0x3fffffff;

    Semaphore() { Create(); }
    ~Semaphore() { Destroy(); }

    void Create();
    void Destroy();
    void WaitForSignal();
    void Signal();

    // Current count, for tests and diagnostics.
    int GetCount();

private:
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Cond;
    int m_Count = 0;
    bool m_Created = false;
};
