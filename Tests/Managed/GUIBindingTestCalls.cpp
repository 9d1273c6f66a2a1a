// The test-only internal calls of VeltoTesting.GUIBindingTestCalls
// (Tests/Managed/Support/GUIBindingTestCalls.cs): what the GUI bindings keep
// native (the input record's layout, a managed style's native record, the
// text a style call borrows) read back, and native events made into managed
// ones. Registered with the runner's other test calls, from the runtime's
// start hook.
#include "Runtime/Export/GUIBindings.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/IDList.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Managed/ManagedTestRunner.h"
#include "Tools/DataBuilder/GameSkinContent.h"

#include <string>

#include <cstddef>
#include <cstdint>

namespace
{
// The native record's offsets in the managed Event's field order, then its size.
int32_t NativeEventOffset(int32_t index)
{
    static const int32_t kOffsets[] = {
        int32_t(offsetof(InputEvent, type)),
        int32_t(offsetof(InputEvent, mousePosition)),
        int32_t(offsetof(InputEvent, delta)),
        int32_t(offsetof(InputEvent, button)),
        int32_t(offsetof(InputEvent, modifiers)),
        int32_t(offsetof(InputEvent, pressure)),
        int32_t(offsetof(InputEvent, clickCount)),
        int32_t(offsetof(InputEvent, character)),
        int32_t(offsetof(InputEvent, keyCode)),
        int32_t(offsetof(InputEvent, commandName)),
        int32_t(sizeof(InputEvent)),
    };
    if (index < 0 || index >= int32_t(sizeof(kOffsets) / sizeof(kOffsets[0])))
        return -1;
    return kOffsets[index];
}

// A field's offset within the managed object's field area (past the header); -1 when missing.
int32_t ManagedFieldOffset(MonoReflectionType* type, MonoString* name)
{
    MonoClass* klass = mono_class_from_mono_type(mono_reflection_type_get_type(type));
    char* text = mono_string_to_utf8(name);
    MonoClassField* field = mono_class_get_field_from_name(klass, text);
    mono_free(text);
    return field ? int32_t(mono_field_get_offset(field)) - int32_t(sizeof(MonoObject)) : -1;
}

// A native key-down record with a command name, made into a managed event.
MonoObject* MakeScriptingEvent(int32_t type, int32_t keyCode, int32_t modifiers, float x, float y)
{
    InputEvent event;
    event.type = type;
    event.keyCode = static_cast<uint16_t>(keyCode);
    event.modifiers = modifiers;
    event.mousePosition = Vector2f(x, y);
    event.SetCommandName("Copy");
    return CreateScriptingInputEvent(event);
}

// Fields of a managed style's native record, by number.
int32_t NativeStyleInt(MonoObject* style, int32_t what)
{
    const GUIStyle* record = GetNativeStyle(style);
    if (!record)
        return -9999;
    const RectOffset* offsets[] = {&record->m_Border, &record->m_Margin, &record->m_Padding, &record->m_Overflow};
    if (what >= 100 && what < 116)
    {
        const RectOffset& offset = *offsets[(what - 100) / 4];
        const int32_t sides[] = {offset.left, offset.right, offset.top, offset.bottom};
        return sides[(what - 100) % 4];
    }
    if (what >= 200 && what < 208)
    {
        const GUIStyleStateData* states[] = {&record->m_Normal,   &record->m_Hover,    &record->m_Active,
                                             &record->m_Focused,  &record->m_OnNormal, &record->m_OnHover,
                                             &record->m_OnActive, &record->m_OnFocused};
        return states[what - 200]->background.GetInstanceID();
    }
    switch (what)
    {
    case 0: return record->m_Clipping;
    case 1: return record->m_WordWrap ? 1 : 0;
    case 2: return record->m_ImagePosition;
    case 3: return record->m_Alignment;
    case 4: return record->m_Font.GetInstanceID();
    case 5: return record->m_FontSize;
    case 6: return record->m_FontStyle;
    default: return -9999;
    }
}

void NativeStyleFloats(MonoObject* style, MonoArray* values)
{
    const GUIStyle* record = GetNativeStyle(style);
    if (!record || !values || mono_array_length(values) < 6)
        return;
    const float read[] = {record->m_ContentOffset.x, record->m_ContentOffset.y, record->m_ClipOffset.x,
                          record->m_ClipOffset.y,    record->m_FixedWidth,      record->m_FixedHeight};
    for (int i = 0; i < 6; ++i)
        mono_array_set(values, float, i, read[i]);
}

void NativeStyleTextColor(MonoObject* style, int32_t state, ColorRGBAf* color)
{
    const GUIStyle* record = GetNativeStyle(style);
    if (!record || state < 0 || state > 7)
        return;
    const GUIStyleStateData* states[] = {&record->m_Normal,   &record->m_Hover,    &record->m_Active,
                                         &record->m_Focused,  &record->m_OnNormal, &record->m_OnHover,
                                         &record->m_OnActive, &record->m_OnFocused};
    *color = states[state]->textColor;
}

// The text a style call works on is the managed string's own characters.
mono_bool BorrowsTheManagedCharacters(MonoString* text)
{
    const UTF16String borrowed = BorrowScriptText(text);
    return !borrowed.OwnsText() && borrowed.GetText() == reinterpret_cast<const uint16_t*>(mono_string_chars(text)) &&
           borrowed.GetLength() == mono_string_length(text);
}

// A run-time script for a script-object class no loaded script names, so
// that `new` can make objects of it (the engine's own GUISkin among them).
void EnsureScriptFor(MonoReflectionType* type)
{
    MonoClass* klass = mono_class_from_mono_type(mono_reflection_type_get_type(type));
    if (!ScriptLookupCache::FindByClass(klass))
        CreateScriptForClass(klass);
}

// A new font with no characters and this line spacing, as its managed object.
MonoObject* MakeFontWithLineSpacing(float lineSpacing)
{
    auto* font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, 0));
    if (!font)
        return nullptr;
    font->m_LineSpacing = lineSpacing;
    font->AfterLoad(kAfterLoadCreatedAtRuntime);
    return ObjectToScriptingObject(font);
}

