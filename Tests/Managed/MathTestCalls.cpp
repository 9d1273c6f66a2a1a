// The test-only internal calls of VeltoTesting.MathTestCalls
// (Tests/Managed/Support/MathTestCalls.cs): the platform keyboard's state,
// the keyboard records and posted releases, and a log counter. Registered
// from the runner's start hook with the runner's own calls.
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Export/KeyboardBindings.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <string>
#include <vector>

namespace
{
// Answers a managed test's questions about native keyboard state and logged messages through
// functions bound by name in one table. The keyboard calls read the engine's current state each
// time and keep nothing here. The log calls share gLogged: StartCountingLog empties it and
// installs RecordLogEntry, which appends each message, and CountLogged searches the result, so
// start counting before the action under test. KeyboardView is filled through a pointer from
// managed code, so its field order and sizes must match the managed struct.
struct KeyboardView
{
    int32_t active;
    int32_t done;
    int32_t multiline;
    int32_t keyboardType;
    int32_t autocorrectionType;
    int32_t appearance;
    int32_t secure;
};

// ---- The on-screen keyboard

void ResetKeyboard()
{
    ShutdownKeyboard();
}

// An out reference may be a field of a managed object: stored with the barrier.
void StoreString(MonoString** slot, const std::string& text)
{
    // A generational collector can miss a young string stored into an older object by a plain
    // assignment, and free it while still referenced.
    mono_gc_wbarrier_generic_store(slot, reinterpret_cast<MonoObject*>(CreateScriptingStringFromStdString(text)));
}

mono_bool GetKeyboardView(KeyboardView* view, MonoString** placeholder, MonoString** text)
{
    *view = KeyboardView();
    const KeyboardDelegate* keyboard = GetKeyboardDelegate();
    if (!keyboard || !keyboard->inputView)
    {
        // Both strings are written on this path too, so the caller never keeps text from an
        // earlier call beside the zeroed view.
        StoreString(placeholder, std::string());
        StoreString(text, std::string());
        return false;
    }
    const KeyboardTextInputView& input = *keyboard->inputView;
    view->active = keyboard->active;
    view->done = keyboard->done;
    view->multiline = input.multiline;
    view->keyboardType = input.keyboardType;
    view->autocorrectionType = input.autocorrectionType;
    view->appearance = input.keyboardAppearance;
    view->secure = input.secureTextEntry;
    StoreString(placeholder, input.placeholder);
    StoreString(text, input.text);
    return true;
}

mono_bool IsKeyboardInputHidden()
{
    return OnScreenKeyboard::IsInputHidden();
}

mono_bool GetKeyboardAutorotateFlag(int32_t index)
{
    return OnScreenKeyboard::GetAutorotateFlag(index);
}

int32_t CountKeyboardRecords()
{
    return GetScriptKeyboardRecordCount();
}

int32_t CountPendingHandleReleases()
{
    return static_cast<int32_t>(GetHandleReleaseQueue().GetPendingCount());
}

// ---- The log

// Main thread only: the callback is installed for the main thread's entries.
std::vector<std::string> gLogged;

void RecordLogEntry(const std::string& message, const std::string&, LogType)
{
    // Stores a copy, so the entry outlives the callback's arguments.
    gLogged.push_back(message);
}

void StartCountingLog()
{
    gLogged.clear();
    SetScriptLogCallback(&RecordLogEntry, false);
}

// Null counts every entry; other text must equal a whole message, case included. After "a", "b",
// "a", null gives 3, "a" gives 2 and "A" gives 0.
int32_t CountLogged(MonoString* text)
{
    if (!text)
        return static_cast<int32_t>(gLogged.size());
    const std::string wanted = ScriptingStringToStdString(text);
    int32_t count = 0;
    for (const std::string& message : gLogged)
        count += message == wanted;
    return count;
}

struct MathTestCall
{
    const char* name;
    // The pointer carries no signature, so the function's parameters and return type must agree
    // with the managed declaration by hand.
    const void* body;
};

// The function's own name becomes the managed method name: CountLogged gives
// "VeltoTesting.MathTestCalls::CountLogged". Renaming one side alone breaks the binding.
#define VELTO_MATH_TEST_CALL(body)                                                                                     \
    {                                                                                                                  \
        "VeltoTesting.MathTestCalls::" #body, reinterpret_cast<const void*>(&body)                                     \
    }
const MathTestCall kMathTestCalls[] = {
    VELTO_MATH_TEST_CALL(ResetKeyboard),         VELTO_MATH_TEST_CALL(GetKeyboardView),
    VELTO_MATH_TEST_CALL(IsKeyboardInputHidden), VELTO_MATH_TEST_CALL(GetKeyboardAutorotateFlag),
    VELTO_MATH_TEST_CALL(CountKeyboardRecords),  VELTO_MATH_TEST_CALL(CountPendingHandleReleases),
    VELTO_MATH_TEST_CALL(StartCountingLog),      VELTO_MATH_TEST_CALL(CountLogged),
};
#undef VELTO_MATH_TEST_CALL
} // namespace

// Has to run before a script first uses one of these calls, since Mono finds the body by its
// registered name.
void RegisterMathTestCalls()
{
    for (const MathTestCall& call : kMathTestCalls)
        mono_add_internal_call(call.name, call.body);
}
