/*
 * Runs script enumerators one step at a time for a behaviour. Step calls MoveNext, and HandleYield
 * turns the yielded object into what resumes the record: a delayed call, a download, an
 * asynchronous operation or the end of another coroutine. A pending resumption holds one reference
 * on the record, so a record with nothing left to resume it drops to 0 in Release and is finished.
 * The behaviour's list holds no reference, and a managed handle keeps just the memory of a
 * finished record.
 */
#include "Runtime/Mono/Coroutine.h"

#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>

namespace
{
// Resumption masks: after the Update (and LateUpdate) pass of a later frame;
// after the next fixed step; at the end of this frame.
constexpr int32_t kNextFrameMode = DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame;
constexpr int32_t kFixedUpdateMode = DelayedCallManager::kRunFixedFrameRate;
constexpr int32_t kEndOfFrameMode = DelayedCallManager::kEndOfFrame;

constexpr const char* kAnotherWaiter =
    "Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another "
    "coroutine!";
constexpr const char* kOperationYieldedTwice =
    "This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only "
    "be yielded once.";

// Read by tests on the main thread while records only change there; atomic
// all the same, as a diagnostic must not race with a misuse it would report.
std::atomic<int32_t> gLiveCount{0};

// The managed handle classes keep their one field (a native pointer, or the
// seconds of WaitForSeconds) first after the object header.
template <class T>
struct ManagedWithField
{
    MonoObject header;
    T field;
};

// T must match the object's class: nothing is checked here, so HandleYield tests the class with
// IsA before it reads the field.
template <class T>
T& FirstField(MonoObject* object)
{
    return reinterpret_cast<ManagedWithField<T>*>(object)->field;
}

bool IsA(MonoClass* klass, MonoClass* base)
{
    return klass && base && mono_class_is_subclass_of(klass, base, false);
}

const CommonScriptingClasses* CommonClasses()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager ? &manager->GetCommonClasses() : nullptr;
}

int32_t OwnerInstanceIDOf(const MonoBehaviour* behaviour)
{
    return behaviour ? behaviour->GetInstanceID() : 0;
}

// A new record for the enumerator, linked to the behaviour; null when the
// enumerator's class lacks MoveNext or get_Current.
Coroutine* MakeRecord(MonoBehaviour& behaviour, MonoObject* enumerator, MonoMethod* method)
{
    MonoClass* klass = mono_object_get_class(enumerator);
    // Called without arguments: a MoveNext that takes any would read garbage.
    MonoMethod* moveNext = FindParameterlessInstanceMethod(klass, "MoveNext");
    // Enumerators may implement it under the interface's qualified name.
    MonoMethod* current = FindInstanceMethodEndingWith(klass, "get_Current");
    if (!moveNext || !current)
        return nullptr;
    auto* coroutine = new Coroutine(enumerator, method, moveNext, current, &behaviour);
    behaviour.AddCoroutine(*coroutine);
    return coroutine;
}

void ReleaseFromManagedQueued(void* record)
{
    Coroutine::ReleaseFromManaged(static_cast<Coroutine*>(record));
}
} // namespace

// ---- The record

Coroutine::Coroutine(MonoObject* enumerator, MonoMethod* method, MonoMethod* moveNext, MonoMethod* current,
                     MonoBehaviour* behaviour)
    : m_EnumeratorHandle(mono_gchandle_new(enumerator, true)), m_Method(method), m_Behaviour(behaviour), m_Node(this)
{
    m_MoveNext.method = moveNext;
    m_Current.method = current;
    gLiveCount.fetch_add(1, std::memory_order_relaxed);
}

Coroutine::~Coroutine()
{
    if (m_EnumeratorHandle != 0)
        mono_gchandle_free(m_EnumeratorHandle);
    gLiveCount.fetch_sub(1, std::memory_order_relaxed);
}

int32_t Coroutine::GetLiveCount()
{
    return gLiveCount.load(std::memory_order_relaxed);
}

