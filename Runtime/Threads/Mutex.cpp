/*
 * Wraps a recursive pthread mutex and, with validation on, reports ranked locks to the lock-order
 * record.
 */
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

Mutex::Mutex(LockRank rank) : m_Rank(rank)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&m_Mutex, &attr);
    AssertIf(rc != 0);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex()
{
    int rc = pthread_mutex_destroy(&m_Mutex);
    AssertIf(rc != 0);
}

void Mutex::Lock()
{
#if defined(VELTO_VALIDATE)
    // Checked before the wait, because two threads locking in opposite orders would already be
    // stuck by the time a later check ran.
    if (m_Rank != LockRank::kUnranked)
        lock_order::NoteLocking(this, m_Rank);
#endif
    int rc = pthread_mutex_lock(&m_Mutex);
    AssertIf(rc != 0);
}

void Mutex::Unlock()
{
#if defined(VELTO_VALIDATE)
    if (m_Rank != LockRank::kUnranked)
        lock_order::NoteUnlocking(this);
#endif
    int rc = pthread_mutex_unlock(&m_Mutex);
    AssertIf(rc != 0);
}

bool Mutex::TryLock()
{
    if (pthread_mutex_trylock(&m_Mutex) != 0)
        return false;
#if defined(VELTO_VALIDATE)
    if (m_Rank != LockRank::kUnranked)
        lock_order::NoteTryLocked(this, m_Rank);
#endif
    return true;
}

bool Mutex::IsLocked()
{
    if (pthread_mutex_trylock(&m_Mutex) == 0)
    {
        // The holder's own trylock succeeds and adds a level, undone here. Calling pthread
        // directly leaves the lock-order record untouched. The answer may be out of date once
        // returned.
        pthread_mutex_unlock(&m_Mutex);
        return false;
    }
    return true;
}
