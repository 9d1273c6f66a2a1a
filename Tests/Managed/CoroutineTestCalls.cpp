// The test-only internal calls of VeltoTesting.CoroutineTestCalls
// (Tests/Managed/Support/CoroutineTestCalls.cs), for the tests of coroutines,
// script messages and delayed invocation: counting coroutine records, game
// time, a level load and an asynchronous operation the test drives, and the
// native message functions' answers, which the script API drops.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <string>

namespace
{
// An operation that is done when the test says so.
class HeldOperation final : public AsyncOperation
{
public:
    bool IsDone() override { return m_Done; }
    float GetProgress() override { return m_Done ? 1.0f : 0.0f; }
    void Complete()
    {
        m_Done = true;
        InvokeCoroutine();
    }

private:
    bool m_Done = false;
};

// VeltoEngine.AsyncOperation keeps its record first after the object header.
struct ManagedOperation
{
    MonoObject header;
    AsyncOperation* operation;
};

HeldOperation* OperationOf(MonoObject* managed)
{
    return managed ? static_cast<HeldOperation*>(reinterpret_cast<ManagedOperation*>(managed)->operation) : nullptr;
}

int32_t CountCoroutineRecords()
{
    return Coroutine::GetLiveCount();
}

int32_t CoroutineTestCallsCountPendingHandleReleases()
{
    return static_cast<int32_t>(GetHandleReleaseQueue().GetPendingCount());
}

double GetGameTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetCurTime() : -1.0;
}

int32_t GetFrameCount()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFrameCount() : -1;
}

// Returns the step it replaces.
float SetFixedDeltaTime(float seconds)
{
    TimeManager* time = GetTimeManager();
    if (!time)
        return 0.0f;
    const float previous = time->GetFixedDeltaTime();
    time->SetFixedDeltaTime(seconds);
    return previous;
}

// A replacing load of the build's level, integrated in the next frame.
mono_bool LoadLevel(int32_t index)
{
    std::string levelPath;
    std::string sharedAssetsPath;
    int32_t resolved = -1;
    if (!GetLevelPathAndAssetPath("", index, levelPath, sharedAssetsPath, resolved))
        return false;
    PreloadLevelOperation* operation =
        GetPreloadManager().LoadLevel(levelPath, sharedAssetsPath, resolved, PreloadLevelOperation::kLoadLevel, true);
    if (!operation)
        return false;
    operation->Release();
    return true;
}

// A managed AsyncOperation over a new operation; the test holds the creation reference.
MonoObject* MakeHeldOperation()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->GetCommonClasses().asyncOperation : nullptr;
    MonoObject* managed = klass ? mono_object_new(mono_domain_get(), klass) : nullptr;
    if (managed)
        reinterpret_cast<ManagedOperation*>(managed)->operation = new HeldOperation();
    return managed;
}

void CompleteHeldOperation(MonoObject* managed)
{
    if (HeldOperation* operation = OperationOf(managed))
        operation->Complete();
}

int32_t GetOperationReferences(MonoObject* managed)
{
    HeldOperation* operation = OperationOf(managed);
    return operation ? operation->GetRefCount() : 0;
}

// Gives back the test's reference; the managed object forgets the operation.
void DropHeldOperation(MonoObject* managed)
{
    if (HeldOperation* operation = OperationOf(managed))
    {
        reinterpret_cast<ManagedOperation*>(managed)->operation = nullptr;
        operation->Release();
    }
}

// ---- The message functions' answers

typedef bool (*MessageSender)(Velto::GameObject&, const char*, MonoObject*);

template <MessageSender send>
mono_bool Send(MonoObject* gameObject, MonoString* methodName, MonoObject* argument)
{
    Velto::GameObject* target = ManagedObjectToNative<Velto::GameObject>(gameObject);
    return target && send(*target, ScriptingStringToStdString(methodName).c_str(), argument);
}

struct CoroutineTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.CoroutineTestCalls::" managedName, reinterpret_cast<const void*>(&body)                          \
    }
const CoroutineTestCall kCoroutineTestCalls[] = {
    VELTO_TEST_CALL("CountCoroutineRecords", CountCoroutineRecords),
    VELTO_TEST_CALL("CountPendingHandleReleases", CoroutineTestCallsCountPendingHandleReleases),
    VELTO_TEST_CALL("GetGameTime", GetGameTime),
    VELTO_TEST_CALL("GetFrameCount", GetFrameCount),
    VELTO_TEST_CALL("SetFixedDeltaTime", SetFixedDeltaTime),
    VELTO_TEST_CALL("LoadLevel", LoadLevel),
    VELTO_TEST_CALL("MakeHeldOperation", MakeHeldOperation),
    VELTO_TEST_CALL("CompleteHeldOperation", CompleteHeldOperation),
    VELTO_TEST_CALL("GetOperationReferences", GetOperationReferences),
    VELTO_TEST_CALL("DropHeldOperation", DropHeldOperation),
    VELTO_TEST_CALL("SendScriptMessage", Send<&SendScriptMessage>),
    VELTO_TEST_CALL("SendScriptMessageUpwards", Send<&SendScriptMessageUpwards>),
    VELTO_TEST_CALL("BroadcastScriptMessage", Send<&BroadcastScriptMessage>),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterCoroutineTestCalls()
{
    for (const CoroutineTestCall& call : kCoroutineTestCalls)
        mono_add_internal_call(call.name, call.body);
}