// Leaves the reference count alone. Without a behaviour the record is refused by Continue and by
// the waiter path in Step, and ScheduleResumption arranges nothing for it.
void Coroutine::DetachFromBehaviour()
{
    m_Node.RemoveFromList();
    m_Behaviour = nullptr;
}

void Coroutine::ReleaseAwaitedOperation()
{
    AsyncOperation* operation = m_AwaitedOperation;
    if (!operation)
        return;
    // Cleared before the call, so that nothing reached from the operation's release can give the
    // reference back twice.
    m_AwaitedOperation = nullptr;
    operation->Release();
}

void Coroutine::Step(Coroutine* coroutine)
{
    // Whatever resumed this step, an operation waited on before has let go of
    // the record: give back the reference on it now, before the coroutine
    // may yield another one.
    if (coroutine->m_AwaitedOperation && !coroutine->m_AwaitedOperation->HasCoroutineCallback())
        coroutine->ReleaseAwaitedOperation();

    MonoObject* enumerator = mono_gchandle_get_target(coroutine->m_EnumeratorHandle);
    // Taken before script code runs, because MoveNext may stop this coroutine and clear
    // m_Behaviour.
    const int32_t contextID = OwnerInstanceIDOf(coroutine->m_Behaviour);
    ++coroutine->m_RefCount;
    MonoObject* exception = nullptr;
    const bool more = enumerator && InvokeScriptMethodReturningBool(coroutine->m_MoveNext, enumerator, &exception);
    // Read before Release, which may free the record. A step entered with one reference held by
    // its caller has 2 here; 1 means that only the reference taken above was left.
    const int32_t count = coroutine->m_RefCount;
    Release(coroutine);
    // Stopped while MoveNext ran, and that dropped every other reference.
    if (count == 1)
        return;
    if (exception)
    {
        // Nothing arranges another step after an exception, so the record ends once its remaining
        // references are given back. Release then lets a waiter go without stepping it, unlike the
        // normal end below.
        LogManagedException(exception, contextID);
        return;
    }
    if (!more)
    {
        if (Coroutine* waiter = coroutine->m_Waiter)
        {
            // Both links are cut before the waiter runs, since it may yield another coroutine at
            // once and set m_Awaited anew. The Release after its step gives back the reference
            // HandleYield took for the wait.
            waiter->m_Awaited = nullptr;
            coroutine->m_Waiter = nullptr;
            if (waiter->m_Behaviour)
                Step(waiter);
            Release(waiter);
        }
        return;
    }
    if (!coroutine->m_Behaviour)
        return;

    MonoObject* yielded = InvokeScriptMethodUnlogged(coroutine->m_Current, enumerator, &exception);
    if (exception)
    {
        LogManagedException(exception, contextID);
        return;
    }
    coroutine->HandleYield(yielded);
}