MonoObject* FieldOf(MonoObject* object, const char* name)
{
    MonoObject* value = nullptr;
    if (MonoClassField* field = object ? mono_class_get_field_from_name(mono_object_get_class(object), name) : nullptr)
        mono_field_get_value(object, field, &value);
    return value;
}

template <class T>
T ValueOf(MonoObject* object, const char* name)
{
    T value{};
    if (MonoClassField* field = object ? mono_class_get_field_from_name(mono_object_get_class(object), name) : nullptr)
        mono_field_get_value(object, field, &value);
    return value;
}

std::string CompareOffset(MonoObject* style, const char* name, const GameSkinOffset& expected)
{
    MonoObject* offset = FieldOf(style, name);
    const int32_t read[4] = {ValueOf<int32_t>(offset, "m_Left"), ValueOf<int32_t>(offset, "m_Right"),
                             ValueOf<int32_t>(offset, "m_Top"), ValueOf<int32_t>(offset, "m_Bottom")};
    const int32_t want[4] = {expected.left, expected.right, expected.top, expected.bottom};
    for (int i = 0; i < 4; ++i)
        if (read[i] != want[i])
            return std::string(name) + " side " + std::to_string(i) + " is " + std::to_string(read[i]);
    return "";
}

// The first difference between a managed skin and the builder's table of the
// game skin ("" when none): every slot filled, named after its slot, with the
// table's colours, offsets, alignment and sizes in the managed style and in its
// native record, and each state's image a live texture of the table's name,
// larger than the style's border, whose centre pixel is the image's fill.
std::string GameSkinMismatch(MonoObject* skin)
{
    static const char* const kStates[8] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                           "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    if (!skin)
        return "no skin";
    for (const GameSkinStyle& data : GetGameSkinStyles())
    {
        const std::string slot = data.slot;
        const std::string field = slot == "scrollView" ? "m_ScrollView" : "m_" + slot;
        MonoObject* style = FieldOf(skin, field.c_str());
        const GUIStyle* record = GetNativeStyle(style);
        if (!style || !record)
            return slot + ": empty";
        char* name = mono_string_to_utf8(reinterpret_cast<MonoString*>(FieldOf(style, "m_Name")));
        const std::string styleName = name ? name : "";
        mono_free(name);
        if (styleName != slot)
            return slot + ": named " + styleName;
        for (const char* offset : {"m_Border", "m_Padding", "m_Margin", "m_Overflow"})
        {
            const GameSkinOffset& want = offset[2] == 'B'   ? data.border
                                         : offset[2] == 'P' ? data.padding
                                         : offset[2] == 'M' ? data.margin
                                                            : data.overflow;
            const std::string problem = CompareOffset(style, offset, want);
            if (!problem.empty())
                return slot + ": " + problem;
        }
        if (record->m_Padding.left != data.padding.left || record->m_Border.top != data.border.top ||
            record->m_Alignment != data.alignment || record->m_FixedWidth != data.fixedWidth ||
            record->m_FixedHeight != data.fixedHeight || record->m_WordWrap != data.wordWrap)
            return slot + ": native record differs";
        if (ValueOf<uint8_t>(style, "m_StretchWidth") != (data.stretchWidth ? 1 : 0) ||
            ValueOf<uint8_t>(style, "m_StretchHeight") != (data.stretchHeight ? 1 : 0))
            return slot + ": stretch flags";
        for (int i = 0; i < 8; ++i)
        {
            MonoObject* state = FieldOf(style, kStates[i]);
            const ColorRGBAf color = ValueOf<ColorRGBAf>(state, "m_TextColor");
            const ColorRGBAf& want = data.textColors[i];
            if (color.r != want.r || color.g != want.g || color.b != want.b || color.a != want.a)
                return slot + ": text colour of state " + std::to_string(i);
            MonoObject* background = FieldOf(state, "m_Background");
            if (!data.images[i])
            {
                if (background)
                    return slot + ": an image in state " + std::to_string(i);
                continue;
            }
            auto* texture = dynamic_cast<Texture2D*>(ManagedObjectToNative(background));
            if (!texture || std::string(texture->GetName()) != data.images[i])
                return slot + ": image of state " + std::to_string(i) + " does not resolve to " + data.images[i];
            // A border as large as its image leaves nothing to stretch and draws outside it.
            if (data.border.left + data.border.right >= texture->GetDataWidth() ||
                data.border.top + data.border.bottom >= texture->GetDataHeight())
                return slot + ": border larger than " + data.images[i];
            for (const GameSkinImage& image : GetGameSkinImages())
            {
                if (std::string(image.name) != data.images[i])
                    continue;
                const uint8_t* pixels = texture->GetImageData();
                const size_t centre = (size_t(image.size / 2) * size_t(image.size) + size_t(image.size / 2)) * 4u;
                if (!pixels || pixels[centre] != image.fill.r || pixels[centre + 1] != image.fill.g ||
                    pixels[centre + 2] != image.fill.b)
                    return slot + ": pixels of " + data.images[i];
            }
        }
    }
    return "";
}

