// The test-only internal calls of VeltoTesting.TestCalls and
// VeltoTesting.ExpectLog (Tests/Managed/Support). Only the runner registers
// them, from the managed runtime's start hook, so the first scene's scripts
// can call them too.
#include "Classes/ShellServices.h"
#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
// Fed touches never share an identity with anything the shell delivers.
constexpr uint64_t kFedTouchBase = 0x20000;

// Null when there is no runner and also when its shell gives no stepped clock, so callers have a
// single pointer to test.
SteppedClockSource* RunnerClock()
{
    ManagedTestRunner* runner = GetManagedTestRunner();
    return runner ? runner->GetShell().GetSteppedClock() : nullptr;
}

// Does nothing with an entry; RegisterScriptLogCallback installs it just to have a callback in
// place.
void IgnoreLogEntry(const std::string&, const std::string&, LogType)
{
}

// ---- Managed twins

MonoObject* MakeWrapper(int32_t classID, int32_t instanceID)
{
    MonoObject* wrapper = InstantiateScriptingWrapperForClassID(classID);
    // Only the instance ID is written. Nothing here looks up or makes a native object, so an ID
    // without a live object is accepted too.
    if (wrapper)
        AsManagedEngineObject(wrapper)->instanceID = instanceID;
    return wrapper;
}

// Leaves the twin's instance ID as it is, so the twin still names its object after losing the
// pointer.
void ClearCachedPointer(MonoObject* twin)
{
    if (twin)
        AsManagedEngineObject(twin)->cachedNativeObject = nullptr;
}

// ---- Input

void FeedTouch(int32_t finger, int32_t phase, float x, float y, int32_t tapCount)
{
    // The cast to uint32_t comes before the 64-bit addition, so a negative finger cannot fall
    // below the base: finger 3 becomes 0x20003, and -1 becomes 0x10001FFFF, where sign extension
    // would have given 0x1FFFF.
    if (ManagedTestRunner* runner = GetManagedTestRunner())
        runner->GetShell().DeliverTouch(kFedTouchBase + static_cast<uint32_t>(finger), phase, x, y, tapCount);
}

void FeedAcceleration(float x, float y, float z)
{
    // The sample is stamped with the time of this call, so samples fed one after another carry
    // their own times.
    AddAccelerationSample(x, y, z, GetTimeSinceStartup());
}

void ReadAcceleration(float* x, float* y, float* z)
{
    // One read supplies all three components, so they belong to the same value. The three pointers
    // are written unchecked and must be valid.
    const Vector3f acceleration = GetAcceleration();
    *x = acceleration.x;
    *y = acceleration.y;
    *z = acceleration.z;
}

// A managed bool argument is one byte; the rest of its register is not the
// call's to read.
void SetKey(int32_t keyCode, ScriptingBool down)
{
    if (InputManager* input = GetInputManager())
        input->SetKeyState(keyCode, IsTrue(down));
}

mono_bool IsKeyHeld(int32_t keyCode)
{
    const InputManager* input = GetInputManager();
    // False means either that the key is up or that there is no input manager.
    return input && input->GetKey(keyCode);
}

int32_t ReadTouchCount()
{
    return GetTouchCount();
}

mono_bool ReadTouch(int32_t index, Touch* out)
{
    *out = Touch();
    // The record was reset first, so a lookup that fails without writing leaves a default Touch,
    // not the caller's earlier contents.
    return GetTouch(index, *out);
}

// ---- The log

void Log(int32_t mode, MonoString* text)
{
    LogMessageString(ScriptingStringToStdString(text), 0, "", 0, static_cast<uint32_t>(mode), 0, 0);
}

void DeclareExpectedLog(int32_t severity, MonoString* text)
{
    // The severity is cast without a range check, so the managed side must pass a value of
    // LogType. Without a runner the declaration is dropped.
    if (ManagedTestRunner* runner = GetManagedTestRunner())
        runner->DeclareExpectedLog(static_cast<LogType>(severity), ScriptingStringToStdString(text));
}

