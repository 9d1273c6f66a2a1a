// Bodies of VeltoEngine.GUIStyle: the native record a managed style owns,
// the copy of the managed settings into it, the default font and the cursor's
// flash offset. They live with the GUI (the GUI library).
//
// GUIStyle is a handle class: m_Ptr holds the record. Style calls take that
// pointer as the managed side passes it (a live style's) and do not test it.
// Cleanup runs on the runtime's finalizer thread: it frees memory and touches
// nothing else, which is safe as no native code keeps a style pointer beyond
// one call.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Export/GUIBindings.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"

#include <cstdint>

namespace
{
// Where the fields Internal_ApplyToCache reads lie in the managed objects,
// looked up by name once: the managed layout is never assumed.
struct ManagedStyleLayout
{
    // Set only once every offset below has been found; the other members mean nothing before that.
    bool ready = false;
    // Byte offset of m_Ptr in the style object. Offsets count from the start of the object, header
    // included.
    int32_t ptr = 0;
    // One offset per state, in the order of kStates, which Internal_ApplyToCache repeats for the
    // native states: index 5 is m_OnHover in both.
    int32_t states[8] = {};
    // Offsets of references to separate objects, whose own fields are found through left, right,
    // top and bottom.
    int32_t border = 0, padding = 0, margin = 0, overflow = 0;
    int32_t font = 0;
    int32_t imagePosition = 0, alignment = 0, wordWrap = 0, clipping = 0;
    int32_t contentOffset = 0, clipOffset = 0;
    int32_t fixedWidth = 0, fixedHeight = 0, fontSize = 0, fontStyle = 0;
    // GUIStyleState
    int32_t background = 0, textColor = 0;
    // RectOffset
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// Written as a whole by LookUpLayout; StyleSlot and CopyOffset may run only after that lookup has
// succeeded.
ManagedStyleLayout gLayout;

// Returns -1 for a null class or a missing field, so a valid offset is 0 or more. When asked, it
// also reports the field's declared class, but leaves fieldClass untouched on failure.
int32_t OffsetOf(MonoClass* klass, const char* name, MonoClass** fieldClass = nullptr)
{
    MonoClassField* field = klass ? mono_class_get_field_from_name(klass, name) : nullptr;
    if (!field)
        return -1;
    if (fieldClass)
        *fieldClass = mono_class_from_mono_type(mono_field_get_type(field));
    // Mono counts an instance field's offset from the start of the object: behind a header of two
    // 32-bit pointers the first field gives 8. FieldAt therefore adds it to the object pointer as
    // it is.
    return static_cast<int32_t>(mono_field_get_offset(field));
}

// False when a field is missing (an engine assembly that does not match).
bool LookUpLayout(MonoClass* styleClass)
{
    if (gLayout.ready)
        return true;
    // Filled aside and published only when complete: a failed lookup leaves gLayout unready, and
    // the next call starts over.
    ManagedStyleLayout layout;
    static const char* const kStates[8] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                           "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    MonoClass* stateClass = nullptr;
    MonoClass* offsetClass = nullptr;
    // The && chain stops at the first missing field: OffsetOf gives -1, the comparison fails and
    // ok stays false to the end.
    bool ok = (layout.ptr = OffsetOf(styleClass, "m_Ptr")) >= 0;
    // Each pass overwrites stateClass, so the class of m_OnFocused is the one used for background
    // and text colour, and those two offsets serve all eight states.
    for (int i = 0; i < 8; ++i)
        ok = ok && (layout.states[i] = OffsetOf(styleClass, kStates[i], &stateClass)) >= 0;
    // m_Border alone supplies the class for the four edge fields; padding, margin and overflow are
    // read with the same offsets.
    ok = ok && (layout.border = OffsetOf(styleClass, "m_Border", &offsetClass)) >= 0;
    ok = ok && (layout.padding = OffsetOf(styleClass, "m_Padding")) >= 0;
    ok = ok && (layout.margin = OffsetOf(styleClass, "m_Margin")) >= 0;
    ok = ok && (layout.overflow = OffsetOf(styleClass, "m_Overflow")) >= 0;
    ok = ok && (layout.font = OffsetOf(styleClass, "m_Font")) >= 0;
    ok = ok && (layout.imagePosition = OffsetOf(styleClass, "m_ImagePosition")) >= 0;
    ok = ok && (layout.alignment = OffsetOf(styleClass, "m_Alignment")) >= 0;
    ok = ok && (layout.wordWrap = OffsetOf(styleClass, "m_WordWrap")) >= 0;
    ok = ok && (layout.clipping = OffsetOf(styleClass, "m_Clipping")) >= 0;
    ok = ok && (layout.contentOffset = OffsetOf(styleClass, "m_ContentOffset")) >= 0;
    ok = ok && (layout.clipOffset = OffsetOf(styleClass, "m_ClipOffset")) >= 0;
    ok = ok && (layout.fixedWidth = OffsetOf(styleClass, "m_FixedWidth")) >= 0;
    ok = ok && (layout.fixedHeight = OffsetOf(styleClass, "m_FixedHeight")) >= 0;
    ok = ok && (layout.fontSize = OffsetOf(styleClass, "m_FontSize")) >= 0;
    ok = ok && (layout.fontStyle = OffsetOf(styleClass, "m_FontStyle")) >= 0;
    ok = ok && (layout.background = OffsetOf(stateClass, "m_Background")) >= 0;
    ok = ok && (layout.textColor = OffsetOf(stateClass, "m_TextColor")) >= 0;
    ok = ok && (layout.left = OffsetOf(offsetClass, "m_Left")) >= 0;
    ok = ok && (layout.right = OffsetOf(offsetClass, "m_Right")) >= 0;
    ok = ok && (layout.top = OffsetOf(offsetClass, "m_Top")) >= 0;
    ok = ok && (layout.bottom = OffsetOf(offsetClass, "m_Bottom")) >= 0;
    if (!ok)
        return false;
    layout.ready = true;
    gLayout = layout;
    return true;
}

// Does no checks: the object must be non-null, the offset must come from gLayout, and T must have
// the managed field's exact size. The reference allows writing as well as reading.
template <class T>
T& FieldAt(MonoObject* object, int32_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset);
}

// The instance identifier a managed engine object carries; 0 for null.
int32_t InstanceIDOf(MonoObject* object)
{
    return object ? AsManagedEngineObject(object)->instanceID : 0;
}

// Null is copied as a default RectOffset, so edges from an earlier copy do not linger.
void CopyOffset(MonoObject* offset, RectOffset& to)
{
    if (!offset)
    {
        to = RectOffset();
        return;
    }
    to.left = FieldAt<int32_t>(offset, gLayout.left);
    to.right = FieldAt<int32_t>(offset, gLayout.right);
    to.top = FieldAt<int32_t>(offset, gLayout.top);
    to.bottom = FieldAt<int32_t>(offset, gLayout.bottom);
}

// A reference to the m_Ptr field itself: Init stores the record through it and Cleanup clears it.
GUIStyle*& StyleSlot(MonoObject* self)
{
    return FieldAt<GUIStyle*>(self, gLayout.ptr);
}

// Reading script data fills the managed fields; running Apply after that brings the native record
// in line with them.
class StyleFieldSupport final : public ScriptGUIStyleFieldSupport
{
public:
    void AfterRead(MonoObject* style) override { InvokeMethodByNameChecked(style, "Apply", nullptr, nullptr); }
};
} // namespace

