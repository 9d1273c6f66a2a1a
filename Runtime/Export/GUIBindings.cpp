// Bodies of VeltoEngine.GUI, GUIClip, GUISettings, GUIUtility and IDList,
// and the managed copy of an input event. They live with the GUI (the GUI
// library).
//
// A managed Event's fields are the native InputEvent field for field, so the
// clip calls hand the clip stack the Event's field area, just past its object
// header, as the pass's event: the stack rewrites the managed event's mouse
// position in place, as it would a native one.

#include "Runtime/Export/GUIBindings.h"
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/IDList.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingUtility.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// What lies just past a managed Event's header.
InputEvent* GUIEventFields(MonoObject* managedEvent)
{
    // Tested before the header is added: null plus the header size would be a small non-null
    // pointer that no later null test could catch.
    if (!managedEvent)
        RaiseNullExceptionObject();
    // Points into the managed object itself and makes no copy, so writes by the clip stack land in
    // the script's Event. With a 32-bit header of two pointers the fields start 8 bytes in.
    return reinterpret_cast<InputEvent*>(reinterpret_cast<char*>(managedEvent) + sizeof(MonoObject));
}

// The built-in skins: entry 0 the game skin; 1 and 2 are never filled in the player.
constexpr int32_t kBuiltinSkinCount = 3;
// Instance identifiers rather than pointers, so an entry can outlast its skin without dangling; 0
// marks an empty entry. Internal_LoadSkin fills entry 0 on demand.
int32_t gBuiltinSkins[kBuiltinSkinCount] = {0, 0, 0};
const char kGameSkinName[] = "GameSkin/GameSkin.guiskin";

// Gives the list back so a call can be chained onto it: for null the raise comes first, and the
// chained call is never reached.
IDList* ListOrRaise(IDList* list, const char* message)
{
    if (!list)
        RaiseNullReferenceException("%s", message);
    return list;
}
} // namespace

MonoObject* CreateScriptingInputEvent(const InputEvent& event)
{
    MonoManager* manager = GetMonoManagerPtr();
    // No manager and no Event class end alike, in a null result rather than an exception.
    MonoClass* klass = manager ? manager->GetCommonClasses().inputEvent : nullptr;
    if (!klass)
        return nullptr;
    // The copy below stops at commandName, so a field placed after it in InputEvent would not
    // reach the managed event.
    MonoObject* managed = NewManagedObject(klass);
    if (!managed)
        return nullptr;
    // Field by field up to the command name, which stays null: copying the
    // pointer would leave the managed copy reading freed memory once the
    // record dies.
    std::memcpy(reinterpret_cast<char*>(managed) + sizeof(MonoObject), static_cast<const void*>(&event),
                offsetof(InputEvent, commandName));
    return managed;
}

void ResetBuiltinSkinTable()
{
    // Only the identifiers are forgotten; the skin objects are not touched.
    for (int32_t& entry : gBuiltinSkins)
        entry = 0;
}

// ---- GUI

extern "C" ScriptingBool GUI_CUSTOM_get_usePageScrollbars()
{
    return 1;
}

// Accepted and ignored: the call has no effect here.
extern "C" void GUI_CUSTOM_InternalRepaintEditorWindow()
{
}

extern "C" void GUI_CUSTOM_InitializeGUIClipTexture()
{
    GUI::InitializeGUIClipTexture();
}

extern "C" void GUI_CUSTOM_set_depth(int32_t value)
{
    // Without a GUI manager the value is dropped, and get_depth then answers 0.
    if (GUIManager* manager = GetGUIManagerPtr())
        manager->SetDepth(value);
}

extern "C" int32_t GUI_CUSTOM_get_depth()
{
    GUIManager* manager = GetGUIManagerPtr();
    return manager ? manager->GetDepth() : 0;
}

extern "C" void GUI_CUSTOM_Internal_SetEnabled(ScriptingBool value)
{
    GUI::SetEnabled(IsTrue(value));
}

extern "C" void GUI_CUSTOM_INTERNAL_CALL_Internal_UpdateColors(const ColorRGBAf* color,
                                                               const ColorRGBAf* backgroundColor,
                                                               const ColorRGBAf* contentColor)
{
    // The three colours are replaced together, so a caller that changes one must pass the other
    // two as they stand.
    GUI::SetColor(*color);
    GUI::SetBackgroundColor(*backgroundColor);
    GUI::SetContentColor(*contentColor);
}

