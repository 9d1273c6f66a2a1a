/*
 * Builds a counting semaphore from a mutex and a condition variable: Signal adds to m_Count and
 * wakes a waiter, and WaitForSignal sleeps until there is a count to take. Without a successful
 * Create, both return at once.
 */
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/LogAssert.h"

static void ReportSemaphoreFailure(const char* verb, int rc)
{
    ErrorString(FormatString("Failed to %s a semaphore (errno:%d)\n", verb, rc));
}

void Semaphore::Create()
{
    if (m_Created)
        return;
    int rc = pthread_mutex_init(&m_Mutex, nullptr);
    if (rc == 0)
    {
        rc = pthread_cond_init(&m_Cond, nullptr);
        if (rc != 0)
            pthread_mutex_destroy(&m_Mutex);
    }
    if (rc != 0)
    {
        ReportSemaphoreFailure("open", rc);
        return;
    }
    // A semaphore created again starts from 0, so signals from before Destroy do not carry over.
    m_Count = 0;
    m_Created = true;
}

void Semaphore::Destroy()
{
    if (!m_Created)
        return;
    int rc = pthread_cond_destroy(&m_Cond);
    int rc2 = pthread_mutex_destroy(&m_Mutex);
    if (rc != 0 || rc2 != 0)
        ReportSemaphoreFailure("close", rc != 0 ? rc : rc2);
    m_Created = false;
}

void Semaphore::WaitForSignal()
{
    if (!m_Created)
        return;
    pthread_mutex_lock(&m_Mutex);
    // A loop, since a condition wait may wake without a signal, and another waiter may have taken
    // the count first.
    while (m_Count == 0)
    {
        int rc = pthread_cond_wait(&m_Cond, &m_Mutex);
        if (rc != 0)
        {
            pthread_mutex_unlock(&m_Mutex);
            ReportSemaphoreFailure("wait on", rc);
            // Returns without taking a count, so a return alone does not prove a signal came.
            return;
        }
    }
    --m_Count;
    pthread_mutex_unlock(&m_Mutex);
}

void Semaphore::Signal()
{
    if (!m_Created)
        return;
    pthread_mutex_lock(&m_Mutex);
    if (m_Count < kMaxCount)
        ++m_Count;
    int rc = pthread_cond_signal(&m_Cond);
    pthread_mutex_unlock(&m_Mutex);
    if (rc != 0)
        ReportSemaphoreFailure("post to", rc);
}

int Semaphore::GetCount()
{
    if (!m_Created)
        return 0;
    pthread_mutex_lock(&m_Mutex);
    int count = m_Count;
    pthread_mutex_unlock(&m_Mutex);
    return count;
}
