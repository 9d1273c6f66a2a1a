#include "Runtime/GUI/GUIStyle.h"

#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GUI/UTF16String.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    PPtr<Velto::Material> blitMaterial;
    PPtr<Velto::Material> blendMaterial;
    PPtr<Velto::Material> textMaterial;
};

constexpr int32_t kHiddenObject = 13;
// Every GUI text lays out with tab stops this far apart.
constexpr float kTabSize = 16.0f;

GUIGlobals& Globals()
{
    static GUIGlobals globals;
    return globals;
}

Font* FindBuiltinFont()
{
    return GetBuiltinResourceManager().GetResource<Font>("Arial.ttf");
}

// The creation number of the device the clip texture and the materials
// were made for.
uint32_t gResourcesDevice = 0;

FastPropertyName ClipTextureName()
{
    static const PersistentPropertyName name("_GUIClipTexture");
    return name.Get();
}

// The clip texture's identifier, and the blend, depth and raster states and
// texture stages the GUI shaders' passes were compiled with, belong to the
// device they were made on: a device made after it gets its own. The texture
// and the materials are made again on first use, the GUI shaders parsed
// again now. Going back to an earlier device remakes nothing.
void FollowLaterDevice(GfxDevice& device)
{
    if (device.GetCreationNumber() <= gResourcesDevice)
        return;
    gResourcesDevice = device.GetCreationNumber();
    GUIGlobals& globals = Globals();
    std::vector<Shader*> shaders;
    for (PPtr<Velto::Material>* slot : {&globals.blitMaterial, &globals.blendMaterial, &globals.textMaterial})
        if (Velto::Material* material = slot->Get())
            if (Shader* shader = material->GetShader())
                if (std::find(shaders.begin(), shaders.end(), shader) == shaders.end())
                    shaders.push_back(shader);
    // With no device current: the old identifier may name another texture
    // on this one.
    SetGfxDevice(nullptr);
    for (Object* object :
         {static_cast<Object*>(globals.clipTexture.Get()), static_cast<Object*>(globals.blitMaterial.Get()),
          static_cast<Object*>(globals.blendMaterial.Get()), static_cast<Object*>(globals.textMaterial.Get())})
        if (object)
            Object::Destroy(object);
    globals.clipTexture = PPtr<Texture2D>();
    globals.blitMaterial = globals.blendMaterial = globals.textMaterial = PPtr<Velto::Material>();
    // The global "_GUIClipTexture" keeps its texel size among the old
    // device's built-in values: binding the new texture finds the new ones.
    if (Prismal::PropertySheet* sheet = Prismal::GetGlobalPropertySheet())
        if (Prismal::TextureProperty* property = sheet->FindTextureProperty(ClipTextureName()))
            property->scaleOffsetValue = property->texelSizeValue = nullptr;
    SetGfxDevice(&device);
    for (Shader* shader : shaders)
    {
        shader->ParseShader(shader->GetScript());
        shader->PostParse();
    }
}

Velto::Material* MaterialFor(PPtr<Velto::Material>& slot, const char* shaderName)
{
    if (Velto::Material* material = slot.Get())
        return material;
    Shader* shader = GetBuiltinResourceManager().GetResource<Shader>(shaderName);
    if (!shader)
        return nullptr;
    // The GUI shaders cut with the clip texture: it must exist, with its
    // coordinate generation, before their first draw.
    GUI::InitializeGUIClipTexture();
    Velto::Material* material = Velto::Material::CreateMaterial(*shader, kHiddenObject);
    slot = material;
    return material;
}

float Round(float v)
{
    return std::floor(v + 0.5f);
}

Rectf ShrinkBy(const Rectf& r, const RectOffset& o)
{
    return Rectf(r.x + float(o.left), r.y + float(o.top), r.width - float(o.left + o.right),
                 r.height - float(o.top + o.bottom));
}

ColorRGBAf HalvedWhenDisabled(ColorRGBAf color)
{
    if (!GUI::GetEnabled())
        color.a *= 0.5f;
    return color;
}

// The smaller ratio, at most 1. A side of 0 sets no limit.
float FitScale(float availableX, float sizeX, float availableY, float sizeY)
{
    float scale = 1.0f;
    if (sizeX > 0.0f)
        scale = std::min(scale, availableX / sizeX);
    if (sizeY > 0.0f)
        scale = std::min(scale, availableY / sizeY);
    return scale;
}