MonoString* GameSkinMismatchCall(MonoObject* skin)
{
    const std::string problem = GameSkinMismatch(skin);
    return mono_string_new(mono_domain_get(), problem.c_str());
}

// A native list living as long as the process, for the list calls.
IDList* TestIDList()
{
    static IDList* list = new IDList();
    return list;
}
} // namespace

void RegisterGUIBindingTestCalls()
{
    struct
    {
        const char* name;
        const void* body;
    } const calls[] = {
        {"VeltoTesting.GUIBindingTestCalls::NativeEventOffset", reinterpret_cast<const void*>(&NativeEventOffset)},
        {"VeltoTesting.GUIBindingTestCalls::ManagedFieldOffset", reinterpret_cast<const void*>(&ManagedFieldOffset)},
        {"VeltoTesting.GUIBindingTestCalls::MakeScriptingEvent", reinterpret_cast<const void*>(&MakeScriptingEvent)},
        {"VeltoTesting.GUIBindingTestCalls::NativeStyleInt", reinterpret_cast<const void*>(&NativeStyleInt)},
        {"VeltoTesting.GUIBindingTestCalls::NativeStyleFloats", reinterpret_cast<const void*>(&NativeStyleFloats)},
        {"VeltoTesting.GUIBindingTestCalls::NativeStyleTextColor",
         reinterpret_cast<const void*>(&NativeStyleTextColor)},
        {"VeltoTesting.GUIBindingTestCalls::BorrowsTheManagedCharacters",
         reinterpret_cast<const void*>(&BorrowsTheManagedCharacters)},
        {"VeltoTesting.GUIBindingTestCalls::EnsureScriptFor", reinterpret_cast<const void*>(&EnsureScriptFor)},
        {"VeltoTesting.GUIBindingTestCalls::MakeFontWithLineSpacing",
         reinterpret_cast<const void*>(&MakeFontWithLineSpacing)},
        {"VeltoTesting.GUIBindingTestCalls::GameSkinMismatch", reinterpret_cast<const void*>(&GameSkinMismatchCall)},
        {"VeltoTesting.GUIBindingTestCalls::TestIDList", reinterpret_cast<const void*>(&TestIDList)},
    };
    for (const auto& call : calls)
        mono_add_internal_call(call.name, call.body);
}