void InstallScriptGUIStyleFieldSupport()
{
    // Static, as only its address is handed over and it has to outlive this call; installing again
    // passes the same object.
    static StyleFieldSupport support;
    SetScriptGUIStyleFieldSupport(&support);
}

UTF16String BorrowScriptText(MonoString* text)
{
    return UTF16String(text);
}

GUIStyle* GetNativeStyle(MonoObject* managedStyle)
{
    // The lookup may happen here for the first time; a null style or an incomplete layout gives
    // null, just like a style whose record was cleaned up.
    if (!managedStyle || !LookUpLayout(mono_object_get_class(managedStyle)))
        return nullptr;
    return StyleSlot(managedStyle);
}

extern "C" void GUIStyle_CUSTOM_Init(MonoObject* self)
{
    if (!self)
        RaiseNullExceptionObject();
    // Comes before the allocation: the raise skips destructors, and a record allocated earlier
    // would have no owner.
    if (!LookUpLayout(mono_object_get_class(self)))
        RaiseNullExceptionObject();
    // Every state without a background and with black text, every offset 0,
    // no font; the settings after the font are zero until the first copy.
    auto* style = new GUIStyle();
    style->m_Clipping = 0;
    style->m_ImagePosition = 0;
    StyleSlot(self) = style;
}

