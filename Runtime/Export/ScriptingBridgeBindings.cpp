// Internal calls of the scripting bridge itself (object equality, the console
// writer) and the application's screenshot and link requests. The engine API's generated bindings register theirs beside
// these in RegisterEngineInternalCalls.

#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
mono_bool Object_CUSTOM_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    return CompareBaseObjects(lhs, rhs);
}

void VeltoLogWriter_CUSTOM_WriteStringToVeltoLog(MonoString* text)
{
    if (!text)
        return;
    char* utf8 = mono_string_to_utf8(text);
    if (!utf8)
        return;
    PrintConsole("%s", utf8);
    mono_free(utf8);
}

void Application_CUSTOM_CaptureScreenshot(MonoString* fileName)
{
    // A null name is recorded as empty, which the capture refuses with its own message.
    SetScreenshotPath(fileName ? ScriptingStringToStdString(fileName) : std::string());
}

void Application_CUSTOM_OpenURL(MonoString* url)
{
    OpenURL(url ? ScriptingStringToStdString(url) : std::string());
}
} // namespace

void RegisterInternalCall_Object_CompareBaseObjects()
{
    mono_add_internal_call("VeltoEngine.Object::CompareBaseObjects",
                           reinterpret_cast<const void*>(&Object_CUSTOM_CompareBaseObjects));
}

void RegisterInternalCall_VeltoLogWriter_WriteStringToVeltoLog()
{
    mono_add_internal_call("VeltoEngine.VeltoLogWriter::WriteStringToVeltoLog",
                           reinterpret_cast<const void*>(&VeltoLogWriter_CUSTOM_WriteStringToVeltoLog));
}

void RegisterInternalCall_Application_CaptureScreenshot()
{
    mono_add_internal_call("VeltoEngine.Application::CaptureScreenshot",
                           reinterpret_cast<const void*>(&Application_CUSTOM_CaptureScreenshot));
}

void RegisterInternalCall_Application_OpenURL()
{
    mono_add_internal_call("VeltoEngine.Application::OpenURL",
                           reinterpret_cast<const void*>(&Application_CUSTOM_OpenURL));
}

void RegisterEngineInternalCalls()
{
    RegisterInternalCall_Object_CompareBaseObjects();
    RegisterInternalCall_VeltoLogWriter_WriteStringToVeltoLog();
    RegisterInternalCall_Application_CaptureScreenshot();
    RegisterInternalCall_Application_OpenURL();
}
