#include "Runtime/Scripting/ScriptingExceptions.h"

#include "Runtime/Mono/MonoManager.h"

#include <cstdarg>
#include <cstdio>

// Nothing in these functions may own a destructor-bearing local when the
// runtime unwinds: the message lives in a plain buffer, and va_end runs first.

namespace
{
// The one buffer each raiser formats into; it is returned by value, so the
// raiser owns it and nothing needs destroying.
struct RaiseMessage
{
    char text[kRaiseMessageBufferSize];
};

RaiseMessage FormatRaiseMessage(const char* format, va_list args)
{
    RaiseMessage message;
    vsnprintf(message.text, sizeof(message.text), format, args);
    return message;
}

[[noreturn]] void RaiseFormatted(MonoImage* image, const char* nameSpace, const char* className, const char* message)
{
    MonoException* exception = mono_exception_from_name_msg(image, nameSpace, className, message);
    mono_raise_exception(exception);
    __builtin_unreachable();
}

MonoImage* EngineImageOrCorlib(const char** nameSpace, const char** className)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (MonoImage* engine = manager ? manager->GetEngineImage() : nullptr)
        return engine;
    // Before the engine assembly is loaded there is no VeltoException to raise.
    *nameSpace = "System";
    *className = "Exception";
    return mono_get_corlib();
}
} // namespace

void RaiseNullExceptionObject()
{
    RaiseFormatted(mono_get_corlib(), "System", "NullReferenceException", "");
}

void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const RaiseMessage message = FormatRaiseMessage(format, args);
    va_end(args);
    RaiseFormatted(mono_get_corlib(), nameSpace, className, message.text);
}

void RaiseSystemException(const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const RaiseMessage message = FormatRaiseMessage(format, args);
    va_end(args);
    RaiseFormatted(mono_get_corlib(), "System", className, message.text);
}

void RaiseNullReferenceException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const RaiseMessage message = FormatRaiseMessage(format, args);
    va_end(args);
    RaiseFormatted(mono_get_corlib(), "System", "NullReferenceException", message.text);
}

void RaiseIndexOutOfRangeException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const RaiseMessage message = FormatRaiseMessage(format, args);
    va_end(args);
    RaiseFormatted(mono_get_corlib(), "System", "IndexOutOfRangeException", message.text);
}

void RaiseVeltoException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const RaiseMessage message = FormatRaiseMessage(format, args);
    va_end(args);
    const char* nameSpace = "VeltoEngine";
    const char* className = "VeltoException";
    MonoImage* image = EngineImageOrCorlib(&nameSpace, &className);
    RaiseFormatted(image, nameSpace, className, message.text);
}
