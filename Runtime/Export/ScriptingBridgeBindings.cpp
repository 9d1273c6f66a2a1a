// Internal calls of the scripting bridge itself: object equality and the
// console writer. The engine API's generated bindings register theirs beside
// these in RegisterEngineInternalCalls.

#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingObjects.h"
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

void RegisterEngineInternalCalls()
{
    RegisterInternalCall_Object_CompareBaseObjects();
    RegisterInternalCall_VeltoLogWriter_WriteStringToVeltoLog();
}