// Chooses what resumes the coroutine. A branch that arranges a later resumption takes a reference
// for it; one that arranges none leaves the record to end with its caller's reference. Null,
// unrecognised objects and handles with a null native pointer resume in a later frame.
void Coroutine::HandleYield(MonoObject* yielded)
{
    const CommonScriptingClasses* common = CommonClasses();
    MonoClass* klass = yielded ? mono_object_get_class(yielded) : nullptr;
    if (!klass || !common)
    {
        ScheduleResumption(0.0f, kNextFrameMode);
        return;
    }
    if (IsA(klass, common->waitForSeconds))
    {
        ScheduleResumption(FirstField<float>(yielded), kNextFrameMode);
        return;
    }
    if (IsA(klass, common->waitForFixedUpdate))
    {
        ScheduleResumption(0.0f, kFixedUpdateMode);
        return;
    }
    if (IsA(klass, common->waitForEndOfFrame))
    {
        ScheduleResumption(0.0f, kEndOfFrameMode);
        return;
    }
    if (IsA(klass, common->coroutine))
    {
        Coroutine* awaited = FromManagedHandle(yielded);
        if (!awaited)
        {
            ScheduleResumption(0.0f, kNextFrameMode);
        }
        else if (awaited->m_IsFinished)
        {
            // A finished record can still be reached through its managed handle but will signal
            // nobody any more, so the next step runs at once, within this call.
            Continue(m_Behaviour, this);
        }
        else if (!awaited->m_Waiter)
        {
            // When A waits for B, B.m_Waiter is A, A.m_Awaited is B, and A's count goes up, not
            // B's. That reference comes back when B ends, in Step or Release, or when A's
            // behaviour stops A.
            awaited->m_Waiter = this;
            m_Awaited = awaited;
            ++m_RefCount;
        }
        else
        {
            LogMessage(kAnotherWaiter, 0, __FILE__, __LINE__, kLogEngineInfo, OwnerInstanceIDOf(m_Behaviour), 0);
        }
        return;
    }
    if (IsA(klass, common->www))
    {
        if (WWW* www = FirstField<WWW*>(yielded))
        {
            ++m_RefCount;
            WWW::CallWhenDone(www, &Coroutine::Continue, m_Behaviour, this, &Coroutine::CleanupResumption);
            return;
        }
    }
    else if (IsA(klass, common->asyncOperation))
    {
        if (AsyncOperation* operation = FirstField<AsyncOperation*>(yielded))
        {
            if (operation->IsDone())
            {
                ScheduleResumption(0.0f, kNextFrameMode);
            }
            else if (!operation->HasCoroutineCallback())
            {
                // Two references are taken: one on the record for the callback, which
                // CleanupResumption gives back, and one on the operation, which keeps
                // m_AwaitedOperation valid until ReleaseAwaitedOperation.
                ++m_RefCount;
                operation->SetCoroutineCallback(&Coroutine::Continue, m_Behaviour, this, &Coroutine::CleanupResumption);
                ReleaseAwaitedOperation();
                operation->Retain();
                m_AwaitedOperation = operation;
            }
            else
            {
                ErrorStringObject(kOperationYieldedTwice, OwnerInstanceIDOf(m_Behaviour));
                // The second coroutine goes on after a frame; replacing the callback instead would
                // strand the first one.
                ScheduleResumption(0.0f, kNextFrameMode);
            }
            return;
        }
    }
    ScheduleResumption(0.0f, kNextFrameMode);
}

// The scheduled call owns the reference taken here, and CleanupResumption gives it back. Without a
// call manager or a behaviour no reference is taken, and the coroutine ends with its caller's.
void Coroutine::ScheduleResumption(float delay, int32_t mode)
{
    DelayedCallManager* calls = DelayedCallManager::Get();
    if (!calls || !m_Behaviour)
        return;
    ++m_RefCount;
    calls->ScheduleCall(&Coroutine::Continue, m_Behaviour->GetInstanceID(), delay, this, 0.0f,
                        &Coroutine::CleanupResumption, mode);
}

void Coroutine::Continue(Object* object, void* record)
{
    auto* coroutine = static_cast<Coroutine*>(record);
    // A detached record has a null m_Behaviour and so matches no object. The reference held for
    // the resumption is not given back here but by CleanupResumption.
    if (object != nullptr && object == coroutine->m_Behaviour)
        Step(coroutine);
    else
        ErrorString("Coroutine continue failure");
}

void Coroutine::CleanupResumption(void* record)
{
    Release(static_cast<Coroutine*>(record));
}

