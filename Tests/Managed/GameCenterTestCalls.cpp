// The test-only internal calls of VeltoTesting.GameCenterTestCalls
// (Tests/Managed/Support/GameCenterTestCalls.cs): the game-center bridge
// reset with a configuration, sign-in state changed from outside, its score
// store and log lines read, its calls counted, its worker drained. Registered with the runner's
// other test calls, from the runtime's start hook.
#include "PlatformDependent/Linux/GameCenterBridge/GameCenterBridge.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <string>

namespace
{
// Null gives an empty string, so a caller that must tell null from empty has to test the
// MonoString pointer itself.
std::string GameCenterUtf8(MonoString* text)
{
    if (!text)
        return std::string();
    char* bytes = mono_string_to_utf8(text);
    // The text is copied before mono_free releases Mono's buffer; the null check matters because
    // std::string cannot be built from a null pointer.
    std::string copy(bytes ? bytes : "");
    mono_free(bytes);
    return copy;
}

void ResetBridge(MonoString* configuration, MonoBoolean keepScores)
{
    const std::string text = GameCenterUtf8(configuration);
    // Null and empty stay distinct: null passes nullptr, as the runner's reset between tests does,
    // while "" passes a pointer to an empty string. That pointer refers to a local, valid only
    // during this call.
    ResetGameCenterBridge(configuration ? &text : nullptr, keepScores != 0);
}

void Drain()
{
    DrainGameCenterBridge();
}

void TriggerSignIn()
{
    TriggerGameCenterSignIn();
}

void TriggerLogOut()
{
    TriggerGameCenterLogOut();
}

MonoString* ReadScoreStore()
{
    return mono_string_new(GetMonoRootDomain(), ReadGameCenterScoreStore().c_str());
}

// Ends every line with a newline, so "a" and "b" arrive as "a\nb\n", and no lines give an empty
// string.
MonoString* TakeLogLines()
{
    std::string joined;
    for (const std::string& line : TakeGameCenterLogLines())
        joined += line + "\n";
    return mono_string_new(GetMonoRootDomain(), joined.c_str());
}

int64_t CallCount()
{
    return GetGameCenterCallCount();
}

struct GameCenterTestCall
{
    const char* name;
    const void* body;
};

// Joins literals, so "Drain" becomes "VeltoTesting.GameCenterTestCalls::Drain"; managedName must
// therefore be a literal. The cast drops the function's signature, so the compiler cannot catch a
// mismatch with the managed declaration: change both together.
#define VELTO_GAME_CENTER_CALL(managedName, body)                                                                      \
    {                                                                                                                  \
        "VeltoTesting.GameCenterTestCalls::" managedName, reinterpret_cast<const void*>(&body)                         \
    }
const GameCenterTestCall kGameCenterTestCalls[] = {
    VELTO_GAME_CENTER_CALL("ResetBridge", ResetBridge),       VELTO_GAME_CENTER_CALL("Drain", Drain),
    VELTO_GAME_CENTER_CALL("TriggerSignIn", TriggerSignIn),   VELTO_GAME_CENTER_CALL("TriggerLogOut", TriggerLogOut),
    VELTO_GAME_CENTER_CALL("ReadScoreStore", ReadScoreStore), VELTO_GAME_CENTER_CALL("TakeLogLines", TakeLogLines),
    VELTO_GAME_CENTER_CALL("CallCount", CallCount),
};
#undef VELTO_GAME_CENTER_CALL
} // namespace

void RegisterGameCenterTestCalls()
{
    // Registration walks the table, so a new call needs only its function and a row there.
    for (const GameCenterTestCall& call : kGameCenterTestCalls)
        mono_add_internal_call(call.name, call.body);
}
