// Bodies of VeltoEngine.Application (level loading and queries, paths,
// platform facts, quitting, the script log callback, deliberate failures)
// and of VeltoEngine.AsyncOperation, the handle level loads return. The
// screenshot and link requests live in ScriptingBridgeBindings.cpp, and
// DontDestroyOnLoad shares the body of VeltoEngine.Object's.

#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace
{
// The source the log names for the application's own entries.
constexpr const char kApplicationSourceFile[] = "Runtime/ExportGenerated/iPhonePlayer-armv7/VeltoEngineApplication";
constexpr int32_t kExternalCallLine = 239;
constexpr int32_t kFatalErrorLine = 301;

// The iPhone player, as scripts number platforms.
constexpr int32_t kRuntimePlatform = 8;
constexpr const char kVeltoVersion[] = "3.4.2f2";

// VeltoEngine.AsyncOperation keeps its record first after the object header.
struct ManagedAsyncOperation
{
    MonoObject header;
    AsyncOperation* operation;
};

ManagedAsyncOperation* AsManagedAsyncOperation(MonoObject* object)
{
    return reinterpret_cast<ManagedAsyncOperation*>(object);
}

// A managed AsyncOperation taking over the caller's reference; null (the
// reference given back) when the class is missing.
MonoObject* MakeManagedAsyncOperation(AsyncOperation* operation)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->GetCommonClasses().asyncOperation : nullptr;
    MonoObject* managed = klass ? NewManagedObject(klass) : nullptr;
    if (!managed)
    {
        operation->Release();
        return nullptr;
    }
    AsManagedAsyncOperation(managed)->operation = operation;
    return managed;
}

MonoObject* LoadLevelAsync(const std::string& levelName, int32_t index, bool additive, bool mustCompleteNextFrame)
{
    std::string levelPath;
    std::string sharedAssetsPath;
    int32_t resolvedIndex = -1;
    // Logs its own error for a level that is not in the build.
    if (!GetLevelPathAndAssetPath(levelName, index, levelPath, sharedAssetsPath, resolvedIndex))
        return nullptr;
    const int32_t mode = additive ? PreloadLevelOperation::kLoadAdditiveLevel : PreloadLevelOperation::kLoadLevel;
    PreloadLevelOperation* operation =
        GetPreloadManager().LoadLevel(levelPath, sharedAssetsPath, resolvedIndex, mode, mustCompleteNextFrame);
    return MakeManagedAsyncOperation(operation);
}

// The log sink's script callback: hands every entry to
// Application.CallLogCallback. With the threaded flag the sink calls it on
// whatever thread logs; managed code on a thread the runtime has never seen
// would bring the runtime down, so such a thread is attached for the call and
// detached after it, while one attached already (the loading thread) stays so.
void ForwardLogToScript(const std::string& message, const std::string& stackTrace, LogType type)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* callLogCallback = manager ? manager->GetCommonClasses().callLogCallback : nullptr;
    if (!callLogCallback || !IsMonoRuntimeRunning())
        return;
    MonoThread* attached = mono_domain_get() ? nullptr : mono_thread_attach(GetMonoRootDomain());
    int32_t logType = type;
    void* arguments[] = {CreateScriptingStringFromStdString(message), CreateScriptingStringFromStdString(stackTrace),
                         &logType};
    // An exception of the callback is logged there (and dropped by the sink's
    // re-entry guard): it goes no further than this call.
    CallStaticMonoMethod(callLogCallback, arguments);
    if (attached)
        mono_thread_detach(attached);
}

// Deliberate failures must end the process themselves: the managed runtime
// takes SIGABRT for its crash report, which would turn the end into a report
// of a crash in the runtime.
[[noreturn]] void AbortProcess()
{
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

MonoString* StringOrEmpty(const std::string& text)
{
    return CreateScriptingStringFromStdString(text);
}
} // namespace

// ---- Levels

extern "C" MonoObject* Application_CUSTOM_LoadLevelAsync(MonoString* monoLevelName, int32_t index,
                                                         ScriptingBool additive, ScriptingBool mustCompleteNextFrame)
{
    return LoadLevelAsync(ScriptingStringToStdString(monoLevelName), index, IsTrue(additive),
                          IsTrue(mustCompleteNextFrame));
}

extern "C" int32_t Application_CUSTOM_get_loadedLevel()
{
    return GetLoadedLevelIndex();
}

extern "C" MonoString* Application_CUSTOM_get_loadedLevelName()
{
    return StringOrEmpty(GetLoadedLevelName());
}

extern "C" int32_t Application_CUSTOM_get_levelCount()
{
    return GetLevelCount();
}

extern "C" mono_bool Application_CUSTOM_get_isLoadingLevel()
{
    return IsLoadingLevel();
}

extern "C" mono_bool Application_CUSTOM_CanStreamedLevelBeLoaded(int32_t levelIndex)
{
    return levelIndex >= 0 && levelIndex < GetLevelCount();
}

extern "C" mono_bool Application_CUSTOM_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
    const std::string name = ScriptingStringToStdString(levelName);
    const BuildSettings* buildSettings = GetBuildSettingsOrNull();
    if (buildSettings && buildSettings->GetLevelIndexByName(name) != -1)
        return true;
    return IsBuildPlayerStreamLoaded(name);
}

// Every level of the build is on the device in full.
extern "C" float Application_CUSTOM_GetStreamProgressForLevel(int32_t levelIndex)
{
    return levelIndex >= 0 && levelIndex < GetLevelCount() ? 1.0f : 0.0f;
}

extern "C" float Application_CUSTOM_GetStreamProgressForLevelByName(MonoString*)
{
    return 1.0f;
}

