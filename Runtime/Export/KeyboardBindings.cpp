// Bodies of the iPhoneKeyboard internal calls, over the platform layer's
// on-screen keyboard (one per application) and the OnScreenKeyboard record
// each managed keyboard holds in its first field.
//
// The keyboard code is main-thread only, but the managed finalizer calls
// Destroy on the runtime's finalizer thread: there Destroy only takes the
// record out of the handle and posts it to the handle release queue, which
// the main thread drains at the start of the next frame.

#include "Runtime/Export/KeyboardBindings.h"

#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace
{
struct ManagedKeyboard
{
    MonoObject header;
    OnScreenKeyboard* record;
};

// iPhoneKeyboard_InternalConstructorHelperArguments as the runtime lays it
// out: the two string references, then five 32-bit words, padded to the
// references' alignment. It arrives by reference: a block this size passed by
// value would travel on the stack in a layout nothing checks.
struct KeyboardArguments
{
    MonoString* text;
    MonoString* textPlaceholder;
    uint32_t keyboardType;
    uint32_t autocorrection;
    uint32_t multiline;
    uint32_t secure;
    uint32_t alert;
};
static_assert(sizeof(KeyboardArguments) == 40 && offsetof(KeyboardArguments, keyboardType) == 16);

std::atomic<int32_t> gRecordCount{0};

ManagedKeyboard* AsManagedKeyboard(MonoObject* self)
{
    return reinterpret_cast<ManagedKeyboard*>(self);
}

OnScreenKeyboard* GetRecord(MonoObject* self)
{
    return self ? AsManagedKeyboard(self)->record : nullptr;
}

// Main thread only.
void FreeRecord(void* record)
{
    delete static_cast<OnScreenKeyboard*>(record);
    gRecordCount.fetch_sub(1, std::memory_order_relaxed);
}
} // namespace

int32_t GetScriptKeyboardRecordCount()
{
    return gRecordCount.load(std::memory_order_relaxed);
}

extern "C" void iPhoneKeyboard_CUSTOM_iPhoneKeyboard_InternalConstructorHelper(MonoObject* self,
                                                                               const KeyboardArguments* arguments)
{
    if (!self || !arguments)
        return;
    KeyboardSettings settings;
    settings.type = static_cast<int32_t>(arguments->keyboardType);
    settings.autocorrection = arguments->autocorrection != 0;
    settings.multiline = arguments->multiline != 0;
    settings.secure = arguments->secure != 0;
    settings.alert = arguments->alert != 0;
    settings.placeholder = ScriptingStringToStdString(arguments->textPlaceholder);

    // A second construction of the same object replaces its record.
    if (OnScreenKeyboard* previous = GetRecord(self))
        FreeRecord(previous);
    AsManagedKeyboard(self)->record = new OnScreenKeyboard(ScriptingStringToStdString(arguments->text), settings);
    gRecordCount.fetch_add(1, std::memory_order_relaxed);
}

// The handle is cleared on any thread; only the main thread frees.
extern "C" void iPhoneKeyboard_CUSTOM_Destroy(MonoObject* self)
{
    OnScreenKeyboard* record = GetRecord(self);
    if (!record)
        return;
    AsManagedKeyboard(self)->record = nullptr;
    if (CurrentThreadIsMainThread())
        FreeRecord(record);
    else
        GetHandleReleaseQueue().Post(&FreeRecord, record);
}

extern "C" MonoString* iPhoneKeyboard_CUSTOM_get_text(MonoObject* self)
{
    const OnScreenKeyboard* record = GetRecord(self);
    return CreateScriptingStringFromStdString(record ? record->GetText() : std::string());
}

extern "C" void iPhoneKeyboard_CUSTOM_set_text(MonoObject* self, MonoString* value)
{
    if (OnScreenKeyboard* record = GetRecord(self))
        record->SetText(ScriptingStringToStdString(value));
}

extern "C" ScriptingBool iPhoneKeyboard_CUSTOM_get_done(MonoObject* self)
{
    const OnScreenKeyboard* record = GetRecord(self);
    return record && record->IsDone() ? 1 : 0;
}

extern "C" void iPhoneKeyboard_CUSTOM_set_active(MonoObject* self, ScriptingBool value)
{
    if (OnScreenKeyboard* record = GetRecord(self))
        record->SetActive(IsTrue(value));
}

extern "C" void iPhoneKeyboard_CUSTOM_set_hideInput(ScriptingBool value)
{
    OnScreenKeyboard::SetInputHidden(IsTrue(value));
}

// The keyboard's autorotation flags are indices 1 to 4, not bits.
extern "C" void iPhoneKeyboard_CUSTOM_set_autorotateToPortrait(ScriptingBool value)
{
    OnScreenKeyboard::SetAutorotateFlag(1, IsTrue(value));
}

extern "C" void iPhoneKeyboard_CUSTOM_set_autorotateToPortraitUpsideDown(ScriptingBool value)
{
    OnScreenKeyboard::SetAutorotateFlag(2, IsTrue(value));
}

extern "C" void iPhoneKeyboard_CUSTOM_set_autorotateToLandscapeLeft(ScriptingBool value)
{
    OnScreenKeyboard::SetAutorotateFlag(3, IsTrue(value));
}

extern "C" void iPhoneKeyboard_CUSTOM_set_autorotateToLandscapeRight(ScriptingBool value)
{
    OnScreenKeyboard::SetAutorotateFlag(4, IsTrue(value));
}