void Coroutine::Release(Coroutine* coroutine)
{
    if (--coroutine->m_RefCount > 0)
        return;
    coroutine->m_IsFinished = true;
    // A normal end has already cleared m_Waiter in Step, so a waiter found here awaited a
    // coroutine that was cut short: it is let go, not stepped. If the wait held its last reference
    // it finishes in turn, and so on up the chain.
    if (Coroutine* waiter = coroutine->m_Waiter)
    {
        coroutine->m_Waiter = nullptr;
        waiter->m_Awaited = nullptr;
        Release(waiter);
    }
    // m_Awaited holds no reference on the other record, so only the back link is cleared; left
    // set, it could point to a deleted record.
    if (Coroutine* awaited = coroutine->m_Awaited)
    {
        coroutine->m_Awaited = nullptr;
        awaited->m_Waiter = nullptr;
    }
    coroutine->m_Node.RemoveFromList();
    if (AsyncOperation* operation = coroutine->m_AwaitedOperation)
    {
        // Still holding this record's callback only when a stop gave back the
        // reference the callback held: the operation must not call it now.
        if (operation->HasCoroutineCallback())
            operation->SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
        coroutine->ReleaseAwaitedOperation();
    }
    // Lets the enumerator be collected now, even if a managed handle keeps the record longer. The
    // 0 tells the destructor that nothing is left to free.
    if (coroutine->m_EnumeratorHandle != 0)
    {
        mono_gchandle_free(coroutine->m_EnumeratorHandle);
        coroutine->m_EnumeratorHandle = 0;
    }
    if (!coroutine->m_HasManagedHandle)
        delete coroutine;
}

void Coroutine::ReleaseFromManaged(Coroutine* coroutine)
{
    if (!CurrentThreadIsMainThread())
    {
        // Records are only ever freed on the main thread; losing one is the lesser harm.
        ErrorString("A coroutine record was released off the main thread");
        return;
    }
    if (!coroutine || !coroutine->m_HasManagedHandle)
        return;
    // Still pending: the coroutine runs on without its handle, and the last Release deletes the
    // record. At 0 Release has already finished it and only the memory is left.
    if (coroutine->m_RefCount > 0)
    {
        coroutine->m_HasManagedHandle = false;
        return;
    }
    if (coroutine->m_Node.IsInList())
        ErrorString("coroutine->m_Node.is_attached()");
    delete coroutine;
}

void Coroutine::PostReleaseFromManaged(Coroutine* coroutine)
{
    // The record is not touched here; ReleaseFromManaged makes its checks when the queue runs the
    // entry.
    if (coroutine)
        GetHandleReleaseQueue().Post(&ReleaseFromManagedQueued, coroutine);
}

MonoObject* Coroutine::CreateManagedHandle(Coroutine* coroutine)
{
    const CommonScriptingClasses* common = CommonClasses();
    if (!coroutine || !common || !common->coroutine)
        return nullptr;
    MonoObject* handle = mono_object_new(mono_domain_get(), common->coroutine);
    if (!handle)
        return nullptr;
    FirstField<Coroutine*>(handle) = coroutine;
    // From here on the last Release keeps the record, and ReleaseFromManaged has to delete it.
    coroutine->m_HasManagedHandle = true;
    return handle;
}

Coroutine* Coroutine::FromManagedHandle(MonoObject* handle)
{
    return handle ? FirstField<Coroutine*>(handle) : nullptr;
}

void Coroutine::ClearManagedHandle(MonoObject* handle)
{
    // A coroutine that yields the cleared handle afterwards just waits for a later frame.
    if (handle)
        FirstField<Coroutine*>(handle) = nullptr;
}

// ---- The behaviour's coroutines

void MonoBehaviour::AddCoroutine(Coroutine& coroutine)
{
    m_Coroutines.PushBack(coroutine.m_Node);
}

