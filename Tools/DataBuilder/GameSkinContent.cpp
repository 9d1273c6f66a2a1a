/*
 * Draws the skin's images as flat bordered squares and fills a managed skin object from constant
 * tables. Registration hands over provider callbacks; the images, the script and the skin are made
 * when those callbacks run. They share one map from name to object: the image and script makers
 * put their results in and the skin maker looks them up, so the images have to be made before the
 * skin. The managed part is compiled only with Mono and registered only when the engine's script
 * image is loaded.
 */
#include "Tools/DataBuilder/GameSkinContent.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/TextureData.h"
#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoBehaviourSerialization_Array.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tools/DataBuilder/ScriptData.h"
#endif

#include <map>

namespace
{
constexpr ColorRGBA32 Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return ColorRGBA32(r, g, b, 255);
}

// Each image its own fill; frames darker than their fill.
const std::vector<GameSkinImage> kImages = {
    {"GameSkin/box.png", 12, Rgb(40, 40, 40), Rgb(90, 90, 90)},
    {"GameSkin/button active.png", 12, Rgb(20, 20, 60), Rgb(60, 60, 160)},
    {"GameSkin/button hover.png", 12, Rgb(20, 20, 60), Rgb(110, 110, 210)},
    {"GameSkin/button on hover.png", 12, Rgb(20, 60, 20), Rgb(110, 210, 110)},
    {"GameSkin/button on.png", 12, Rgb(20, 60, 20), Rgb(60, 160, 60)},
    {"GameSkin/button.png", 12, Rgb(20, 20, 60), Rgb(80, 80, 190)},
    {"GameSkin/horizontal scrollbar thumb.png", 8, Rgb(50, 30, 10), Rgb(170, 120, 60)},
    {"GameSkin/horizontal scrollbar.png", 8, Rgb(30, 20, 10), Rgb(100, 80, 60)},
    {"GameSkin/horizontalslider.png", 8, Rgb(10, 30, 30), Rgb(60, 120, 120)},
    {"GameSkin/slider thumb active.png", 8, Rgb(60, 10, 60), Rgb(200, 60, 200)},
    {"GameSkin/slider thumb.png", 8, Rgb(60, 10, 60), Rgb(150, 40, 150)},
    {"GameSkin/slidert humb hover.png", 8, Rgb(60, 10, 60), Rgb(230, 120, 230)},
    {"GameSkin/toggle active.png", 10, Rgb(60, 40, 0), Rgb(200, 140, 20)},
    {"GameSkin/toggle hover.png", 10, Rgb(60, 40, 0), Rgb(230, 190, 80)},
    {"GameSkin/toggle on hover.png", 10, Rgb(0, 40, 60), Rgb(80, 190, 230)},
    {"GameSkin/toggle on.png", 10, Rgb(0, 40, 60), Rgb(20, 140, 200)},
    {"GameSkin/toggle on active.png", 10, Rgb(0, 40, 60), Rgb(10, 90, 150)},
    {"GameSkin/toggle.png", 10, Rgb(60, 40, 0), Rgb(170, 120, 10)},
    {"GameSkin/vertical scrollbar thumb.png", 8, Rgb(10, 50, 30), Rgb(60, 170, 120)},
    {"GameSkin/vertical scrollbar.png", 8, Rgb(10, 30, 20), Rgb(60, 100, 80)},
    {"GameSkin/verticalslider.png", 8, Rgb(30, 30, 10), Rgb(120, 120, 60)},
    {"GameSkin/window on.png", 16, Rgb(10, 10, 10), Rgb(70, 70, 100)},
    {"GameSkin/window.png", 16, Rgb(10, 10, 10), Rgb(50, 50, 70)},
    {"GameSkin/textfield.png", 10, Rgb(70, 70, 70), Rgb(235, 235, 235)},
    {"GameSkin/textfield on.png", 10, Rgb(70, 70, 140), Rgb(245, 245, 255)},
    {"GameSkin/textfield hover.png", 10, Rgb(90, 90, 90), Rgb(250, 250, 250)},
};

