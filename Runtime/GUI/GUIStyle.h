#pragma once
// The native style record behind every managed GUI style, and the native GUI
// globals the managed GUI class sets (tint colours, enabled flag, fonts).
// Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <cstdint>

class Font;
class Texture;
class Texture2D;
class TextMeshGenerator2;
class UTF16String;

namespace Velto
{
class Material;
}

struct GUIStyleStateData
{
    PPtr<Texture2D> background;
    ColorRGBAf textColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);

    // A state counts only when its texture resolves.
    bool HasBackground() const;
};

struct RectOffset
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

class GUIStyle
{
public:
    // Image placements.
    static constexpr int kImageLeft = 0;
    static constexpr int kImageAbove = 1;
    static constexpr int kImageOnly = 2;
    static constexpr int kTextOnly = 3;

    GUIStyleStateData m_Normal;
    GUIStyleStateData m_Hover;
    GUIStyleStateData m_Active;
    GUIStyleStateData m_Focused;
    GUIStyleStateData m_OnNormal;
    GUIStyleStateData m_OnHover;
    GUIStyleStateData m_OnActive;
    GUIStyleStateData m_OnFocused;
    RectOffset m_Border;
    // Read only by the managed layout.
    RectOffset m_Margin;
    RectOffset m_Padding;
    RectOffset m_Overflow;
    PPtr<Font> m_Font;
    // 0..8: row = alignment / 3, column = alignment mod 3.
    int32_t m_Alignment = 0;
    bool m_WordWrap = false;
    // 0 overflow; anything else clips content that does not fit.
    int32_t m_Clipping = 0;
    int32_t m_ImagePosition = kImageLeft;
    Vector2f m_ContentOffset = Vector2f(0.0f, 0.0f);
    Vector2f m_ClipOffset = Vector2f(0.0f, 0.0f);
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;

    // The style's font, else the default font, else the built-in "Arial.ttf"
    // (looked up and remembered); none, logged, when even that is missing.
    Font* GetFont() const;
    // A font: the default from now on. None: the built-in resource font.
    static void SetDefaultFont(Font* font);
    static Font* GetDefaultFont();
    // r with its width and height replaced where a fixed size is set.
    Rectf GetFixedRect(const Rectf& r) const;
    // The state drawn for these flags (the GUI's enabled flag counts too).
    const GUIStyleStateData& GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const;

    // Drawing. Rectangles are in GUI pixels (y down); text and image may be
    // empty / null.
    // Background and content of a control, its rectangle snapped by its edges.
    void Draw(const Rectf& position, const UTF16String& text, Texture* image, bool isHover, bool isActive, bool on,
              bool hasKeyboardFocus) const;
    // Like Draw (each of x, y, width and height snapped on its own), with the
    // selection, or the composition underline and cursor, between the
    // background and the content while the control has keyboard focus.
    void DrawWithTextSelection(const Rectf& position, const UTF16String& text, Texture* image, bool isHover,
                               bool isActive, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                               int firstSelectedCharacter, int lastSelectedCharacter, const ColorRGBAf& cursorColor,
                               const ColorRGBAf& selectionColor) const;
    // A one-pixel cursor before the string index (nothing while disabled).
    void DrawCursor(const Rectf& position, const UTF16String& text, Texture* image, int index,
                    const ColorRGBAf& cursorColor) const;
    // The state's nine-slice background grown by the overflow.
    void DrawBackground(const Rectf& position, const GUIStyleStateData& state) const;
    // Text and image, padded, fitted, aligned and clipped when they do not fit.
    void DrawContent(const Rectf& position, const UTF16String& text, Texture* image,
                     const GUIStyleStateData& state) const;
    // The selection quads (or the cursor when first equals last).
    void DrawTextSelection(const Rectf& position, const UTF16String& text, Texture* image, int first, int last,
                           const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const;
    // The underline of text being composed, in the state's text colour.
    void DrawTextComposition(const Rectf& position, const UTF16String& text, Texture* image, int first, int last,
                             const GUIStyleStateData& state) const;
    // The cached text mesh for this style's layout of the text in position;
    // null without a font or (word wrap) for an image-only style.
    TextMeshGenerator2* GetGenerator(const Rectf& position, const UTF16String& text, Texture* image) const;
    // Draws a texture (nine-slice with the borders) on the GUI texture path.
    static void DrawTexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                            const ColorRGBAf& color, Velto::Material* material);
    // Draws a text mesh at its offset in position with the text material.
    static void RenderText(const Rectf& position, TextMeshGenerator2& generator, const ColorRGBAf& color);

    // Measuring.
    Vector2f CalcSize(const UTF16String& text, Texture* image) const;
    float CalcHeight(const UTF16String& text, Texture* image, float width) const;
    void CalcMinMaxWidth(const UTF16String& text, Texture* image, float* minWidth, float* maxWidth) const;
    // The font's line spacing for the style's font size (0 without a font).
    float GetLineHeight() const;
    // Pixel position of a string index; (0, 0) without a text mesh.
    Vector2f GetCursorPixelPosition(const Rectf& position, const UTF16String& text, Texture* image, int index) const;
    // String index at a pixel position; 0 without a text mesh.
    int GetCursorStringIndex(const Rectf& position, const UTF16String& text, Texture* image,
                             const Vector2f& point) const;
};

namespace GUI
{
void SetColor(const ColorRGBAf& color);
const ColorRGBAf& GetColor();
void SetBackgroundColor(const ColorRGBAf& color);
const ColorRGBAf& GetBackgroundColor();
void SetContentColor(const ColorRGBAf& color);
const ColorRGBAf& GetContentColor();
void SetEnabled(bool enabled);
bool GetEnabled();
// Back to the initial values: white tints, enabled, no default or built-in
// font (tests, player clean-up).
void ResetGlobals();
// Makes the 16 x 16 alpha texture the GUI shaders cut clip edges with (0 on
// its outer ring, 255 inside), once, and sets it as the global
// "_GUIClipTexture" with eye-linear coordinates through the matrix
// "_GUIClipTextureMatrix". Needs a device and the global properties.
void InitializeGUIClipTexture();
Texture2D* GetGUIClipTexture();
// The GUI's materials, made on first use (hidden, hide flags 13) from the
// built-in "Internal-GUITextureBlit.shader", "Internal-GUITextureClip.shader"
// and "Internal-GUITextureClipText.shader"; each initialises the clip
// texture when made. Null when the shader is missing.
Velto::Material* GetBlitMaterial();
Velto::Material* GetBlendMaterial();
Velto::Material* GetTextMaterial();
} // namespace GUI