// Init needs the layout before it can store a record, so an unready layout means there is none to
// free, and no lookup is made on this thread.
extern "C" void GUIStyle_CUSTOM_Cleanup(MonoObject* self)
{
    // The finalizer thread: memory only. The handle forgets the record, so a
    // second call does nothing.
    if (!self || !gLayout.ready)
        return;
    // The slot aliases m_Ptr, so the record's address is saved before the field is cleared.
    GUIStyle*& slot = StyleSlot(self);
    GUIStyle* style = slot;
    slot = nullptr;
    delete style;
}

extern "C" void GUIStyle_CUSTOM_Internal_ApplyToCache(MonoObject* self)
{
    if (!self || !LookUpLayout(mono_object_get_class(self)))
        RaiseNullExceptionObject();
    GUIStyle* style = StyleSlot(self);
    if (!style)
        RaiseNullExceptionObject();
    // Must list the states in the order of kStates, since both arrays are indexed by the same i
    // below.
    GUIStyleStateData* const states[8] = {&style->m_Normal,   &style->m_Hover,    &style->m_Active,
                                          &style->m_Focused,  &style->m_OnNormal, &style->m_OnHover,
                                          &style->m_OnActive, &style->m_OnFocused};
    for (int i = 0; i < 8; ++i)
    {
        MonoObject* state = FieldAt<MonoObject*>(self, gLayout.states[i]);
        // A null state keeps what the native record had, whereas a null offset object below resets
        // its edges.
        if (!state)
            continue;
        // Only the identifier is stored, so the texture is not resolved here; a null background
        // stores 0.
        states[i]->background.SetInstanceID(InstanceIDOf(FieldAt<MonoObject*>(state, gLayout.background)));
        states[i]->textColor = FieldAt<ColorRGBAf>(state, gLayout.textColor);
    }
    // The managed order is border, padding, margin, overflow.
    CopyOffset(FieldAt<MonoObject*>(self, gLayout.border), style->m_Border);
    CopyOffset(FieldAt<MonoObject*>(self, gLayout.padding), style->m_Padding);
    CopyOffset(FieldAt<MonoObject*>(self, gLayout.margin), style->m_Margin);
    CopyOffset(FieldAt<MonoObject*>(self, gLayout.overflow), style->m_Overflow);
    style->m_Font.SetInstanceID(InstanceIDOf(FieldAt<MonoObject*>(self, gLayout.font)));
    style->m_ImagePosition = FieldAt<int32_t>(self, gLayout.imagePosition);
    style->m_Alignment = FieldAt<int32_t>(self, gLayout.alignment);
    // A managed bool is one byte: a wider read would take in the bytes next to it.
    style->m_WordWrap = FieldAt<uint8_t>(self, gLayout.wordWrap) != 0;
    style->m_Clipping = FieldAt<int32_t>(self, gLayout.clipping);
    // Value types lie inside the style object, so they are read in place, with no reference to
    // follow as for the states.
    style->m_ContentOffset = FieldAt<Vector2f>(self, gLayout.contentOffset);
    style->m_ClipOffset = FieldAt<Vector2f>(self, gLayout.clipOffset);
    style->m_FixedWidth = FieldAt<float>(self, gLayout.fixedWidth);
    style->m_FixedHeight = FieldAt<float>(self, gLayout.fixedHeight);
    style->m_FontSize = FieldAt<int32_t>(self, gLayout.fontSize);
    style->m_FontStyle = FieldAt<int32_t>(self, gLayout.fontStyle);
}

extern "C" void GUIStyle_CUSTOM_SetDefaultFont(MonoObject* font)
{
    GUIStyle::SetDefaultFont(ManagedObjectToNative<Font>(font));
}

extern "C" float GUIStyle_CUSTOM_Internal_GetCursorFlashOffset()
{
    // The time of the last input serves as the offset; without a manager it is 0.
    GUIManager* manager = GetGUIManagerPtr();
    return manager ? manager->GetLastInputTime() : 0.0f;
}

// ---- Drawing and measuring on the record the managed side passes

namespace
{
// A style call's image: class 27, none when null or dead.
Texture* ContentImage(MonoObject* image)
{
    return ManagedObjectToNative<Texture>(image);
}

// Internal_Draw's record, as the managed struct lays it out.
struct ScriptDrawArguments
{
    // The member order is the contract with the managed struct: moving one here would misread the
    // members around it.
    MonoString* text;
    MonoObject* image;
    GUIStyle* style;
    Rectf position;
};

// Internal_DrawWithTextSelection's record.
struct ScriptDrawWithTextSelectionArguments
{
    // The style comes first here but third in ScriptDrawArguments, so neither record can be read
    // as the other.
    GUIStyle* style;
    MonoString* text;
    MonoObject* image;
    Rectf position;
    int32_t firstPos;
    int32_t lastPos;
    ColorRGBAf cursorColor;
    ColorRGBAf selectionColor;
};
} // namespace