extern "C" int32_t Application_CUSTOM_get_streamedBytes()
{
    return 0;
}

extern "C" int32_t Application_CUSTOM_get_backgroundLoadingPriority()
{
    return GetPreloadManager().GetBackgroundLoadingPriority();
}

// Any value: it sets the loading thread's priority and the integration budget.
extern "C" void Application_CUSTOM_set_backgroundLoadingPriority(int32_t value)
{
    GetPreloadManager().SetBackgroundLoadingPriority(value);
}

// ---- Frame rate and running

extern "C" int32_t Application_CUSTOM_get_targetFrameRate()
{
    return GetTargetFrameRate();
}

extern "C" void Application_CUSTOM_set_targetFrameRate(int32_t value)
{
    SetTargetFrameRate(value);
}

extern "C" mono_bool Application_CUSTOM_get_runInBackground()
{
    return GetRunInBackground();
}

extern "C" void Application_CUSTOM_set_runInBackground(ScriptingBool value)
{
    SetRunInBackground(IsTrue(value));
}

extern "C" mono_bool Application_CUSTOM_get_isPlaying()
{
    return IsWorldRunning();
}

// ---- Platform facts

extern "C" mono_bool Application_CUSTOM_get_isEditor()
{
    return false;
}

extern "C" mono_bool Application_CUSTOM_get_isWebPlayer()
{
    return false;
}

extern "C" int32_t Application_CUSTOM_get_platform()
{
    return kRuntimePlatform;
}

extern "C" MonoString* Application_CUSTOM_get_veltoVersion()
{
    return CreateScriptingString(kVeltoVersion);
}

extern "C" int32_t Application_CUSTOM_GetBuildVeltoVersion()
{
    const BuildSettings* buildSettings = GetBuildSettingsOrNull();
    return buildSettings ? buildSettings->GetIntVersion() : 0;
}

extern "C" int32_t Application_CUSTOM_GetNumericVeltoVersion(MonoString* version)
{
    return GetNumericVersion(ScriptingStringToStdString(version));
}

extern "C" MonoString* Application_CUSTOM_get_dataPath()
{
    return StringOrEmpty(GetDataFolderPath());
}

// Made when missing; "" when there is no home or the folder cannot be made.
extern "C" MonoString* Application_CUSTOM_get_persistentDataPath()
{
    return StringOrEmpty(GetPersistentDataPath());
}

extern "C" MonoString* Application_CUSTOM_get_temporaryCachePath()
{
    return StringOrEmpty(GetTemporaryCachePath());
}

extern "C" MonoString* Application_CUSTOM_get_absoluteURL()
{
    const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    return StringOrEmpty(settings ? settings->absoluteURL : std::string());
}

extern "C" MonoString* Application_CUSTOM_get_srcValue()
{
    const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    return StringOrEmpty(settings ? settings->srcValue : std::string());
}

extern "C" mono_bool Application_CUSTOM_get_webSecurityEnabled()
{
    return false;
}

extern "C" MonoString* Application_CUSTOM_get_webSecurityHostUrl()
{
    return CreateScriptingString("");
}

extern "C" int32_t Application_CUSTOM_get_internetReachability()
{
    return GetInternetReachability();
}

extern "C" int32_t Application_CUSTOM_get_systemLanguage()
{
    return GetSystemLanguage();
}

// ---- The page, the log callback, quitting

// The player has no page to call into: the call is only logged.
extern "C" void Application_CUSTOM_Internal_ExternalCall(MonoString* script)
{
    LogMessageString("External Call: " + ScriptingStringToStdString(script), 0, kApplicationSourceFile,
                     kExternalCallLine, kLogEngineInfo, 0, 0);
}

extern "C" void Application_CUSTOM_SetLogCallbackDefined(ScriptingBool defined, ScriptingBool threaded)
{
    SetScriptLogCallback(IsTrue(defined) ? &ForwardLogToScript : nullptr, IsTrue(threaded));
}

// The player ends at the end of the frame that leaves the flag set.
extern "C" void Application_CUSTOM_Quit()
{
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(true);
}

extern "C" void Application_CUSTOM_CancelQuit()
{
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(false);
}

// 0 and 2 end the process abnormally (0 after its line; not through a real
// null dereference, which the runtime's SIGSEGV handler would take for a
// managed null reference), 1 logs a fatal error and carries on, anything
// else does nothing.
extern "C" void Application_CUSTOM_CommitSuicide(int32_t mode)
{
    if (mode == 0)
    {
        PrintConsole("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
        AbortProcess();
    }
    if (mode == 1)
        LogMessage("Intentionally caused fatal error", 0, kApplicationSourceFile, kFatalErrorLine, kLogFatal, 0, 0);
    else if (mode == 2)
        AbortProcess();
}

// ---- VeltoEngine.AsyncOperation

// A handle a script made itself has no record: it counts as done.
extern "C" mono_bool AsyncOperation_CUSTOM_get_isDone(MonoObject* self)
{
    AsyncOperation* operation = self ? AsManagedAsyncOperation(self)->operation : nullptr;
    return operation ? operation->IsDone() : true;
}

// The finalizer's call, on the finalizer thread: the handle gives up its
// reference (the record's count is atomic, and whoever holds the last one
// deletes it) and forgets the record, so a second call does nothing.
extern "C" void AsyncOperation_CUSTOM_InternalDestroy(MonoObject* self)
{
    if (!self)
        return;
    ManagedAsyncOperation* handle = AsManagedAsyncOperation(self);
    AsyncOperation* operation = handle->operation;
    handle->operation = nullptr;
    if (operation)
        operation->Release();
}
