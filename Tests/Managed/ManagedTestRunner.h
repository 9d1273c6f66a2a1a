#pragma once
// The engine-hosted C# test runner. The engine runs as velto-player runs it
// (ShellServices and the app controller, headless, OpenGL ES 2.0, a stepped
// clock); every public method of the script assemblies carrying the support
// assembly's VeltoTesting.TestAttribute is one gtest case. A void test runs
// once; an IEnumerator test is stepped here, one engine frame through the
// player loop per `yield return null`, n per `yield return n`.
//
// A test fails on an escaping exception (a failed check is one), on an
// error, assert, exception or fatal log entry it did not declare, on a
// declared entry that never came, and when it leaves the quit-requested flag
// set before a frame. Afterwards every object it made is destroyed and the
// process-wide state of the reset list is restored. Main thread only, except
// the log observer.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ShellServices;

// The support assembly's namespace: its frames are left out when a failure
// names the test's file and line.
constexpr const char kSupportNamespace[] = "VeltoTesting";
constexpr double kDefaultClockStep = 0.02;

struct ManagedTestMethod
{
    MonoClass* klass = nullptr;
    MonoMethod* method = nullptr;
    // The class's full name and the method's name: the gtest case's name.
    std::string suite;
    std::string name;
    bool isStatic = false;
    bool returnsEnumerator = false;
    // Why the method cannot run as a test; it then fails with this text.
    std::string problem;
};

class ManagedTestRunner
{
public:
    // Installs the log observer; the shell must be the one driving the engine.
    explicit ManagedTestRunner(ShellServices& shell);
    ~ManagedTestRunner();

    // Once the engine runs: the tests of the script assemblies (entries 2 on
    // of the script manager's list), in declaration order.
    std::vector<ManagedTestMethod> FindTests();
    // Runs one test inside its gtest case: what goes wrong is a gtest failure.
    void Run(const ManagedTestMethod& test);

    // ---- For the test-only calls.
    ShellServices& GetShell() { return m_Shell; }
    void DeclareExpectedLog(LogType type, const std::string& text);
    // Where an entry of the running test came from and what it carried.
    struct LoggedEntry
    {
        std::string file;
        int32_t line = 0;
        uint32_t mode = 0;
        int32_t contextInstanceID = 0;
    };
    // The running test's last entry with exactly this message; false when none came.
    bool FindLoggedEntry(const std::string& message, LoggedEntry& found);

private:
    struct CapturedEntry
    {
        std::string message;
        std::string stackTrace;
        std::string file;
        int32_t line = 0;
        LogType type = kLogTypeLog;
        uint32_t mode = 0;
        int32_t contextInstanceID = 0;
    };
    struct ExpectedEntry
    {
        LogType type;
        std::string text;
    };

    static void ObserveLog(const LogEntryView& entry);
    void RunMethod(const ManagedTestMethod& test);
    void StepEnumerator(MonoObject* enumerator);
    // False, with the failure, when the test left the quit-requested flag set.
    bool StepFrame();
    void ReportException(MonoObject* exception);
    void CheckLogEntries();
    void DestroyObjectsMadeSince(const std::vector<int32_t>& before);

    ShellServices& m_Shell;
    MonoClass* m_Enumerator = nullptr;
    MonoMethod* m_MoveNext = nullptr;
    MonoMethod* m_GetCurrent = nullptr;

    // Written by the observer on any thread.
    std::mutex m_Mutex;
    bool m_Capturing = false;
    std::vector<CapturedEntry> m_Entries;
    std::vector<ExpectedEntry> m_Expected;
    // While the runner logs an escaping exception itself, its entry is the
    // failure's text, not one the test logged.
    bool m_Reporting = false;
    CapturedEntry m_Reported;
};

// One gtest case per test, run by the runner.
void RegisterManagedTests(ManagedTestRunner& runner, const std::vector<ManagedTestMethod>& tests);

// The runner of this process (null before it is made).
ManagedTestRunner* GetManagedTestRunner();

// The test-only internal calls (VeltoTesting.TestCalls, VeltoTesting.ExpectLog),
// registered from the runtime's start hook, before any script runs.
void RegisterTestInternalCalls();
// Those of VeltoTesting.BindingTestCalls and VeltoEngine.BindingProbe (BindingTestCalls.cpp).
void RegisterBindingTestCalls();
// Those of VeltoTesting.ObjectBaseTestCalls (ObjectBaseTestCalls.cpp).
void RegisterObjectBaseTestCalls();
// Those of VeltoTesting.MathTestCalls (MathTestCalls.cpp).
void RegisterMathTestCalls();
// Those of VeltoTesting.CoroutineTestCalls (CoroutineTestCalls.cpp).
void RegisterCoroutineTestCalls();
// Those of VeltoTesting.TransformInputTestCalls (TransformInputTestCalls.cpp).
void RegisterTransformInputTestCalls();
// Those of VeltoTesting.CameraTestCalls (CameraTestCalls.cpp).
void RegisterCameraTestCalls();
// Those of VeltoTesting.UIInputTestCalls (UIInputTestCalls.cpp).
void RegisterUIInputTestCalls();
// Those of VeltoTesting.MeshTestCalls (MeshTestCalls.cpp).
void RegisterMeshTestCalls();
// Those of VeltoTesting.ApplicationTestCalls (ApplicationTestCalls.cpp).
void RegisterApplicationTestCalls();
// Those of VeltoTesting.ServicesTestCalls (ServicesTestCalls.cpp).
void RegisterServicesTestCalls();
// Those of VeltoTesting.AudioTestCalls (AudioTestCalls.cpp).
void RegisterAudioTestCalls();
// Those of VeltoTesting.LinkTestCalls (LinkTestCalls.cpp), and putting the
// host's network interfaces back.
void RegisterLinkTestCalls();
void ResetLinkTestCalls();
// Those of VeltoTesting.AnimationTestCalls (AnimationTestCalls.cpp).
void RegisterAnimationTestCalls();
// The GUI's calls of VeltoTesting.TestCalls (GUITestCalls.cpp).
void RegisterGUITestCalls();
// Those of VeltoTesting.GUIBindingTestCalls (GUIBindingTestCalls.cpp).
void RegisterGUIBindingTestCalls();
// Those of VeltoTesting.RenderingTestCalls (RenderingTestCalls.cpp).
void RegisterRenderingTestCalls();
// Those of VeltoTesting.PhysicsTestCalls (PhysicsTestCalls.cpp).
void RegisterPhysicsTestCalls();
// Those of VeltoTesting.GUIPassTestCalls (GUIPassTestCalls.cpp).
void RegisterGUIPassTestCalls();
// Those of VeltoTesting.TextFieldTestCalls (TextFieldTestCalls.cpp).
void RegisterTextFieldTestCalls();
// Those of VeltoTesting.GUIWindowTestCalls (GUIWindowTestCalls.cpp).
void RegisterGUIWindowTestCalls();
// Those of VeltoTesting.TextAssetTestCalls (TextAssetTestCalls.cpp).
void RegisterTextAssetTestCalls();
// Those of VeltoTesting.NetworkTestCalls (NetworkTestCalls.cpp).
void RegisterNetworkTestCalls();
// Those of VeltoTesting.GameCenterTestCalls (GameCenterTestCalls.cpp).
void RegisterGameCenterTestCalls();
