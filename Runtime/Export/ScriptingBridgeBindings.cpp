// Bodies of internal calls the scripting bridge serves itself (the console
// writer, script objects) and the application's screenshot and link requests.
// Each is an extern "C" symbol that its row of the internal-call table
// (InternalCalls.txt) names; the generated registration hands its address to
// the runtime.

#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

extern "C" void VeltoLogWriter_CUSTOM_WriteStringToVeltoLog(MonoString* text)
{
    if (!text)
        return;
    char* utf8 = mono_string_to_utf8(text);
    if (!utf8)
        return;
    PrintConsole("%s", utf8);
    mono_free(utf8);
}

extern "C" void Application_CUSTOM_CaptureScreenshot(MonoString* fileName)
{
    // A null name is recorded as empty, which the capture refuses with its own message.
    SetScreenshotPath(fileName ? ScriptingStringToStdString(fileName) : std::string());
}

extern "C" void Application_CUSTOM_OpenURL(MonoString* url)
{
    OpenURL(url ? ScriptingStringToStdString(url) : std::string());
}

// Nothing for the script objects the engine makes (linked before their
// constructor runs); one a script makes with `new` is warned about and still
// gets its native script object.
extern "C" void ScriptableObject_CUSTOM__ctor(MonoObject* self)
{
    CreateScriptableObjectFromManaged(self);
}
