/*
 * Turns a pending exception into the matching raise: kVeltoException with its message, any other
 * kind as a null reference.
 */
#include "Runtime/Export/BindingConventions.h"

#include "Runtime/Scripting/ScriptingExceptions.h"

void RaisePendingException(PendingException pending)
{
    if (pending.kind == PendingException::kVeltoException)
        RaiseVeltoException("%s", pending.message ? pending.message : "");
    RaiseNullExceptionObject();
}