// ---- GUIClip

extern "C" void GUIClip_CUSTOM_Begin(MonoObject* current, int32_t type)
{
    // The event is resolved as the argument, so a null one raises before the clip stack is
    // changed; Push, Pop and SetMatrix work the same way.
    GUIClip::Begin(GUIEventFields(current), type);
}

extern "C" void GUIClip_CUSTOM_End(int32_t type)
{
    GUIClip::End(type);
}

extern "C" void GUIClip_CUSTOM_EndThroughException()
{
    GUIClip::EndThroughException();
}

extern "C" void GUIClip_CUSTOM_INTERNAL_CALL_Push(MonoObject* current, int32_t type, const Rectf* screenRect,
                                                  const Vector2f* scrollOffset, const Vector2f* renderOffset,
                                                  ScriptingBool resetOffset)
{
    GUIClip::Push(GUIEventFields(current), type, *screenRect, *scrollOffset, *renderOffset, IsTrue(resetOffset));
}

extern "C" void GUIClip_CUSTOM_Pop(MonoObject* current, int32_t type)
{
    GUIClip::Pop(GUIEventFields(current), type);
}

extern "C" void GUIClip_CUSTOM_INTERNAL_CALL_SetMatrix(MonoObject* current, int32_t type, const Matrix4x4f* m)
{
    GUIClip::SetMatrix(GUIEventFields(current), type, *m);
}

extern "C" void GUIClip_CUSTOM_GetMatrix(Matrix4x4f* result)
{
    *result = GUIClip::GetMatrix();
}

extern "C" ScriptingBool GUIClip_CUSTOM_get_enabled()
{
    return GUIClip::GetEnabled() ? 1 : 0;
}

extern "C" void GUIClip_CUSTOM_INTERNAL_GetAbsoluteMousePosition(Vector2f* value)
{
    *value = GUIClip::GetAbsoluteMousePosition();
}

// The script's own variable is both input and result: its value is read, converted and written
// back through the same pointer, as in the two calls after it.
extern "C" void GUIClip_CUSTOM_INTERNAL_CALL_Clip_Vector2(Vector2f* pos)
{
    *pos = GUIClip::ClipPoint(*pos);
}

extern "C" void GUIClip_CUSTOM_INTERNAL_CALL_Unclip_Vector2(Vector2f* pos)
{
    *pos = GUIClip::UnclipPoint(*pos);
}

extern "C" void GUIClip_CUSTOM_INTERNAL_CALL_Unclip_Rect(Rectf* rect)
{
    *rect = GUIClip::UnclipRect(*rect);
}

// ---- GUISettings

extern "C" float GUISettings_CUSTOM_Internal_GetCursorFlashSpeed()
{
    // A constant: no setting is consulted.
    return 2.0f;
}

// ---- GUIUtility

extern "C" MonoObject* GUIUtility_CUSTOM_GetInGameWindowsIDList()
{
    const uint32_t handle = GetGUIState().inGameWindowsHandle;
    // Handle 0 stands for no list object and is answered with null without asking the runtime.
    return handle ? mono_gchandle_get_target(handle) : nullptr;
}

extern "C" MonoObject* GUIUtility_CUSTOM_Internal_LoadSkin(int32_t skinIndex)
{
    // The script's index picks from a table of three: anything else has no skin.
    if (skinIndex < 0 || skinIndex >= kBuiltinSkinCount)
        return nullptr;
    // Entry 0 is refreshed first, whatever index was asked for. A cached identifier is kept only
    // while it still resolves to a MonoBehaviour; otherwise the game skin is fetched by name
    // again.
    if (!dynamic_cast<MonoBehaviour*>(PPtr<Object>(gBuiltinSkins[0]).Get()))
    {
        Object* skin = GetBuiltinResourceManager().GetResource(CLASS_MonoBehaviour, kGameSkinName);
        // A failed fetch stores 0, so the next call tries again.
        gBuiltinSkins[0] = skin ? skin->GetInstanceID() : 0;
    }
    // Index 0 gives the identifier just checked; index 1 or 2 finds 0, as nothing fills those
    // entries, and returns null.
    const int32_t instanceID = gBuiltinSkins[skinIndex];
    if (instanceID == 0)
        return nullptr;
    // An object already in memory is taken as it is; loading is the fallback.
    Object* object = Object::LookupInstanceID(instanceID);
    if (!object)
        object = LoadObjectByInstanceID(instanceID);
    // A failed load leaves object null, and dynamic_cast of null is null, so one test covers that
    // and an object of another class.
    auto* behaviour = dynamic_cast<MonoBehaviour*>(object);
    return behaviour ? behaviour->GetInstance() : nullptr;
}