constexpr ColorRGBAf kWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr ColorRGBAf kLight(0.9f, 0.9f, 0.9f, 1.0f);
constexpr ColorRGBAf kDark(0.1f, 0.1f, 0.1f, 1.0f);
constexpr ColorRGBAf kGreen(0.6f, 1.0f, 0.6f, 1.0f);

// Written to the style as a plain integer. The values follow row times three plus column: middle
// row 1 and centre column 1 give 4, middle row and left column 0 give 3.
constexpr int32_t kMiddleCenter = 4;
constexpr int32_t kMiddleLeft = 3;
constexpr int32_t kUpperCenter = 1;
constexpr int32_t kUpperLeft = 0;

// Packs eight colours into one braced initializer, in the state order of kStates below. Leaving
// one out fails to compile, unlike the image lists in the table, where missing trailing entries
// become null: "box" names one image and its other seven states have none. Empty braces for an
// offset likewise mean four zeros.
#define SKIN_COLORS(a, b, c, d, e, f, g, h)                                                                            \
    {                                                                                                                  \
        a, b, c, d, e, f, g, h                                                                                         \
    }

// Each border leaves some of its images to stretch: a border as large as
// its image stretches nothing and draws outside it.
// clang-format off
const std::vector<GameSkinStyle> kStyles = {
    {"box", {"GameSkin/box.png"}, SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {4, 4, 4, 4}, {4, 4, 4, 4}, {4, 4, 4, 4}, {}, kUpperCenter, false, 0, 0, true, false},
    {"button",
     {"GameSkin/button.png", "GameSkin/button hover.png", "GameSkin/button active.png", nullptr,
      "GameSkin/button on.png", "GameSkin/button on hover.png", nullptr, nullptr},
     SKIN_COLORS(kLight, kWhite, kWhite, kLight, kGreen, kGreen, kGreen, kGreen),
     {4, 4, 4, 4}, {6, 6, 3, 3}, {4, 4, 4, 4}, {}, kMiddleCenter, false, 0, 0, true, false},
    {"toggle",
     {"GameSkin/toggle.png", "GameSkin/toggle hover.png", "GameSkin/toggle active.png", nullptr,
      "GameSkin/toggle on.png", "GameSkin/toggle on hover.png", "GameSkin/toggle on active.png", nullptr},
     SKIN_COLORS(kLight, kWhite, kWhite, kLight, kGreen, kGreen, kGreen, kGreen),
     {4, 4, 4, 4}, {14, 0, 3, 0}, {4, 4, 4, 4}, {}, kUpperLeft, false, 0, 0, true, false},
    {"label", {}, SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {}, {0, 0, 3, 3}, {4, 4, 4, 4}, {}, kUpperLeft, true, 0, 0, true, false},
    {"textField",
     {"GameSkin/textfield.png", "GameSkin/textfield hover.png", nullptr, "GameSkin/textfield on.png",
      "GameSkin/textfield on.png", nullptr, nullptr, nullptr},
     SKIN_COLORS(kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark),
     {3, 3, 3, 3}, {3, 3, 3, 3}, {4, 4, 4, 4}, {}, kUpperLeft, false, 0, 0, true, false},
    {"textArea",
     {"GameSkin/textfield.png", "GameSkin/textfield hover.png", nullptr, "GameSkin/textfield on.png",
      "GameSkin/textfield on.png", nullptr, nullptr, nullptr},
     SKIN_COLORS(kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark),
     {3, 3, 3, 3}, {3, 3, 3, 3}, {4, 4, 4, 4}, {}, kUpperLeft, true, 0, 0, true, false},
    {"window", {"GameSkin/window.png", nullptr, nullptr, nullptr, "GameSkin/window on.png"},
     SKIN_COLORS(kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite),
     {6, 6, 8, 6}, {8, 8, 20, 8}, {}, {}, kUpperCenter, false, 0, 0, true, false},
    {"horizontalSlider", {"GameSkin/horizontalslider.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {3, 3, 0, 0}, {-1, -1, 0, 0}, {4, 4, 4, 4}, {}, kUpperLeft, false, 0, 12, true, false},
    {"horizontalSliderThumb",
     {"GameSkin/slider thumb.png", "GameSkin/slidert humb hover.png", "GameSkin/slider thumb active.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {3, 3, 3, 3}, {7, 7, 0, 0}, {}, {}, kUpperLeft, false, 12, 12, true, false},
    {"verticalSlider", {"GameSkin/verticalslider.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {0, 0, 3, 3}, {0, 0, -1, -1}, {4, 4, 4, 4}, {}, kUpperLeft, false, 12, 0, false, true},
    {"verticalSliderThumb",
     {"GameSkin/slider thumb.png", "GameSkin/slidert humb hover.png", "GameSkin/slider thumb active.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {3, 3, 3, 3}, {0, 0, 7, 7}, {}, {}, kUpperLeft, false, 12, 12, false, true},
    {"horizontalScrollbar", {"GameSkin/horizontal scrollbar.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {3, 3, 0, 0}, {}, {4, 4, 1, 4}, {}, kUpperLeft, false, 0, 15, true, false},
    {"horizontalScrollbarThumb", {"GameSkin/horizontal scrollbar thumb.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {3, 3, 3, 3}, {6, 6, 0, 0}, {}, {}, kUpperLeft, false, 0, 13, true, false},
    {"horizontalScrollbarLeftButton", {}, SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {}, {}, {}, {}, kUpperLeft, false, 15, 15, false, false},
    {"horizontalScrollbarRightButton", {}, SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {}, {}, {}, {}, kUpperLeft, false, 15, 15, false, false},
    {"verticalScrollbar", {"GameSkin/vertical scrollbar.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {0, 0, 3, 3}, {}, {1, 4, 4, 4}, {}, kUpperLeft, false, 15, 0, false, true},
    {"verticalScrollbarThumb", {"GameSkin/vertical scrollbar thumb.png"},
     SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {3, 3, 3, 3}, {0, 0, 6, 6}, {}, {}, kUpperLeft, false, 13, 0, false, true},
    {"verticalScrollbarUpButton", {}, SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {}, {}, {}, {}, kUpperLeft, false, 15, 15, false, false},
    {"verticalScrollbarDownButton", {}, SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {}, {}, {}, {}, kUpperLeft, false, 15, 15, false, false},
    {"scrollView", {}, SKIN_COLORS(kLight, kLight, kLight, kLight, kLight, kLight, kLight, kLight),
     {}, {1, 1, 1, 1}, {}, {}, kMiddleLeft, false, 0, 0, true, false},
};
// clang-format on
#undef SKIN_COLORS

// The skin and its script and images of the current build, so that the skin
// can point at the images and the script the same file holds. Images come
// first in the resource list, then the skin, then its script.
std::map<std::string, Object*>& MadeObjects()
{
    // Built on first use and kept for the life of the process. The pointers are not owned:
    // clearing the map destroys nothing. The image names all start with "GameSkin/", so the
    // script's key "GUISkin" cannot collide with them.
    static std::map<std::string, Object*> made;
    return made;
}

Texture2D* MakeImage(const GameSkinImage& image)
{
    Texture2DDescription description;
    description.name = image.name;
    description.width = image.size;
    description.height = image.size;
    description.format = kTexFormatRGBA32;
    // Clamping keeps samples at one edge from picking up the opposite edge, and nearest filtering
    // keeps the frame from blending into the fill when the image is stretched.
    description.settings.m_WrapMode = kTexWrapClamp;
    description.settings.m_FilterMode = kTexFilterNearest;
    description.pixels.resize(size_t(image.size) * size_t(image.size) * 4u);
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x)
        {
            // The outermost pixel on each side gets the frame colour. At size 12 that is 44 frame
            // pixels around a 10 by 10 fill.
            const bool edge = x == 0 || y == 0 || x == image.size - 1 || y == image.size - 1;
            const ColorRGBA32& color = edge ? image.frame : image.fill;
            uint8_t* pixel = &description.pixels[(size_t(y) * size_t(image.size) + size_t(x)) * 4u];
            // Channels are written one by one, so the bytes follow the RGBA32 format whatever the
            // field order of the colour type.
            pixel[0] = color.r;
            pixel[1] = color.g;
            pixel[2] = color.b;
            pixel[3] = color.a;
        }
    Texture2D* texture = BuildTexture2D(description, nullptr);
    MadeObjects()[image.name] = texture;
    return texture;
}

#if VELTO_WITH_MONO
// Makes the script asset once per registration. Both the skin maker and the script's own provider
// call this, and whichever comes second gets the same object, so the skin refers to the very
// script that the provider returns. A null result is remembered too and not retried.
MonoScript* GameSkinScript()
{
    auto found = MadeObjects().find("GUISkin");
    if (found != MadeObjects().end())
        return static_cast<MonoScript*>(found->second);
    ScriptAssetDescription description;
    description.name = "GUISkin";
    description.className = "GUISkin";
    description.nameSpace = "VeltoEngine";
    description.assemblyName = "VeltoEngine.dll";
    MonoScript* script = CreateScriptAsset(description);
    MadeObjects()["GUISkin"] = script;
    return script;
}

// Writes a field by name; an object whose class lacks that field is left untouched. `value`
// follows Mono's rule: for a value type it points to the data, for a reference type it is the
// object itself. Mono copies as many bytes as the field's type has, so the caller's variable must
// have the matching width.
void SetField(MonoObject* object, const char* name, void* value)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    if (field)
        mono_field_set_value(object, field, value);
}

// For reference fields only, since Mono writes the result into one pointer. Null means either a
// missing field or an unset one.
MonoObject* GetField(MonoObject* object, const char* name)
{
    MonoObject* value = nullptr;
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    if (field)
        mono_field_get_value(object, field, &value);
    return value;
}

void SetOffset(MonoObject* style, const char* name, const GameSkinOffset& offset)
{
    MonoObject* managed = GetField(style, name);
    if (!managed)
        return;
    // The table's order is left, right, top, bottom: the window's border {6, 6, 8, 6} gives a top
    // of 8.
    int32_t values[4] = {offset.left, offset.right, offset.top, offset.bottom};
    SetField(managed, "m_Left", &values[0]);
    SetField(managed, "m_Right", &values[1]);
    SetField(managed, "m_Top", &values[2]);
    SetField(managed, "m_Bottom", &values[3]);
}

// A managed style holding the table's values, or null.
MonoObject* MakeStyle(MonoClass* styleClass, const GameSkinStyle& data)
{
    MonoObject* style = CreateScriptObjectLogged(styleClass);
    if (!style)
        return nullptr;
    // Position i here matches textColors[i] and images[i], so the three orders must change
    // together. Index 4 is m_OnNormal, which is why the window's second image comes after three
    // nulls.
    static const char* const kStates[8] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                           "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    // A string is a reference type, so the object itself is passed, not the address of a variable.
    SetField(style, "m_Name", CreateScriptingString(data.slot));
    for (int i = 0; i < 8; ++i)
    {
        MonoObject* state = GetField(style, kStates[i]);
        if (!state)
            continue;
        ColorRGBAf color = data.textColors[i];
        SetField(state, "m_TextColor", &color);
        if (!data.images[i])
            continue;
        // The key is compared as text, not by pointer. An image that has not been made yet gives a
        // null object here.
        auto found = MadeObjects().find(data.images[i]);
        Object* image = found == MadeObjects().end() ? nullptr : found->second;
        SetField(state, "m_Background", ObjectToScriptingObject(image));
    }
    // Border against image size: the box keeps 12 - 4 - 4 = 4 pixels to stretch each way, the
    // window 16 - 6 - 6 = 4 across and 16 - 8 - 6 = 2 down.
    SetOffset(style, "m_Border", data.border);
    SetOffset(style, "m_Padding", data.padding);
    SetOffset(style, "m_Margin", data.margin);
    SetOffset(style, "m_Overflow", data.overflow);
    int32_t alignment = data.alignment;
    SetField(style, "m_Alignment", &alignment);
    // A managed bool field is one byte, hence uint8_t for this flag and the two stretch flags
    // below.
    uint8_t wordWrap = data.wordWrap ? 1 : 0;
    SetField(style, "m_WordWrap", &wordWrap);
    float fixedWidth = data.fixedWidth;
    float fixedHeight = data.fixedHeight;
    SetField(style, "m_FixedWidth", &fixedWidth);
    SetField(style, "m_FixedHeight", &fixedHeight);
    uint8_t stretchWidth = data.stretchWidth ? 1 : 0;
    uint8_t stretchHeight = data.stretchHeight ? 1 : 0;
    SetField(style, "m_StretchWidth", &stretchWidth);
    SetField(style, "m_StretchHeight", &stretchHeight);
    return style;
}

Object* MakeGameSkin()
{
    MonoManager* manager = GetMonoManagerPtr();
    // Without a manager both classes stay null, so the single test below covers that case as well.
    MonoClass* skinClass = manager ? manager->FindClass("VeltoEngine", "GUISkin") : nullptr;
    MonoClass* styleClass = manager ? manager->FindClass("VeltoEngine", "GUIStyle") : nullptr;
    MonoScript* script = GameSkinScript();
    if (!skinClass || !styleClass || !script)
        return nullptr;
    // The script needs its managed class before the skin takes it, because the instance asked for
    // below is an object of that class.
    if (!script->GetClass())
        script->Rebuild();
    auto* skin = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(CLASS_MonoBehaviour, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!skin)
        return nullptr;
    skin->SetScript(PPtr<MonoScript>(script));
    MonoObject* instance = skin->GetInstance();
    // Without a managed instance there is nothing to hold the styles. The skin is not in the
    // shared map, so destroying it leaves no stale entry; the script stays there for its own
    // provider.
    if (!instance)
    {
        Object::Destroy(skin);
        return nullptr;
    }
    for (const GameSkinStyle& data : kStyles)
    {
        // A named string, so that the pointer from c_str() stays valid until SetField has run.
        // "button" becomes "m_button".
        const std::string field = std::string("m_") + data.slot;
        // The scroll view's field keeps the capital of the other non-style fields.
        const char* name = std::string(data.slot) == "scrollView" ? "m_ScrollView" : field.c_str();
        SetField(instance, name, MakeStyle(styleClass, data));
    }
    return skin;
}
#endif
} // namespace

const std::vector<GameSkinImage>& GetGameSkinImages()
{
    return kImages;
}

const std::vector<GameSkinStyle>& GetGameSkinStyles()
{
    return kStyles;
}

bool RegisterGameSkinContent(std::string* error)
{
    // Entries of an earlier build would otherwise be found again and used in this one.
    MadeObjects().clear();
    for (const GameSkinImage& image : kImages)
    {
        // The callback captures its own copy of the entry, so it does not depend on the loop
        // variable; the name inside still points at a string literal, which lives as long as the
        // program.
        const GameSkinImage copy = image;
        if (!RegisterBuiltinResourceProvider(
                image.name, "Texture2D", [copy] { return MakeImage(copy); }, error))
            return false;
    }
#if VELTO_WITH_MONO
    MonoManager* manager = GetMonoManagerPtr();
    // Images alone count as success when no engine assembly is loaded.
    if (!manager || !manager->GetEngineImage())
        return true;
    // The script's registration is skipped once the skin's has failed. Providers registered before
    // that are not taken back here.
    return RegisterBuiltinResourceProvider("GameSkin/GameSkin.guiskin", "MonoBehaviour", MakeGameSkin, error) &&
           RegisterBuiltinResourceProvider("GUISkin", "MonoScript", GameSkinScript, error);
#else
    return true;
#endif
}
