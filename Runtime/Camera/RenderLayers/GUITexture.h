#pragma once
// GUITexture: the screen-space image element. Its transform places a
// rectangle in viewport coordinates (0..1 across the camera's pixel rect, y
// upward; the scale gives the size as a fraction of that rect), the pixel
// inset adjusts it by pixels, the colour tints it (as vertex colour; the GUI
// texture shader doubles it, so the 0.5 grey default leaves the image as it
// is) and the four borders cut it as a nine-slice whose corners keep their
// pixel size. It keeps a property sheet of its own, rebuilt when the
// texture's data size or the mip limit it was built for changes.
//
// The same file provides DrawGUITexture, the immediate texture drawing that
// the immediate-mode GUI and scripts use. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <memory>

class Shader;
class Texture;
namespace Prismal
{
class PropertySheet;
}
namespace Velto
{
class Material;
}

class GUITexture : public GUIElement
{
    VELTO_DECLARE_CLASS(GUITexture, GUIElement)
    VELTO_DECLARE_TRANSFER(GUITexture)
public:
    GUITexture(BaseAllocator* allocator, int32_t mode);
    ~GUITexture() override;

    // Colour (0.5, 0.5, 0.5, 0.5), no borders, no inset.
    void ResetToDefaults() override;
    // The behaviour's step, then the sheet.
    void AfterLoad(int32_t mode) override;

    // Nothing without texture. Otherwise the sheet is brought up to date with
    // the texture, and the element drawn in the pixel space of the camera's
    // rect (identity view), leaving the device's matrices as it found them.
    void Draw(const Rectf& cameraPixelRect) override;
    // (position - scale / 2) x rect size + inset, in pixels from the rect's origin.
    Rectf GetScreenRect(const Rectf& cameraPixelRect) override;

    // The GUI texture shader's defaults with the texture as "_MainTex"; an
    // image whose sides are not powers of two is drawn from its padded copy,
    // at its exact pixel size.
    void BuildPropertySheet();

    Texture* GetTexture() const;
    void SetTexture(PPtr<Texture> texture) { m_Texture = texture; }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    const Rectf& GetPixelInset() const { return m_PixelInset; }
    void SetPixelInset(const Rectf& inset) { m_PixelInset = inset; }
    int32_t GetLeftBorder() const { return m_LeftBorder; }
    int32_t GetRightBorder() const { return m_RightBorder; }
    int32_t GetTopBorder() const { return m_TopBorder; }
    int32_t GetBottomBorder() const { return m_BottomBorder; }
    void SetBorders(int32_t left, int32_t right, int32_t top, int32_t bottom);

    // Null until first built.
    const Prismal::PropertySheet* GetPropertySheet() const { return m_Sheet.get(); }

    static void CleanupClass();

private:
    // The rect (pixels, y upward) drawn with the element's sheet.
    void DrawRect(const Rectf& rect, Texture& texture);

    PPtr<Texture> m_Texture;
    ColorRGBAf m_Color{0.5f, 0.5f, 0.5f, 0.5f};
    Rectf m_PixelInset{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_LeftBorder = 0;
    int32_t m_RightBorder = 0;
    int32_t m_TopBorder = 0;
    int32_t m_BottomBorder = 0;

    std::unique_ptr<Prismal::PropertySheet> m_Sheet;
    // The texture's data size and the mip limit the sheet was built for.
    int32_t m_SheetDataWidth = 0;
    int32_t m_SheetDataHeight = 0;
    int32_t m_SheetTextureLimit = 0;
};

// The shared GUI texture material, made on first need from the built-in
// "Internal-GUITexture.shader", and the shader it draws with (the default
// shader when it has none).
Velto::Material& GetGUITextureMaterial();
Shader& GetGUITextureShader();

// Draws `texture` into `screenRect` in the projection and view the caller has
// set, whose y axis is taken to run downward (the immediate-mode GUI's pixel
// space), with the material's passes (null: the GUI texture material).
// `sourceRect` is the part of the texture in UV space. With all borders 0 one
// quad is drawn, else a nine-slice whose border cells keep their pixel size.
// Where the device takes vertex colours with red and blue exchanged, the
// colour is exchanged, and written back so. A null texture is an error.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int left, int right, int top,
                    int bottom, ColorRGBA32& color, Velto::Material* material);
// The whole texture.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                    ColorRGBA32& color, Velto::Material* material);
// The whole texture, one quad.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32& color, Velto::Material* material);