extern "C" MonoObject* GUI_CUSTOM_get_blitMaterial()
{
    return ObjectToScriptingObject(GUI::GetBlitMaterial());
}

extern "C" MonoObject* GUI_CUSTOM_get_blendMaterial()
{
    return ObjectToScriptingObject(GUI::GetBlendMaterial());
}

extern "C" float GUIStyle_CUSTOM_Internal_GetLineHeight(GUIStyle* style)
{
    return style->GetLineHeight();
}

extern "C" void GUIStyle_CUSTOM_Internal_CalcSize(GUIStyle* style, MonoString* text, MonoObject* image, Vector2f* size)
{
    *size = style->CalcSize(BorrowScriptText(text), ContentImage(image));
}

extern "C" float GUIStyle_CUSTOM_Internal_CalcHeight(GUIStyle* style, MonoString* text, MonoObject* image, float width)
{
    return style->CalcHeight(BorrowScriptText(text), ContentImage(image), width);
}

extern "C" void GUIStyle_CUSTOM_Internal_CalcMinMaxWidth(GUIStyle* style, MonoString* text, MonoObject* image,
                                                         float* minWidth, float* maxWidth)
{
    style->CalcMinMaxWidth(BorrowScriptText(text), ContentImage(image), minWidth, maxWidth);
}

extern "C" void GUIStyle_CUSTOM_INTERNAL_CALL_Internal_GetCursorPixelPosition(GUIStyle* style, const Rectf* position,
                                                                              MonoString* text, MonoObject* image,
                                                                              int32_t cursorStringIndex,
                                                                              Vector2f* result)
{
    *result = style->GetCursorPixelPosition(*position, BorrowScriptText(text), ContentImage(image), cursorStringIndex);
}

extern "C" int32_t GUIStyle_CUSTOM_INTERNAL_CALL_Internal_GetCursorStringIndex(GUIStyle* style, const Rectf* position,
                                                                               MonoString* text, MonoObject* image,
                                                                               const Vector2f* cursorPixelPosition)
{
    return style->GetCursorStringIndex(*position, BorrowScriptText(text), ContentImage(image), *cursorPixelPosition);
}

extern "C" void GUIStyle_CUSTOM_INTERNAL_CALL_Internal_DrawCursor(GUIStyle* style, const Rectf* position,
                                                                  MonoString* text, MonoObject* image, int32_t pos,
                                                                  const ColorRGBAf* cursorColor)
{
    style->DrawCursor(*position, BorrowScriptText(text), ContentImage(image), pos, *cursorColor);
}

extern "C" void GUIStyle_CUSTOM_Internal_Draw(const ScriptDrawArguments* arguments, ScriptingBool isHover,
                                              ScriptingBool isActive, ScriptingBool on, ScriptingBool hasKeyboardFocus)
{
    // The style travels inside the record here, not as an argument of its own as in the measuring
    // calls.
    arguments->style->Draw(arguments->position, BorrowScriptText(arguments->text), ContentImage(arguments->image),
                           IsTrue(isHover), IsTrue(isActive), IsTrue(on), IsTrue(hasKeyboardFocus));
}

extern "C" void GUIStyle_CUSTOM_Internal_DrawWithTextSelection(const ScriptDrawWithTextSelectionArguments* arguments,
                                                               ScriptingBool isHover, ScriptingBool isActive,
                                                               ScriptingBool on, ScriptingBool hasKeyboardFocus,
                                                               ScriptingBool drawSelectionAsComposition)
{
    // The arguments do not follow the record's order: drawSelectionAsComposition goes in between
    // the state flags and the selection positions.
    arguments->style->DrawWithTextSelection(
        arguments->position, BorrowScriptText(arguments->text), ContentImage(arguments->image), IsTrue(isHover),
        IsTrue(isActive), IsTrue(on), IsTrue(hasKeyboardFocus), IsTrue(drawSelectionAsComposition), arguments->firstPos,
        arguments->lastPos, arguments->cursorColor, arguments->selectionColor);
}
