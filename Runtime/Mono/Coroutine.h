#pragma once
// A coroutine: the enumerator a script method returned, stepped by the engine
// (MoveNext, then Current). What it yields decides when the next step
// happens: null and anything unknown at the next frame after the Update pass,
// WaitForSeconds after that much game time, WaitForFixedUpdate after the next
// fixed step, WaitForEndOfFrame after rendering, another coroutine when that
// one ends, a download or an asynchronous operation when it is done. Every
// wait is a delayed call or a completion callback on the owning behaviour; no
// thread is involved.
//
// The record is counted by hand: the starter holds one reference while the
// first step runs, and each pending resumption (a delayed call, a download
// wait, an operation callback, a coroutine waiting on this one) holds one.
// At 0 the coroutine has finished; the record is deleted then, or, while a
// managed VeltoEngine.Coroutine still points at it, when that handle is
// finalized. The finalizer only posts the record to the handle release
// queue, so everything here runs on the main thread.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/ScriptMethodTable.h"
#include "Runtime/Utilities/LinkedList.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>

class AsyncOperation;
class MonoBehaviour;
class Object;

class Coroutine : private NonCopyable
{
public:
    // Takes a pinned handle on the enumerator; the count starts at 1.
    Coroutine(MonoObject* enumerator, MonoMethod* method, MonoMethod* moveNext, MonoMethod* current,
              MonoBehaviour* behaviour);
    ~Coroutine();

    // One step now (see the file comment for what each yield schedules).
    static void Step(Coroutine* coroutine);
    // The resumption callback of delayed calls, download waits and
    // operations: steps the record when the object is still its behaviour.
    static void Continue(Object* object, void* record);
    // The clean-up of every resumption: drops the reference it held.
    static void CleanupResumption(void* record);
    // Drops a reference; at 0 the coroutine finishes (see above).
    static void Release(Coroutine* coroutine);
    // The managed handle is gone: deletes a finished record, or leaves the
    // deletion to the last Release. Main thread.
    static void ReleaseFromManaged(Coroutine* coroutine);
    // The finalizer thread's part: queues ReleaseFromManaged for the main thread.
    static void PostReleaseFromManaged(Coroutine* coroutine);

    // A new managed VeltoEngine.Coroutine pointing at the record (null when
    // the class is missing); sets the has-managed-handle flag.
    static MonoObject* CreateManagedHandle(Coroutine* coroutine);
    // The record a managed handle points at; null for null.
    static Coroutine* FromManagedHandle(MonoObject* handle);
    // The handle no longer points at its record.
    static void ClearManagedHandle(MonoObject* handle);

    // Records alive (diagnostics and tests).
    static int32_t GetLiveCount();

    // Wait for the behaviour: no longer resumed, unlinked from its list.
    void DetachFromBehaviour();

    uint32_t m_EnumeratorHandle = 0;
    // The script method that made the enumerator; null for one started from an enumerator.
    MonoMethod* m_Method = nullptr;
    ScriptMethod m_MoveNext;
    ScriptMethod m_Current;
    // Cleared when the coroutine is stopped.
    MonoBehaviour* m_Behaviour = nullptr;
    int32_t m_RefCount = 1;
    bool m_HasManagedHandle = false;
    bool m_IsFinished = false;
    // The coroutine waiting for this one to end, and the one this one waits for.
    Coroutine* m_Waiter = nullptr;
    Coroutine* m_Awaited = nullptr;
    // Retained while waited on.
    AsyncOperation* m_AwaitedOperation = nullptr;
    ListNode<Coroutine> m_Node;

private:
    // Adds the reference the delayed call holds.
    void ScheduleResumption(float delay, int32_t mode);
    // Decides the next resumption by the yielded value.
    void HandleYield(MonoObject* yielded);
    void ReleaseAwaitedOperation();
};