// Saves the clip rectangle and cuts it to the content rectangle (the
// rectangle is first cut, then moved by the offsets, as the text field's
// scrolling expects); restores it when it goes.
class ContentClip
{
public:
    ContentClip(const GUIStyle& style, Rectf& c) : m_Active(style.m_Clipping != 0)
    {
        if (!m_Active)
            return;
        m_Saved = GUI::GetClipRect();
        RectIntersection(c, m_Saved);
        c.x += style.m_ContentOffset.x + style.m_ClipOffset.x;
        c.y += style.m_ContentOffset.y + style.m_ClipOffset.y;
        GUI::SetClipRect(c);
    }
    ~ContentClip()
    {
        if (m_Active)
            GUI::SetClipRect(m_Saved);
    }
    ContentClip(const ContentClip&) = delete;
    ContentClip& operator=(const ContentClip&) = delete;

private:
    bool m_Active;
    Rectf m_Saved;
};

void DrawWhiteQuad(const Rectf& r, const ColorRGBAf& color)
{
    GUIStyle::DrawTexture(r, GetBuiltinWhiteTexture(), 0, 0, 0, 0, color, GUI::GetBlendMaterial());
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

// ---- Drawing

void GUIStyle::DrawTexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                           const ColorRGBAf& color, Velto::Material* material)
{
    ColorRGBA32 packed(color);
    DrawGUITexture(screenRect, texture, left, right, top, bottom, packed, material);
}

