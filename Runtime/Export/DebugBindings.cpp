// Body of VeltoEngine.Debug: script log lines, warnings and errors into the
// engine's log.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The source the log names for every script entry.
constexpr const char kDebugSourceFile[] = "Runtime/ExportGenerated/iPhonePlayer-armv7/VeltoEngineDebug";
constexpr int32_t kDebugSourceLine = 34;

constexpr uint32_t kScriptLogMode = kLogModeMayIgnoreLineNumber | kLogModeScriptingLog;
constexpr uint32_t kScriptWarningMode = kLogModeMayIgnoreLineNumber | kLogModeScriptingWarning;
constexpr uint32_t kScriptErrorMode = kLogModeMayIgnoreLineNumber | kLogModeScriptingError;

uint32_t ScriptLogMode(int32_t level)
{
    switch (level)
    {
    case 0: return kScriptLogMode;
    case 1: return kScriptWarningMode;
    default: return kScriptErrorMode;
    }
}
} // namespace

// The context is the identifier the reference holds, alive or not: logging
// must not load or resolve anything.
extern "C" void Debug_CUSTOM_Internal_Log(int32_t level, MonoString* message, MonoObject* context)
{
    const int32_t contextInstanceID = context ? AsManagedEngineObject(context)->instanceID : 0;
    LogMessageString(ScriptingStringToStdString(message), 0, kDebugSourceFile, kDebugSourceLine, ScriptLogMode(level),
                     contextInstanceID, 0);
}
