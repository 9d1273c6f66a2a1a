#pragma once
// The scripting side of the native message queue: finds a message's game
// object by path, converts its argument into a managed value and sends it to
// the object's scripts as a script message (SendScriptMessage). Main thread,
// with the managed runtime running.

#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptMessages.h"

// A managed value for the argument: a boxed Int32 or Single, a string ("" for
// an absent text) or an object[] of converted elements; null for any other
// type and for arrays nested more than ten deep.
MonoObject* MakeScriptingArgument(const NativeMessageArgument& argument);
// The nesting depth limit of MakeScriptingArgument.
constexpr int kMaxScriptingArgumentDepth = 10;

// Finds objects with FindTransformByPath and sends through SendScriptMessage.
class ScriptNativeMessageDispatcher : public NativeMessageDispatcher
{
public:
    Result Dispatch(const NativeMessage& message) override;
};

// Makes the player loop deliver the process queue through the script
// dispatcher once per frame (the native-message frame hook). Start-up calls
// it once the managed runtime runs; Uninstall restores the do-nothing hook.
void InstallNativeMessageDelivery();
void UninstallNativeMessageDelivery();
