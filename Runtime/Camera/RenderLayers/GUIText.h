#pragma once
// GUIText: the screen-space text element. Its transform's position is the
// anchor point in viewport coordinates (0..1 across the camera's pixel rect,
// y upward) and the pixel offset moves it by whole pixels. Pixel correct, the
// text is drawn at the font's own pixel size and snapped to pixels; otherwise
// it scales with the transform, 0.05 of the viewport per layout unit at
// scale 1 (a pixel font's layout is scaled by 0.1 first).
//
// It lays out with the meshes' TextMeshBuilder, so although it is one of the
// rendering's GUI elements this file is compiled into the meshes library and
// declared by the meshes' registration. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <string>
#include <utility>

class Font;
class TextMeshBuilder;
namespace Velto
{
class Material;
}

class GUIText : public GUIElement
{
    VELTO_DECLARE_CLASS(GUIText, GUIElement)
    VELTO_DECLARE_TRANSFER(GUIText)
public:
    // UTF-16 units laid out and drawn: 4 vertices each stay within 65000
    // vertices and the 16-bit indices of one chunk.
    static constexpr int kMaxTextUnits = 16250;

    GUIText(BaseAllocator* allocator, int32_t mode);

    // Anchor, alignment, pixel offset, line spacing 1, tab size 4, pixel correct.
    void ResetToDefaults() override;

    // Nothing for an empty text or without font and material.
    void Draw(const Rectf& cameraPixelRect) override;
    // In pixels of the render manager's window; the zero rect for an empty
    // text or without font and material.
    Rectf GetScreenRect(const Rectf& cameraPixelRect) override;

    // Both set or both null: the element's font (else the default font) and
    // material (else that font's default material).
    std::pair<Font*, Velto::Material*> GetFontAndMaterial();
    // The element's font, else the default font.
    Font* GetFont();
    void SetupTextMeshBuilder(TextMeshBuilder& builder, Font& font);

    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text) { m_Text = text; }
    int16_t GetAnchor() const { return m_Anchor; }
    void SetAnchor(int16_t anchor) { m_Anchor = anchor; }
    int16_t GetAlignment() const { return m_Alignment; }
    void SetAlignment(int16_t alignment) { m_Alignment = alignment; }
    const Vector2f& GetPixelOffset() const { return m_PixelOffset; }
    void SetPixelOffset(const Vector2f& offset) { m_PixelOffset = offset; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size) { m_TabSize = size; }
    PPtr<Font> GetFontReference() const { return m_Font; }
    void SetFont(PPtr<Font> font) { m_Font = font; }
    PPtr<Velto::Material> GetMaterialReference() const { return m_Material; }
    void SetMaterial(PPtr<Velto::Material> material) { m_Material = material; }
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size) { m_FontSize = size; }
    int32_t GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int32_t style) { m_FontStyle = style; }
    bool GetPixelCorrect() const { return m_PixelCorrect; }
    void SetPixelCorrect(bool pixelCorrect) { m_PixelCorrect = pixelCorrect; }

    // The process-wide built-in "Arial.ttf", fetched on first need (and
    // again after a failed fetch).
    static Font* GetDefaultFont();
    static void CleanupClass();

private:
    std::string m_Text;
    int16_t m_Anchor = 0;
    int16_t m_Alignment = 0;
    Vector2f m_PixelOffset{0.0f, 0.0f};
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    PPtr<Font> m_Font;
    PPtr<Velto::Material> m_Material;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    bool m_PixelCorrect = true;

    // The over-long text error is logged once per element.
    bool m_LoggedTruncation = false;
};
