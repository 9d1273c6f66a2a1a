/*
 * Deletes an operation with its last reference and empties its single coroutine slot, either by
 * resuming the coroutine and cleaning up, or by cleaning up alone.
 */
#include "Runtime/Misc/AsyncOperation.h"

#include "Runtime/BaseClasses/BaseObject.h"

void AsyncOperation::Release()
{
    if (m_RefCounter.Release())
        delete this;
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* userData,
                                          CoroutineCleanup cleanup)
{
    m_CoroutineCallback = callback;
    m_CoroutineBehaviour = behaviour;
    m_CoroutineUserData = userData;
    m_CoroutineCleanup = cleanup;
}

void AsyncOperation::InvokeCoroutine()
{
    if (!m_CoroutineCallback)
        return;
    // The slot is emptied before the callback runs: a resumed coroutine may
    // yield this operation again and fill it anew.
    const CoroutineCallback callback = m_CoroutineCallback;
    const CoroutineCleanup cleanup = m_CoroutineCleanup;
    void* const userData = m_CoroutineUserData;
    const PPtr<Object> behaviourRef = m_CoroutineBehaviour;
    m_CoroutineCallback = nullptr;
    if (Object* behaviour = behaviourRef.Get())
        callback(behaviour, userData);
    // Uses the local copies, since the callback may have refilled the slot, and its new user data
    // must not be released here.
    if (cleanup)
        cleanup(userData);
}

void AsyncOperation::CleanupCoroutine()
{
    if (!m_CoroutineCallback)
        return;
    // Emptied first, so a repeated call does not release the user data twice.
    m_CoroutineCallback = nullptr;
    if (m_CoroutineCleanup)
        m_CoroutineCleanup(m_CoroutineUserData);
}