// ---- Process-wide state

void SetClockStep(double seconds)
{
    if (SteppedClockSource* clock = RunnerClock())
        clock->SetStep(seconds);
}

double GetClockStep()
{
    const SteppedClockSource* clock = RunnerClock();
    // Zero also stands for a missing clock. Handing it back to SetClockStep then has no effect, as
    // that call needs the clock too.
    return clock ? clock->GetStep() : 0.0;
}

void SetTimeScale(float scale)
{
    if (TimeManager* time = GetTimeManager())
        time->SetTimeScale(scale);
}

float GetTimeScale()
{
    const TimeManager* time = GetTimeManager();
    // A missing time manager reads as 0, the same as a time scale set to zero.
    return time ? time->GetTimeScale() : 0.0f;
}

// Runs a whole interruption inside one call: resign active, let time pass, become active again.
void PauseApplicationFor(double seconds)
{
    ManagedTestRunner* runner = GetManagedTestRunner();
    if (!runner)
        return;
    AppController& controller = runner->GetShell().GetController();
    controller.ApplicationWillResignActive();
    // The clock must move between the two transitions, so that the time counts as spent while
    // inactive. Without a stepped clock both transitions still run, with no time added.
    if (SteppedClockSource* clock = RunnerClock())
        clock->Advance(seconds);
    controller.ApplicationDidBecomeActive();
}

void SetQuitRequested(ScriptingBool quit)
{
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(IsTrue(quit));
}

mono_bool IsQuitRequested()
{
    const InputManager* input = GetInputManager();
    return input && input->GetShouldQuit();
}

void RegisterScriptLogCallback()
{
    SetScriptLogCallback(&IgnoreLogEntry, false);
}

mono_bool HasScriptLogCallback()
{
    return GetScriptLogCallback() != nullptr;
}

int32_t MakeDontDestroyOnLoadGameObject(MonoString* name)
{
    // The null entry ends the component list, as no count is passed with it.
    const char* const components[] = {"Transform", nullptr};
    Velto::GameObject* gameObject =
        CreateGameObjectWithComponents(ScriptingStringToStdString(name).c_str(), components);
    if (!gameObject)
        return 0;
    MarkDontDestroyOnLoad(*gameObject);
    // The ID, unlike a pointer, can still be given to IsObjectAlive once the object is gone.
    return gameObject->GetInstanceID();
}

int32_t CountDontDestroyOnLoadObjects()
{
    int32_t live = 0;
    // The set holds IDs, not objects, and one that no longer resolves adds 0: three IDs with one
    // failed lookup count as 2.
    for (int32_t instanceID : GetDontDestroyOnLoadSet())
        live += Object::LookupInstanceID(instanceID) != nullptr;
    return live;
}

mono_bool IsObjectAlive(int32_t instanceID)
{
    return Object::LookupInstanceID(instanceID) != nullptr;
}

// ---- Native messages

// Through the plug-in entry, as a native component posts; null texts arrive
// as empty ones there.
void PostTestNativeMessage(MonoString* objectName, MonoString* methodName, MonoString* argument)
{
    // These locals own the text behind the pointers passed below, so they must last until the post
    // returns.
    const std::string object = objectName ? ScriptingStringToStdString(objectName) : std::string();
    const std::string method = methodName ? ScriptingStringToStdString(methodName) : std::string();
    const std::string text = argument ? ScriptingStringToStdString(argument) : std::string();
    // The managed reference decides what is null, not the converted text: a null string and an
    // empty one both convert to empty, but only the null one is posted as nullptr.
    PostNativeMessage(objectName ? object.c_str() : nullptr, methodName ? method.c_str() : nullptr,
                      argument ? text.c_str() : nullptr);
}

int32_t CountNativeMessages()
{
    return GetNativeMessageQueue().GetCount();
}

