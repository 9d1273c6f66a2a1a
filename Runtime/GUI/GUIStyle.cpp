#include "Runtime/GUI/GUIStyle.h"

#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
struct GUIGlobals
{
    ColorRGBAf color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    ColorRGBAf backgroundColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    ColorRGBAf contentColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    bool enabled = true;
    PPtr<Font> defaultFont;
    PPtr<Font> builtinFont;
    PPtr<Texture2D> clipTexture;
};

GUIGlobals& Globals()
{
    static GUIGlobals globals;
    return globals;
}

Font* FindBuiltinFont()
{
    return GetBuiltinResourceManager().GetResource<Font>("Arial.ttf");
}
} // namespace

bool GUIStyleStateData::HasBackground() const
{
    return background.Get() != nullptr;
}

Font* GUIStyle::GetFont() const
{
    if (Font* font = m_Font.Get())
        return font;
    GUIGlobals& globals = Globals();
    if (Font* font = globals.defaultFont.Get())
        return font;
    if (Font* font = globals.builtinFont.Get())
        return font;
    Font* font = FindBuiltinFont();
    globals.builtinFont = font;
    if (!font)
        LogString("Couldn't load default font or font material!");
    return font;
}

void GUIStyle::SetDefaultFont(Font* font)
{
    Globals().defaultFont = font ? font : FindBuiltinFont();
}

Font* GUIStyle::GetDefaultFont()
{
    return Globals().defaultFont.Get();
}

Rectf GUIStyle::GetFixedRect(const Rectf& r) const
{
    Rectf fixed = r;
    if (m_FixedWidth != 0.0f)
        fixed.width = m_FixedWidth;
    if (m_FixedHeight != 0.0f)
        fixed.height = m_FixedHeight;
    return fixed;
}

const GUIStyleStateData& GUIStyle::GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const
{
    const GUIStyleStateData& hover = on ? m_OnHover : m_Hover;
    const GUIStyleStateData& focused = on ? m_OnFocused : m_Focused;
    const GUIStyleStateData& active = on ? m_OnActive : m_Active;
    const GUIStyleStateData* candidate = nullptr;
    if (isHover && hover.HasBackground())
        candidate = &hover;
    if (hasKeyboardFocus)
    {
        if (focused.HasBackground())
            candidate = &focused;
        else if (hover.HasBackground())
            candidate = &hover;
    }
    if (isActive && isHover && active.HasBackground())
        candidate = &active;
    const bool enabled = GUI::GetEnabled();
    if (!on)
    {
        if (!enabled)
            candidate = &m_Normal;
        return candidate && candidate->HasBackground() ? *candidate : m_Normal;
    }
    if (enabled && candidate && candidate->HasBackground())
        return *candidate;
    return m_OnNormal.HasBackground() ? m_OnNormal : m_Normal;
}

namespace GUI
{
void SetColor(const ColorRGBAf& color)
{
    Globals().color = color;
}
const ColorRGBAf& GetColor()
{
    return Globals().color;
}
void SetBackgroundColor(const ColorRGBAf& color)
{
    Globals().backgroundColor = color;
}
const ColorRGBAf& GetBackgroundColor()
{
    return Globals().backgroundColor;
}
void SetContentColor(const ColorRGBAf& color)
{
    Globals().contentColor = color;
}
const ColorRGBAf& GetContentColor()
{
    return Globals().contentColor;
}
void SetEnabled(bool enabled)
{
    Globals().enabled = enabled;
}
bool GetEnabled()
{
    return Globals().enabled;
}
void ResetGlobals()
{
    // The clip texture belongs to the device's lifetime, not to a GUI pass.
    const PPtr<Texture2D> clipTexture = Globals().clipTexture;
    Globals() = GUIGlobals();
    Globals().clipTexture = clipTexture;
}

void InitializeGUIClipTexture()
{
    constexpr int32_t kHiddenBuiltinObject = 13;
    constexpr int kEyeLinearTexGen = 3;
    GUIGlobals& globals = Globals();
    Texture2D* texture = globals.clipTexture.Get();
    if (!texture)
    {
        texture = CreateBuiltinTexture(
            16, 16, kTexFormatAlpha8,
            [](uint8_t* pixel, int x, int y, int width, int height) {
                const bool ring = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                *pixel = ring ? 0 : 255;
            },
            false);
        if (!texture)
            return;
        texture->SetObjectFlags(kHiddenBuiltinObject);
        texture->SetFilterMode(kTexFilterNearest);
        texture->SetWrapMode(kTexWrapClamp);
        globals.clipTexture = texture;
    }
    Prismal::PropertySheet* sheet = Prismal::GetGlobalPropertySheet();
    if (!sheet)
        return;
    static const FastPropertyName kClipTexture("_GUIClipTexture");
    static const FastPropertyName kClipMatrix("_GUIClipTextureMatrix");
    sheet->SetTexture(kClipTexture, texture);
    if (Prismal::TexEnv* env = sheet->FindTexEnv(kClipTexture))
    {
        env->SetTexGen(kEyeLinearTexGen);
        env->SetMatrixName(kClipMatrix);
    }
}

Texture2D* GetGUIClipTexture()
{
    return Globals().clipTexture.Get();
}
} // namespace GUI