extern "C" void GUIUtility_CUSTOM_Internal_ExitGUI()
{
}

extern "C" ScriptingBool GUIUtility_CUSTOM_get_textFieldInput()
{
    InputManager* input = GetInputManager();
    // The && binds tighter than the ?:, so the whole condition is tested first and a missing input
    // manager gives 0.
    return input && input->GetTextFieldInput() ? 1 : 0;
}

extern "C" void GUIUtility_CUSTOM_set_textFieldInput(ScriptingBool value)
{
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(IsTrue(value));
}

extern "C" MonoString* GUIUtility_CUSTOM_get_systemCopyBuffer()
{
    return CreateScriptingStringFromStdString(GetSystemCopyBuffer());
}

extern "C" void GUIUtility_CUSTOM_set_systemCopyBuffer(MonoString* value)
{
    SetSystemCopyBuffer(ScriptingStringToStdString(value));
}

extern "C" void GUIUtility_CUSTOM_SetKeyboardScriptInstanceID(int32_t instanceID)
{
    if (GUIManager* manager = GetGUIManagerPtr())
        manager->SetKeyboardScriptInstanceID(instanceID);
}

extern "C" ScriptingBool GUIUtility_CUSTOM_CurrentScriptHasKeyboardFocus()
{
    GUIManager* manager = GetGUIManagerPtr();
    return manager && manager->CurrentScriptHasKeyboardFocus() ? 1 : 0;
}

extern "C" int32_t GUIUtility_CUSTOM_GetKeyboardDirection()
{
    GUIManager* manager = GetGUIManagerPtr();
    return manager ? manager->GetKeyboardDirection() : 0;
}

extern "C" void GUIUtility_CUSTOM_SetKeyboardDirection(int32_t value)
{
    if (GUIManager* manager = GetGUIManagerPtr())
        manager->SetKeyboardDirection(value);
}

extern "C" void GUIUtility_CUSTOM_SetHasKeyboardControl(ScriptingBool value)
{
    if (GUIManager* manager = GetGUIManagerPtr())
        manager->SetHasKeyboardControl(IsTrue(value));
}

extern "C" void GUIUtility_CUSTOM_SetMouseUsed(ScriptingBool value)
{
    if (GUIManager* manager = GetGUIManagerPtr())
        manager->SetMouseUsed(IsTrue(value));
}

extern "C" ScriptingBool GUIUtility_CUSTOM_GetMouseUsed()
{
    GUIManager* manager = GetGUIManagerPtr();
    return manager && manager->GetMouseUsed() ? 1 : 0;
}

extern "C" void GUIUtility_CUSTOM_SetDidGUIWindowsEatLastEvent(ScriptingBool value)
{
    if (GUIManager* manager = GetGUIManagerPtr())
        manager->SetDidGUIWindowsEatLastEvent(IsTrue(value));
}

// ---- IDList: the list is gone with a destroyed behaviour's GUI state.

extern "C" void IDList_CUSTOM_ResetIdx(IDList* list)
{
    // The list pointer comes from the managed side; a null one raises a NullReferenceException
    // that names the call, before any member is used.
    ListOrRaise(list, "ResetIDx accessing GUI state from destroyed monobehaviour")->ResetIdx();
}

extern "C" int32_t IDList_CUSTOM_CalculateNextFromHintList(IDList* list, int32_t hint)
{
    return ListOrRaise(list, "CalculateNextFromHintList accessing GUI state from destroyed monobehaviour")
        ->CalculateNextFromHintList(hint);
}

extern "C" void IDList_CUSTOM_Internal_SkipToControlID(IDList* list, int32_t id)
{
    ListOrRaise(list, "SkipToControlID accessing GUI state from destroyed monobehaviour")->SkipToControlID(id);
}
