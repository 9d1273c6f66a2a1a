// The test-only internal calls of VeltoTesting.ApplicationTestCalls
// (Tests/Managed/Application/ApplicationTestCalls.cs), for the tests of the
// application, time, random and logging calls: seeding the scripts'
// generator and drawing from a Rand beside it, the time manager's two
// clocks, logging from a native thread the runtime has not seen, where a
// logged entry came from, and operation records a test can count.
#include "Runtime/Export/RandomBindings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Rand.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <string>
#include <thread>
#include <unistd.h>

namespace
{
int32_t gDeletedOperations = 0;

// An operation that never finishes and counts its deletion.
class CountedOperation final : public AsyncOperation
{
public:
    bool IsDone() override { return false; }
    float GetProgress() override { return 0.0f; }

private:
    ~CountedOperation() override { ++gDeletedOperations; }
};

// VeltoEngine.AsyncOperation keeps its record first after the object header.
struct ApplicationOperation
{
    MonoObject header;
    AsyncOperation* operation;
};

void SeedScriptGenerator(uint32_t seed)
{
    SeedScriptRandom(seed);
}

// What a new Rand of that seed draws for one float range, one integer range
// and one point of the ball, in that order.
void DrawFromRand(uint32_t seed, float min, float max, int32_t intMin, int32_t intMax, float* range, int32_t* intRange,
                  Vector3f* sphere)
{
    Rand rand(seed);
    *range = rand.GetFloatRange(min, max);
    *intRange = rand.RandomRangeInt(intMin, intMax);
    *sphere = rand.InsideUnitSphere();
}

// The fixed-step clock, whatever record is active.
void GetFixedClock(double* time, float* step)
{
    const TimeManager* manager = GetTimeManager();
    *time = manager ? manager->GetFixedTime() : -1.0;
    *step = manager ? manager->GetFixedDeltaTime() : -1.0f;
}

// The frame clock, whatever record is active.
double GetFrameClockTime()
{
    const TimeManager* manager = GetTimeManager();
    return manager ? manager->GetDynamicTime() : -1.0;
}

int64_t CurrentNativeThreadId()
{
    return static_cast<int64_t>(gettid());
}

// Logs the text (a plain log entry) on a new native thread, attached to the
// runtime first only when asked, and waits for it. Answers the thread's
// identifier; attachedAfter tells whether the thread was still attached once
// the entry was logged. A managed bool is one byte either way.
int64_t LogOnNativeThread(MonoString* message, uint8_t attachFirst, uint8_t* attachedAfter)
{
    const std::string text = ScriptingStringToStdString(message);
    const bool attach = attachFirst != 0;
    int64_t threadId = 0;
    bool stillAttached = false;
    std::thread worker([&] {
        threadId = CurrentNativeThreadId();
        MonoThread* attached = attach ? mono_thread_attach(GetMonoRootDomain()) : nullptr;
        LogMessageString(text, 0, "", 0, kLogEngineInfo, 0, 0);
        stillAttached = mono_domain_get() != nullptr;
        if (attached)
            mono_thread_detach(attached);
    });
    worker.join();
    *attachedAfter = stillAttached;
    return threadId;
}

// The last entry of the running test with exactly this message.
mono_bool GetLoggedEntry(MonoString* message, int32_t* line, int32_t* mode, int32_t* contextInstanceID)
{
    ManagedTestRunner* runner = GetManagedTestRunner();
    ManagedTestRunner::LoggedEntry entry;
    if (!runner || !runner->FindLoggedEntry(ScriptingStringToStdString(message), entry))
        return false;
    *line = entry.line;
    *mode = static_cast<int32_t>(entry.mode);
    *contextInstanceID = entry.contextInstanceID;
    return true;
}

MonoString* GetLoggedEntryFile(MonoString* message)
{
    ManagedTestRunner* runner = GetManagedTestRunner();
    ManagedTestRunner::LoggedEntry entry;
    if (!runner || !runner->FindLoggedEntry(ScriptingStringToStdString(message), entry))
        return nullptr;
    return CreateScriptingStringFromStdString(entry.file);
}

// A managed AsyncOperation over a new CountedOperation, holding its only reference.
MonoObject* MakeCountedOperation()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->GetCommonClasses().asyncOperation : nullptr;
    MonoObject* managed = klass ? NewManagedObject(klass) : nullptr;
    if (managed)
        reinterpret_cast<ApplicationOperation*>(managed)->operation = new CountedOperation();
    return managed;
}

int32_t CountDeletedOperations()
{
    return gDeletedOperations;
}

// The references to the handle's record; 0 without one.
int32_t ApplicationOperationReferences(MonoObject* managed)
{
    AsyncOperation* operation = managed ? reinterpret_cast<ApplicationOperation*>(managed)->operation : nullptr;
    return operation ? operation->GetRefCount() : 0;
}

struct ApplicationTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.ApplicationTestCalls::" managedName, reinterpret_cast<const void*>(&body)                        \
    }
const ApplicationTestCall kApplicationTestCalls[] = {
    VELTO_TEST_CALL("SeedScriptRandom", SeedScriptGenerator),
    VELTO_TEST_CALL("DrawFromRand", DrawFromRand),
    VELTO_TEST_CALL("GetFixedClock", GetFixedClock),
    VELTO_TEST_CALL("GetFrameClockTime", GetFrameClockTime),
    VELTO_TEST_CALL("CurrentNativeThreadId", CurrentNativeThreadId),
    VELTO_TEST_CALL("LogOnNativeThread", LogOnNativeThread),
    VELTO_TEST_CALL("GetLoggedEntry", GetLoggedEntry),
    VELTO_TEST_CALL("GetLoggedEntryFile", GetLoggedEntryFile),
    VELTO_TEST_CALL("MakeCountedOperation", MakeCountedOperation),
    VELTO_TEST_CALL("CountDeletedOperations", CountDeletedOperations),
    VELTO_TEST_CALL("GetOperationReferences", ApplicationOperationReferences),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterApplicationTestCalls()
{
    for (const ApplicationTestCall& call : kApplicationTestCalls)
        mono_add_internal_call(call.name, call.body);
}