struct TestInternalCall
{
    const char* name;
    // The cast to an untyped pointer drops the signature, so the compiler cannot check a body
    // against its managed declaration; the two must be kept matching by hand.
    const void* body;
};

// Adjacent literals are joined, so managedName must be a string literal: "SetKey" becomes
// "VeltoTesting.TestCalls::SetKey".
#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.TestCalls::" managedName, reinterpret_cast<const void*>(&body)                                   \
    }
// The managed name may differ from the native one, as with "GetTouch" and ReadTouch, whose body
// calls the input layer's own GetTouch. The last entry is written out because the macro's prefix
// names another class.
const TestInternalCall kTestInternalCalls[] = {
    VELTO_TEST_CALL("MakeWrapper", MakeWrapper),
    VELTO_TEST_CALL("ClearCachedPointer", ClearCachedPointer),
    VELTO_TEST_CALL("FeedTouch", FeedTouch),
    VELTO_TEST_CALL("FeedAcceleration", FeedAcceleration),
    VELTO_TEST_CALL("GetAcceleration", ReadAcceleration),
    VELTO_TEST_CALL("SetKey", SetKey),
    VELTO_TEST_CALL("IsKeyHeld", IsKeyHeld),
    VELTO_TEST_CALL("GetTouchCount", ReadTouchCount),
    VELTO_TEST_CALL("GetTouch", ReadTouch),
    VELTO_TEST_CALL("Log", Log),
    VELTO_TEST_CALL("SetClockStep", SetClockStep),
    VELTO_TEST_CALL("GetClockStep", GetClockStep),
    VELTO_TEST_CALL("SetTimeScale", SetTimeScale),
    VELTO_TEST_CALL("GetTimeScale", GetTimeScale),
    VELTO_TEST_CALL("PauseApplicationFor", PauseApplicationFor),
    VELTO_TEST_CALL("SetQuitRequested", SetQuitRequested),
    VELTO_TEST_CALL("IsQuitRequested", IsQuitRequested),
    VELTO_TEST_CALL("RegisterScriptLogCallback", RegisterScriptLogCallback),
    VELTO_TEST_CALL("HasScriptLogCallback", HasScriptLogCallback),
    VELTO_TEST_CALL("MakeDontDestroyOnLoadGameObject", MakeDontDestroyOnLoadGameObject),
    VELTO_TEST_CALL("CountDontDestroyOnLoadObjects", CountDontDestroyOnLoadObjects),
    VELTO_TEST_CALL("IsObjectAlive", IsObjectAlive),
    VELTO_TEST_CALL("PostNativeMessage", PostTestNativeMessage),
    VELTO_TEST_CALL("CountNativeMessages", CountNativeMessages),
    {"VeltoTesting.ExpectLog::Declare", reinterpret_cast<const void*>(&DeclareExpectedLog)},
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterTestInternalCalls()
{
    for (const TestInternalCall& call : kTestInternalCalls)
        mono_add_internal_call(call.name, call.body);
    // Each group of test calls binds its own names. A new group needs its call here, since Mono
    // cannot resolve an internal call that was not added before its first use.
    RegisterBindingTestCalls();
    RegisterObjectBaseTestCalls();
    RegisterMathTestCalls();
    RegisterCoroutineTestCalls();
    RegisterTransformInputTestCalls();
    RegisterCameraTestCalls();
    RegisterUIInputTestCalls();
    RegisterApplicationTestCalls();
    RegisterServicesTestCalls();
    RegisterAudioTestCalls();
    RegisterLinkTestCalls();
    RegisterAnimationTestCalls();
    RegisterGUITestCalls();
    RegisterMeshTestCalls();
    RegisterGUIBindingTestCalls();
    RegisterRenderingTestCalls();
    RegisterPhysicsTestCalls();
    RegisterGUIPassTestCalls();
    RegisterTextFieldTestCalls();
    RegisterGUIWindowTestCalls();
    RegisterTextAssetTestCalls();
    RegisterNetworkTestCalls();
    RegisterGameCenterTestCalls();
}