void GUIStyle::Draw(const Rectf& position, const UTF16String& text, Texture* image, bool isHover, bool isActive,
                    bool on, bool hasKeyboardFocus) const
{
    // Snapped by its edges, so neighbouring controls share their border pixel.
    const Rectf fixed = GetFixedRect(position);
    const float left = Round(fixed.x);
    const float top = Round(fixed.y);
    const float right = Round(fixed.x + fixed.width);
    const float bottom = Round(fixed.y + fixed.height);
    const Rectf r(left, top, right - left, bottom - top);
    const GUIStyleStateData& state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(r, state);
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawBackground(const Rectf& position, const GUIStyleStateData& state) const
{
    Texture2D* background = state.background.Get();
    if (!background)
        return;
    const ColorRGBAf color = HalvedWhenDisabled(GUI::GetColor() * GUI::GetBackgroundColor());
    const Rectf r(position.x - float(m_Overflow.left), position.y - float(m_Overflow.top),
                  position.width + float(m_Overflow.left + m_Overflow.right),
                  position.height + float(m_Overflow.top + m_Overflow.bottom));
    DrawTexture(r, background, m_Border.left, m_Border.right, m_Border.top, m_Border.bottom, color,
                GUI::GetBlendMaterial());
}

void GUIStyle::DrawContent(const Rectf& position, const UTF16String& text, Texture* image,
                           const GUIStyleStateData& state) const
{
    const Rectf c = ShrinkBy(position, m_Padding);

    TextMeshGenerator2* generator = nullptr;
    float tw = 0.0f;
    float th = 0.0f;
    if (m_ImagePosition != kImageOnly && text.GetLength() > 0)
    {
        generator = GetGenerator(position, text, image);
        if (generator)
        {
            tw = generator->GetRect().width;
            th = generator->GetRect().height;
        }
    }
    float iw = 0.0f;
    float ih = 0.0f;
    if (image && m_ImagePosition != kTextOnly)
    {
        iw = float(image->GetDataWidth());
        ih = float(image->GetDataHeight());
    }

    float bw = 0.0f;
    float bh = 0.0f;
    if (m_ImagePosition >= kImageLeft && m_ImagePosition <= kImageOnly && iw > 0.0f)
    {
        float scale = 0.0f;
        if (m_ImagePosition == kImageLeft)
            scale = std::max(FitScale(c.width - tw, iw, c.height, ih), 0.0f);
        else if (m_ImagePosition == kImageAbove)
            scale = std::max(FitScale(c.width, iw, c.height - th, ih), 0.0f);
        else
            scale = FitScale(c.width, iw, c.height, ih);
        iw = Round(scale * iw);
        ih = Round(scale * ih);
    }
    switch (m_ImagePosition)
    {
    case kImageLeft:
        bw = iw + tw;
        bh = std::max(ih, th);
        break;
    case kImageAbove:
        bw = std::max(iw, tw);
        bh = ih + th;
        break;
    case kImageOnly:
        bw = iw;
        bh = ih;
        break;
    case kTextOnly:
        bw = tw;
        bh = th;
        break;
    default: break;
    }

    float fx = 0.0f;
    float fy = 0.0f;
    if (m_Alignment >= 1 && m_Alignment <= 8)
    {
        const int column = m_Alignment % 3;
        const int row = m_Alignment / 3;
        fx = float(column) * 0.5f;
        fy = float(row) * 0.5f;
    }
    const float bx = Round((c.width - bw) * fx + c.x + m_ContentOffset.x);
    const float by = Round((c.height - bh) * fy + c.y + m_ContentOffset.y);

    const ColorRGBAf contentTint = GUI::GetColor() * GUI::GetContentColor();
    const ColorRGBAf textColor = HalvedWhenDisabled(contentTint * state.textColor);
    const ColorRGBAf imageColor = HalvedWhenDisabled(contentTint);

    Rectf imageRect(0.0f, 0.0f, 0.0f, 0.0f);
    Rectf textRect(0.0f, 0.0f, 0.0f, 0.0f);
    switch (m_ImagePosition)
    {
    case kImageLeft:
        if (iw > 0.0f)
            imageRect = Rectf(bx, by + (bh - ih) / 2.0f, iw, ih);
        if (tw > 0.0f)
        {
            // One pixel between the image and the text.
            const float tx = iw > 0.0f ? bx + iw + 1.0f : bx;
            textRect = Rectf(tx, by + (bh - th) / 2.0f, tw, th);
        }
        break;
    case kImageAbove:
    case kImageOnly:
        if (iw > 0.0f)
            imageRect = Rectf(Round(bx + (bw - iw) / 2.0f), by, iw, ih);
        if (m_ImagePosition == kImageAbove && tw > 0.0f)
            textRect = Rectf(Round(bx + (bw - tw) / 2.0f), by + ih, tw, th);
        break;
    case kTextOnly:
        if (tw > 0.0f)
            textRect = Rectf(bx, by, tw, th);
        break;
    default: break;
    }

    // Content that fits is never clipped: most controls skip the clip change.
    const bool clip = m_Clipping != 0 && (bw > c.width || bh > c.height);
    Rectf saved;
    if (clip)
    {
        saved = GUI::GetClipRect();
        Rectf cut(c.x + m_ContentOffset.x + m_ClipOffset.x, c.y + m_ContentOffset.y + m_ClipOffset.y, c.width,
                  c.height);
        RectIntersection(cut, saved);
        GUI::SetClipRect(cut);
    }
    if (textRect.width != 0.0f && generator)
        RenderText(textRect, *generator, textColor);
    if (imageRect.width != 0.0f)
        DrawTexture(imageRect, image, 0, 0, 0, 0, imageColor, GUI::GetBlendMaterial());
    if (clip)
        GUI::SetClipRect(saved);
}

TextMeshGenerator2* GUIStyle::GetGenerator(const Rectf& position, const UTF16String& text, Texture* image) const
{
    Font* font = GetFont();
    if (!font)
        return nullptr;
    if (!m_WordWrap)
        return TextMeshGenerator2::Get(text, font, m_Alignment, 0.0f, kTabSize, m_FontSize, m_FontStyle);
    if (m_ImagePosition == kImageOnly)
        return nullptr;
    const Rectf c = ShrinkBy(position, m_Padding);
    float w = c.width;
    if (m_ImagePosition == kImageLeft && image)
    {
        const float iw = float(image->GetDataWidth());
        const float ih = float(image->GetDataHeight());
        if (iw > 0.0f)
        {
            const float scale = std::max(FitScale(w, iw, c.height, ih), 0.0f);
            w -= Round(scale * iw);
        }
    }
    // Size and style belong to the style's own font; the default font is
    // laid out as it is.
    const bool ownFont = m_Font.Get() != nullptr;
    return TextMeshGenerator2::Get(text, font, m_Alignment, w, kTabSize, ownFont ? m_FontSize : 0,
                                   ownFont ? m_FontStyle : 0);
}

void GUIStyle::RenderText(const Rectf& position, TextMeshGenerator2& generator, const ColorRGBAf& color)
{
    Velto::Material* material = GUI::GetTextMaterial();
    Font* font = generator.GetFont();
    if (!material || !font)
        return;
    static const PersistentPropertyName kColorName("_Color");
    const FastPropertyName kColor = kColorName.Get();
    static const PersistentPropertyName kMainTexName("_MainTex");
    const FastPropertyName kMainTex = kMainTexName.Get();
    Texture* texture = font->m_Texture.Get();
    if (!texture)
        if (Velto::Material* fontMaterial = font->m_DefaultMaterial.Get())
            texture = fontMaterial->GetTexture(kMainTex);
    material->SetColor(kColor, color);
    material->SetTexture(kMainTex, texture);

    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView(device.GetViewMatrix());
    const Matrix4x4f savedWorld(device.GetWorldMatrix());
    const Vector2f offset = generator.GetTextOffset(position);
    // Grid fonts lay out in cells: the scale brings them back to pixels.
    const float g = font->GetGridCellScale();
    const float inverse = g != 0.0f ? 1.0f / g : 1.0f;
    Matrix4x4f translation;
    translation.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    Matrix4x4f scale;
    scale.SetScale(Vector3f(inverse, inverse, 1.0f));
    const Matrix4x4f view = translation * scale;
    device.SetViewMatrix(view.GetPtr());
    const int passCount = material->GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
        if (const ChannelAssigns* channels = material->SetPass(pass))
            generator.Render(*channels);
    device.SetViewMatrix(savedView.GetPtr());
    device.SetWorldMatrix(savedWorld.GetPtr());
}

void GUIStyle::DrawWithTextSelection(const Rectf& position, const UTF16String& text, Texture* image, bool isHover,
                                     bool isActive, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                                     int firstSelectedCharacter, int lastSelectedCharacter,
                                     const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const
{
    // Each value snapped on its own: a text field keeps its width as it moves.
    const Rectf fixed = GetFixedRect(position);
    const Rectf r(Round(fixed.x), Round(fixed.y), Round(fixed.width), Round(fixed.height));
    const GUIStyleStateData& state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(r, state);
    if (hasKeyboardFocus)
    {
        if (drawSelectionAsComposition)
        {
            DrawTextComposition(r, text, image, firstSelectedCharacter, lastSelectedCharacter, state);
            DrawTextSelection(r, text, image, lastSelectedCharacter, lastSelectedCharacter, cursorColor,
                              selectionColor);
        }
        else
        {
            DrawTextSelection(r, text, image, firstSelectedCharacter, lastSelectedCharacter, cursorColor,
                              selectionColor);
        }
    }
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawTextSelection(const Rectf& position, const UTF16String& text, Texture* image, int first, int last,
                                 const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const
{
    if (!GUI::GetEnabled())
        return;
    const float lineHeight = GetLineHeight();
    Rectf c = ShrinkBy(position, m_Padding);
    const ContentClip clip(*this, c);
    auto at = [&](int index) { return GetCursorPixelPosition(position, text, image, index) - m_ClipOffset; };

    if (first == last)
    {
        const Vector2f p = at(first);
        float x = p.x;
        // A cursor after the last character on the right edge would fall
        // outside the control.
        if (first == text.GetLength() && x >= position.x + position.width)
            x -= 1.0f;
        DrawWhiteQuad(Rectf(x, p.y, 1.0f, lineHeight), GUI::GetColor() * cursorColor);
        return;
    }
    const ColorRGBAf color = GUI::GetColor() * selectionColor;
    const Vector2f p = at(std::min(first, last));
    const Vector2f q = at(std::max(first, last));
    if (p.y == q.y)
    {
        DrawWhiteQuad(Rectf(p.x, p.y, q.x - p.x + 1.0f, lineHeight), color);
        return;
    }
    DrawWhiteQuad(Rectf(p.x, p.y, c.x + c.width - p.x, lineHeight), color);
    DrawWhiteQuad(Rectf(c.x, p.y + lineHeight, c.width, q.y - p.y - lineHeight), color);
    if (q.x != c.x)
        DrawWhiteQuad(Rectf(c.x, q.y, q.x - c.x + 1.0f, lineHeight), color);
}

void GUIStyle::DrawTextComposition(const Rectf& position, const UTF16String& text, Texture* image, int first, int last,
                                   const GUIStyleStateData& state) const
{
    if (!GUI::GetEnabled())
        return;
    const ColorRGBAf color = GUI::GetColor() * GUI::GetContentColor() * state.textColor;
    const float lineHeight = GetLineHeight();
    const float thickness = std::max(1.0f, lineHeight * 0.03f);
    Rectf c = ShrinkBy(position, m_Padding);
    const ContentClip clip(*this, c);
    const Vector2f p = GetCursorPixelPosition(position, text, image, std::min(first, last)) - m_ClipOffset;
    const Vector2f q = GetCursorPixelPosition(position, text, image, std::max(first, last)) - m_ClipOffset;
    float x = p.x;
    float y = p.y;
    while (y < q.y - 0.01f)
    {
        DrawWhiteQuad(Rectf(x, y + lineHeight * 0.95f - thickness, c.x + c.width - x + 1.0f, thickness), color);
        y += std::ceil(lineHeight);
        x = c.x;
    }
    DrawWhiteQuad(Rectf(x, y + lineHeight * 0.95f - thickness, q.x - x + 1.0f, thickness), color);
}

void GUIStyle::DrawCursor(const Rectf& position, const UTF16String& text, Texture* image, int index,
                          const ColorRGBAf& cursorColor) const
{
    if (!GUI::GetEnabled())
        return;
    const Vector2f p = GetCursorPixelPosition(position, text, image, index);
    DrawWhiteQuad(Rectf(p.x - m_ClipOffset.x, p.y - m_ClipOffset.y, 1.0f, GetLineHeight()),
                  GUI::GetColor() * cursorColor);
}

// ---- Measuring

Vector2f GUIStyle::CalcSize(const UTF16String& text, Texture* image) const
{
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    float tw = 0.0f;
    float th = 0.0f;
    if (text.GetLength() > 0 && m_ImagePosition != kImageOnly)
        if (TextMeshGenerator2* generator = GetGenerator(Rectf(0.0f, 0.0f, 0.0f, 0.0f), text, image))
        {
            tw = generator->GetRect().width;
            th = generator->GetRect().height;
        }
    float iw = 0.0f;
    float ih = 0.0f;
    if (image && m_ImagePosition != kTextOnly)
    {
        iw = float(image->GetDataWidth());
        ih = float(image->GetDataHeight());
    }
    Vector2f size(0.0f, 0.0f);
    switch (m_ImagePosition)
    {
    case kImageLeft: size = Vector2f(tw + iw, std::max(th, ih)); break;
    case kImageAbove: size = Vector2f(std::max(tw, iw), th + ih); break;
    case kImageOnly: size = Vector2f(iw, ih); break;
    case kTextOnly: size = Vector2f(tw, th); break;
    default: break;
    }
    // An empty control is still one line high.
    if (text.GetLength() == 0 && !image && m_ImagePosition != kImageOnly)
        size.y = GetLineHeight();
    size.x = m_FixedWidth != 0.0f ? m_FixedWidth : size.x + float(m_Padding.left + m_Padding.right);
    size.y = m_FixedHeight != 0.0f ? m_FixedHeight : size.y + float(m_Padding.top + m_Padding.bottom);
    return size;
}

float GUIStyle::CalcHeight(const UTF16String& text, Texture* image, float width) const
{
    if (m_FixedHeight != 0.0f)
        return m_FixedHeight;
    float th = 0.0f;
    if (TextMeshGenerator2* generator = GetGenerator(Rectf(0.0f, 0.0f, width, 1000.0f), text, image))
        th = generator->GetRect().height;
    const float ih = image ? float(image->GetDataHeight()) : 0.0f;
    float height = 0.0f;
    switch (m_ImagePosition)
    {
    case kImageLeft: height = std::max(th, ih); break;
    case kImageAbove: height = th + ih; break;
    case kImageOnly: height = ih; break;
    case kTextOnly: height = th; break;
    default: break;
    }
    return height + float(m_Padding.top + m_Padding.bottom);
}

void GUIStyle::CalcMinMaxWidth(const UTF16String& text, Texture* image, float* minWidth, float* maxWidth) const
{
    float minimum = m_FixedWidth;
    float maximum = m_FixedWidth;
    if (m_FixedWidth == 0.0f)
    {
        float w = 0.0f;
        if (Font* font = GetFont())
        {
            const bool ownFont = m_Font.Get() != nullptr;
            if (TextMeshGenerator2* generator = TextMeshGenerator2::Get(
                    text, font, m_Alignment, 0.0f, kTabSize, ownFont ? m_FontSize : 0, ownFont ? m_FontStyle : 0))
                w = generator->GetRect().width;
        }
        maximum = w;
        // A wrapping text can be squeezed, but not below a short word.
        minimum = m_WordWrap ? std::min(w, 32.0f) : w;
        if (image)
        {
            const float iw = float(image->GetDataWidth());
            if (m_ImagePosition == kImageAbove)
            {
                minimum = std::max(minimum, iw);
                maximum = std::max(maximum, iw);
            }
            else if (m_ImagePosition == kImageOnly)
            {
                minimum = iw;
                maximum = iw;
            }
            else if (m_ImagePosition == kImageLeft)
            {
                minimum += iw;
                maximum += iw;
            }
        }
        const float padding = float(m_Padding.left + m_Padding.right);
        minimum += padding;
        maximum += padding;
    }
    if (minWidth)
        *minWidth = minimum;
    if (maxWidth)
        *maxWidth = maximum;
}

float GUIStyle::GetLineHeight() const
{
    Font* font = GetFont();
    return font ? font->GetLineSpacing(m_FontSize) : 0.0f;
}

Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& position, const UTF16String& text, Texture* image,
                                          int index) const
{
    TextMeshGenerator2* generator = GetGenerator(position, text, image);
    if (!generator)
        return Vector2f(0.0f, 0.0f);
    return generator->GetCursorPosition(ShrinkBy(position, m_Padding), index) + m_ContentOffset + m_ClipOffset;
}

int GUIStyle::GetCursorStringIndex(const Rectf& position, const UTF16String& text, Texture* image,
                                   const Vector2f& point) const
{
    TextMeshGenerator2* generator = GetGenerator(position, text, image);
    if (!generator)
        return 0;
    return generator->GetCursorIndex(ShrinkBy(position, m_Padding), point - (m_ContentOffset + m_ClipOffset));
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
    // The clip texture and the materials live for the whole run.
    GUIGlobals& globals = Globals();
    const GUIGlobals kept = globals;
    globals = GUIGlobals();
    globals.clipTexture = kept.clipTexture;
    globals.blitMaterial = kept.blitMaterial;
    globals.blendMaterial = kept.blendMaterial;
    globals.textMaterial = kept.textMaterial;
}

void InitializeGUIClipTexture()
{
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
        texture->SetObjectFlags(kHiddenObject);
        texture->SetFilterMode(kTexFilterNearest);
        texture->SetWrapMode(kTexWrapClamp);
        globals.clipTexture = texture;
        gResourcesDevice = IsGfxDevice() ? GetGfxDevice().GetCreationNumber() : 0;
        AddGfxDeviceMadeCurrentCallback(&FollowLaterDevice);
    }
    Prismal::PropertySheet* sheet = Prismal::GetGlobalPropertySheet();
    if (!sheet)
        return;
    const FastPropertyName kClipTexture = ClipTextureName();
    static const PersistentPropertyName kClipMatrixName("_GUIClipTextureMatrix");
    const FastPropertyName kClipMatrix = kClipMatrixName.Get();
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

Velto::Material* GetBlitMaterial()
{
    return MaterialFor(Globals().blitMaterial, "Internal-GUITextureBlit.shader");
}
Velto::Material* GetBlendMaterial()
{
    return MaterialFor(Globals().blendMaterial, "Internal-GUITextureClip.shader");
}
Velto::Material* GetTextMaterial()
{
    return MaterialFor(Globals().textMaterial, "Internal-GUITextureClipText.shader");
}
} // namespace GUI