Coroutine* MonoBehaviour::StartCoroutineFromReturnValue(MonoMethod* method, MonoObject* returned)
{
    const CommonScriptingClasses* common = CommonClasses();
    if (!method || !returned || !common || !common->iEnumerator)
        return nullptr;
    MonoType* returnType = mono_signature_get_return_type(mono_method_signature(method));
    // The declared return type must be exactly IEnumerator; it does not help that the returned
    // object implements the interface.
    if (!returnType || mono_class_from_mono_type(returnType) != common->iEnumerator)
        return nullptr;
    Coroutine* coroutine = MakeRecord(*this, returned, method);
    if (!coroutine)
    {
        LogMessageString(FormatString("Coroutine '%s' couldn't be started!", mono_method_get_name(method)), 0, __FILE__,
                         __LINE__, kLogEngineInfo, GetInstanceID(), 0);
        return nullptr;
    }
    Coroutine::Step(coroutine);
    // Read before Release, which may free the record. A coroutine that ended in its first step has
    // only the starter's reference, 1, and gives null; one with a resumption pending has 2 and
    // lives on.
    const int32_t count = coroutine->m_RefCount;
    Coroutine::Release(coroutine);
    return count > 1 ? coroutine : nullptr;
}

Coroutine* MonoBehaviour::StartCoroutineByName(const char* name, MonoObject* argument)
{
    if (!IsActive())
    {
        ErrorStringObject(
            FormatString("Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", name,
                         GetName()),
            GetInstanceID());
        return nullptr;
    }
    MonoMethod* method = FindMethod(name);
    if (!method)
    {
        ErrorStringObject(FormatString("Coroutine '%s' couldn't be started!", name), GetInstanceID());
        return nullptr;
    }
    ScriptMethod entry;
    entry.method = method;
    return CallMethodWithArgument(entry, argument);
}

MonoObject* MonoBehaviour::StartCoroutineManaged(const char* name, MonoObject* argument)
{
    Coroutine* coroutine = StartCoroutineByName(name, argument);
    return coroutine ? Coroutine::CreateManagedHandle(coroutine) : nullptr;
}

MonoObject* MonoBehaviour::StartCoroutineFromEnumerator(MonoObject* enumerator)
{
    if (!IsActive())
    {
        ErrorStringObject(
            FormatString("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName()),
            GetInstanceID());
        return nullptr;
    }
    Coroutine* coroutine = enumerator ? MakeRecord(*this, enumerator, nullptr) : nullptr;
    if (!coroutine)
    {
        LogMessage("Coroutine couldn't be started!", 0, __FILE__, __LINE__, kLogEngineInfo, GetInstanceID(), 0);
        return nullptr;
    }
    Coroutine::Step(coroutine);
    if (coroutine->m_RefCount <= 1)
    {
        Coroutine::Release(coroutine);
        return nullptr;
    }
    // The pending resumption keeps the record alive until the handle is made.
    Coroutine::Release(coroutine);
    return Coroutine::CreateManagedHandle(coroutine);
}

void MonoBehaviour::StopAllCoroutines()
{
    if (m_Coroutines.empty())
        return;
    // Covers delayed resumptions and waits for downloads. The loop below gives back no reference
    // for these, only for waits on a coroutine or an operation.
    if (DelayedCallManager* calls = DelayedCallManager::Get())
        calls->CancelCall(GetInstanceID(), &Coroutine::Continue, &WWW::PollDoneCallback);
    // A release may finish a coroutine that another one in the list waits for,
    // which unlinks that one too: always take the first that is left.
    while (ListNode<Coroutine>* node = m_Coroutines.first())
    {
        Coroutine* coroutine = node->GetData();
        // Taking the record off the list lets the loop end, as a record with references left is
        // not deleted.
        coroutine->DetachFromBehaviour();
        if (Coroutine* awaited = coroutine->m_Awaited)
        {
            // The awaited coroutine is not stopped by this, it only loses its waiter. Were the
            // link left, its end would step or release a record that may be gone.
            awaited->m_Waiter = nullptr;
            coroutine->m_Awaited = nullptr;
            Coroutine::Release(coroutine);
        }
        else if (coroutine->m_AwaitedOperation && coroutine->m_AwaitedOperation->HasCoroutineCallback())
        {
            // This is the callback's reference. If it is the last, Release also clears the
            // callback on the operation.
            Coroutine::Release(coroutine);
        }
    }
}
