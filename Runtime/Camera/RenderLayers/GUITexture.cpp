/*
 * Draws textures as screen-space quads or nine-slices, along two routes. The component's Draw
 * keeps a property sheet per element, rebuilds it when the texture's size or mip limit changes,
 * and runs the shared shader's passes with it. The DrawGUITexture functions write the texture into
 * the sheet of the material they draw with instead. Both routes fill a chunk of the dynamic vertex
 * buffer, release it, then draw it once for each pass that can be set, and both use
 * PlaceMainTexture to fit "_MainTex" to the image. The shared material and shader are made on
 * first use and let go by CleanupClass.
 */
#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/subshader.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(GUITexture, nullptr, nullptr, &GUITexture::CleanupClass)
VELTO_IMPLEMENT_TRANSFER(GUITexture)

namespace
{
// The flag the stored type tree carries on the texture and colour fields.
constexpr TransferMetaFlags kGUITextureFieldFlags = 0x800;

// Object flags of the shared material: made by the engine, not saved.
constexpr int32_t kGUITextureMaterialFlags = 13;

// Every GUI texture vertex: position (z 0), packed colour, first UV.
struct GUIVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
// The chunk is raw memory described only by the channel mask, so the struct must have no padding:
// 12 bytes of position, 4 of colour, 8 of UV.
static_assert(sizeof(GUIVertex) == 24 && offsetof(GUIVertex, color) == 12 && offsetof(GUIVertex, uv) == 16);
constexpr uint32_t kGUIVertexChannels =
    (1u << kVertexChannelVertex) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);
// Bits 0, 2 and 3: 1 + 4 + 8. A field added to GUIVertex needs its channel here too.
static_assert(kGUIVertexChannels == 0xd);

// Two triangles sharing the edge 1-2, in the same pattern as a nine-slice cell, with a row step of
// 2 instead of 4.
constexpr std::array<uint16_t, 6> kQuadIndices = {0, 2, 1, 1, 2, 3};
// Cell (row r, column c) of the 4 x 4 vertex grid, b = 4r + c: (b, b+4, b+1, b+1, b+4, b+5).
constexpr std::array<uint16_t, 54> MakeNineSliceIndices()
{
    std::array<uint16_t, 54> indices{};
    size_t i = 0;
    for (uint16_t row = 0; row < 3; ++row)
        for (uint16_t column = 0; column < 3; ++column)
        {
            // The centre cell (1, 1) has b = 5 and gives 5, 9, 6, 6, 9, 10. Nine cells of six
            // indices fill the 54 entries exactly.
            const auto b = uint16_t(4 * row + column);
            for (uint16_t index :
                 {b, uint16_t(b + 4), uint16_t(b + 1), uint16_t(b + 1), uint16_t(b + 4), uint16_t(b + 5)})
                indices[i++] = index;
        }
    return indices;
}
constexpr std::array<uint16_t, 54> kNineSliceIndices = MakeNineSliceIndices();

PPtr<Velto::Material> gMaterial;
PPtr<Shader> gShader;

FastPropertyName GUITextureMainTexName()
{
    static const PersistentPropertyName name("_MainTex");
    return name.Get();
}

bool IsPowerOfTwo(int32_t value)
{
    // 256 & 255 is 0, while 300 & 299 is not. Zero passes as well, so a texture without pixels
    // does not take the padded path in PlaceMainTexture.
    return (value & (value - 1)) == 0;
}

int32_t TextureLimitOf(const Texture& texture)
{
    // A texture without mipmaps has no smaller level to drop to, so the global limit does not
    // apply to it.
    return texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
}

// Each axis: the share of the device texture the data fills, at the limit's
// mip level; 1 when that level has no pixels.
float PaddedShare(int32_t dataSize, int32_t deviceSize, int32_t limit)
{
    // Both sizes are shifted before dividing because the halving rounds down: data 5 in a device
    // size of 8 fills 0.625 at limit 0, but 2 / 4 = 0.5 at limit 1.
    const int32_t device = deviceSize >> limit;
    return device > 0 ? float(dataSize >> limit) / float(device) : 1.0f;
}

// "_MainTex" placement: a two-dimensional image whose data sides are not both
// powers of two draws from its padded device copy, scaled to the part the
// image fills; any other texture gets the scale `otherScale`.
void PlaceMainTexture(Prismal::TextureProperty& property, Texture& texture, int32_t dataWidth, int32_t dataHeight,
                      const Vector2f& otherScale)
{
    // One odd side is enough. A 300 x 200 image in a 512 x 256 device texture, at limit 0 and UV
    // scale 1, gets the scale 0.5859 x 0.78125, so UVs of 0 to 1 still span just the image.
    if (texture.GetDimension() == kTexDim2D && (!IsPowerOfTwo(dataWidth) || !IsPowerOfTwo(dataHeight)))
    {
        const int32_t limit = TextureLimitOf(texture);
        const float sx = PaddedShare(dataWidth, texture.GetDeviceWidth(), limit) * texture.GetUVScale().x;
        const float sy = PaddedShare(dataHeight, texture.GetDeviceHeight(), limit) * texture.GetUVScale().y;
        // This replaces the texture the caller has put into the property, so callers run
        // SetTexture first and this function after it. They also check scaleOffsetValue, which is
        // written here without a test.
        property.texEnv->SetTextureInfo(texture.GetPaddedTextureID(), sx, sy);
        *property.scaleOffsetValue = Vector4f(sx, sy, 0.0f, 0.0f);
    }
    else
    {
        *property.scaleOffsetValue = Vector4f(otherScale.x, otherScale.y, 0.0f, 0.0f);
    }
}

// A border in UV units. A texture without pixels (a render texture not yet
// created) has no border to measure: 0 rather than the NaN of 0 / 0.
float BorderShare(int32_t border, int32_t size)
{
    // A border of 16 in a texture 64 wide is 0.25.
    return size != 0 ? float(border) / float(size) : 0.0f;
}

float SnapToPixel(float value)
{
    return std::floor(value + 0.5f);
}

// The 16 vertices and 54 indices of a nine-slice of `rect` into the chunk;
// rows run upward from the rect's bottom edge, or (topDown) from its larger
// y up to its smaller one. False when the chunk is refused.
bool FillNineSlice(DynamicVBO& vbo, const Rectf& rect, const Rectf& source, int32_t textureWidth, int32_t textureHeight,
                   int left, int right, int top, int bottom, ColorRGBA32 color, bool topDown)
{
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    if (!vbo.GetChunk(kGUIVertexChannels, 16, 54, DynamicVBO::kDrawIndexedTriangles, &vertexMemory, &indexMemory))
        return false;
    // The edges are snapped, not the width, so rects that share an edge meet without a gap. A rect
    // at 10.4 with width 20.3 runs from 10 to 31.
    const float x0 = SnapToPixel(rect.x);
    const float x1 = SnapToPixel(rect.x + rect.width);
    const float y0 = SnapToPixel(rect.y);
    const float y1 = SnapToPixel(rect.y + rect.height);
    // Borders keep their size in pixels and the middle takes the rest: from 100 to 200 with
    // borders of 16, the columns stand at 100, 116, 184 and 200.
    const float xs[4] = {x0, x0 + float(left), x1 - float(right), x1};
    // Border shares are measured against the whole texture, not the source rect. For a full source
    // and borders of 16 in 64 pixels the columns are 0, 0.25, 0.75 and 1.
    const float us[4] = {source.x, source.x + BorderShare(left, textureWidth),
                         source.x + source.width - BorderShare(right, textureWidth), source.x + source.width};
    // Row 0 lies on the bottom edge in both directions, so the V rows and the indices serve both.
    // For y from 0 to 100, top 10 and bottom 20, the rows are 0, 20, 90, 100 going upward and 100,
    // 80, 10, 0 with topDown.
    std::array<float, 4> ys;
    if (topDown)
        ys = {y1, y1 - float(bottom), y0 + float(top), y0};
    else
        ys = {y0, y0 + float(bottom), y1 - float(top), y1};
    const float vs[4] = {source.y, source.y + BorderShare(bottom, textureHeight),
                         source.y + source.height - BorderShare(top, textureHeight), source.y + source.height};
    auto* vertices = static_cast<GUIVertex*>(vertexMemory);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            GUIVertex& vertex = vertices[4 * row + column];
            vertex.position = Vector3f(xs[column], ys[size_t(row)], 0.0f);
            vertex.color = color;
            vertex.uv = Vector2f(us[column], vs[row]);
        }
    std::copy(kNineSliceIndices.begin(), kNineSliceIndices.end(), static_cast<uint16_t*>(indexMemory));
    vbo.ReleaseChunk(16, 54);
    return true;
}

// One quad of `rect` in a space whose y runs downward: the first two
// vertices on the larger y (the bottom edge), carrying the source's bottom.
bool FillQuad(DynamicVBO& vbo, const Rectf& rect, const Rectf& source, ColorRGBA32 color)
{
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    if (!vbo.GetChunk(kGUIVertexChannels, 4, 6, DynamicVBO::kDrawIndexedTriangles, &vertexMemory, &indexMemory))
        return false;
    // Snapped as in FillNineSlice, so a rect covers the same pixels whether or not it has borders.
    const float x0 = SnapToPixel(rect.x);
    const float x1 = SnapToPixel(rect.x + rect.width);
    const float y0 = SnapToPixel(rect.y);
    const float y1 = SnapToPixel(rect.y + rect.height);
    const float u0 = source.x;
    const float u1 = source.x + source.width;
    const float v0 = source.y;
    const float v1 = source.y + source.height;
    auto* vertices = static_cast<GUIVertex*>(vertexMemory);
    vertices[0] = GUIVertex{Vector3f(x0, y1, 0.0f), color, Vector2f(u0, v0)};
    vertices[1] = GUIVertex{Vector3f(x1, y1, 0.0f), color, Vector2f(u1, v0)};
    vertices[2] = GUIVertex{Vector3f(x0, y0, 0.0f), color, Vector2f(u0, v1)};
    vertices[3] = GUIVertex{Vector3f(x1, y0, 0.0f), color, Vector2f(u1, v1)};
    std::copy(kQuadIndices.begin(), kQuadIndices.end(), static_cast<uint16_t*>(indexMemory));
    vbo.ReleaseChunk(4, 6);
    return true;
}

void SwapRedAndBlue(ColorRGBA32& color)
{
    std::swap(color.r, color.b);
}
} // namespace

// ---- Shared material

Velto::Material& GetGUITextureMaterial()
{
    // The reference resolves to null before the first use, after CleanupClass, or once the
    // material is gone; each time a new material is made, so callers always get one and should not
    // keep the address for long.
    if (Velto::Material* material = gMaterial.Get())
        return *material;
    Shader* shader = GetBuiltinResourceManager().GetResource<Shader>("Internal-GUITexture.shader");
    Velto::Material* material =
        Velto::Material::CreateMaterial(shader ? *shader : *Shader::GetDefault(), kGUITextureMaterialFlags);
    gMaterial = material;
    // Taken from the material and not from the lookup above, so it is the shader the material
    // really resolves to, also when the built-in one was not found.
    gShader = material->GetShaderOrDefault();
    return *material;
}

Shader& GetGUITextureShader()
{
    // Called for its side effect: it fills gShader when the material has to be made.
    GetGUITextureMaterial();
    if (Shader* shader = gShader.Get())
        return *shader;
    return *Shader::GetDefault();
}

void GUITexture::CleanupClass()
{
    // Both are emptied together because gShader is only set along with a new material.
    gMaterial = PPtr<Velto::Material>();
    gShader = PPtr<Shader>();
}

// ---- Stored form

template <class TransferFunction>
void GUITexture::Transfer(TransferFunction& transfer)
{
    // The order of the calls is the stored layout. The property sheet and the sizes recorded for
    // it are not stored; they are worked out again after loading and in Draw.
    TRANSFER_WITH_FLAGS(m_Texture, kGUITextureFieldFlags);
    TRANSFER_WITH_FLAGS(m_Color, kGUITextureFieldFlags);
    TRANSFER(m_PixelInset);
    TRANSFER(m_LeftBorder);
    TRANSFER(m_RightBorder);
    TRANSFER(m_TopBorder);
    TRANSFER(m_BottomBorder);
}

GUITexture::GUITexture(BaseAllocator* allocator, int32_t mode)
    : GUIElement(allocator, mode), m_SheetTextureLimit(Texture::GetMasterTextureLimit())
{
}

// Defined here because destroying m_Sheet needs the complete property sheet type, which this file
// includes.
GUITexture::~GUITexture() = default;

void GUITexture::ResetToDefaults()
{
    GUIElement::ResetToDefaults();
    m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    SetBorders(0, 0, 0, 0);
}

void GUITexture::AfterLoad(int32_t mode)
{
    GUIElement::AfterLoad(mode);
    // Uses the sizes recorded so far, not the texture's own. Draw compares them with the texture
    // and rebuilds the sheet if they differ.
    BuildPropertySheet();
}

Texture* GUITexture::GetTexture() const
{
    return m_Texture.Get();
}

void GUITexture::SetBorders(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    // No new sheet is needed: the borders only enter the vertices, which are made afresh at every
    // draw.
    m_LeftBorder = left;
    m_RightBorder = right;
    m_TopBorder = top;
    m_BottomBorder = bottom;
}

// ---- Drawing

Rectf GUITexture::GetScreenRect(const Rectf& cameraPixelRect)
{
    Vector3f position(0.0f, 0.0f, 0.0f);
    // Zero, not one: without a transform the rect is the pixel inset alone, counted from the
    // camera rect's corner.
    Vector3f scale(0.0f, 0.0f, 0.0f);
    Velto::GameObject* gameObject = GetGameObject();
    if (Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr)
    {
        position = transform->GetPosition();
        scale = transform->GetLossyScale();
    }
    const Rectf& inset = m_PixelInset;
    // The scale gives a size in viewport fractions around the position, and the inset adds pixels.
    // With position 0.5, scale 0.25, a rect 800 wide and an inset of x -10 and width 20, x is 290
    // and right is 510: 200 + 20 pixels.
    const float x = (position.x - 0.5f * scale.x) * cameraPixelRect.width + inset.x;
    const float right = (position.x + 0.5f * scale.x) * cameraPixelRect.width + inset.x + inset.width;
    const float y = (position.y - 0.5f * scale.y) * cameraPixelRect.height + inset.y;
    const float top = (position.y + 0.5f * scale.y) * cameraPixelRect.height + inset.y + inset.height;
    return Rectf(x, y, right - x, top - y);
}

void GUITexture::Draw(const Rectf& cameraPixelRect)
{
    Texture* texture = m_Texture.Get();
    if (!texture)
        return;
    const int32_t width = texture->GetDataWidth();
    const int32_t height = texture->GetDataHeight();
    const int32_t limit = TextureLimitOf(*texture);
    // Built also when there is no sheet at all: a texture without pixels
    // matches the starting triple and would otherwise draw without one.
    if (!m_Sheet || width != m_SheetDataWidth || height != m_SheetDataHeight || limit != m_SheetTextureLimit)
    {
        // Recorded before the rebuild because BuildPropertySheet reads the width and height from
        // these fields.
        m_SheetDataWidth = width;
        m_SheetDataHeight = height;
        m_SheetTextureLimit = limit;
        BuildPropertySheet();
    }

    GfxDevice& device = GetGfxDevice();
    SavedDeviceMatrices saved;
    SaveDeviceMatrices(device, saved);
    // The rect's own origin is left out, since GetScreenRect also counts from the camera rect's
    // corner.
    LoadPixelMatrix(Rectf(0.0f, 0.0f, cameraPixelRect.width, cameraPixelRect.height), device, true, false);
    // DrawRect can return early, but it comes back here, so the matrices are restored in each
    // case.
    DrawRect(GetScreenRect(cameraPixelRect), *texture);
    RestoreDeviceMatrices(device, saved);
}

void GUITexture::DrawRect(const Rectf& rect, Texture& texture)
{
    Shader& shader = GetGUITextureShader();
    // A packed copy, so the swap below leaves m_Color as it is stored.
    ColorRGBA32 color(m_Color);
    if (GetGraphicsCaps().swapVertexColorRB)
        SwapRedAndBlue(color);
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    // Always a nine-slice: with borders of 0 the outer cells have no area and the centre cell
    // covers the rect. Rows run upward, to suit the pixel matrix that Draw loads.
    if (!FillNineSlice(vbo, rect, Rectf(0.0f, 0.0f, 1.0f, 1.0f), texture.GetDataWidth(), texture.GetDataHeight(),
                       m_LeftBorder, m_RightBorder, m_TopBorder, m_BottomBorder, color, false))
        return;
    const Prismal::IntShader* parsed = shader.GetParsedShader();
    const int passCount = parsed && parsed->GetSubShaderCount() > 0 ? parsed->GetSubShader(0).GetValidPassCount() : 0;
    for (int pass = 0; pass < passCount; ++pass)
        if (const ChannelAssigns* channels = shader.SetPass(0, pass, m_Sheet.get()))
            vbo.DrawChunk(*channels, 18);
}

void GUITexture::BuildPropertySheet()
{
    Shader& shader = GetGUITextureShader();
    Texture* texture = m_Texture.Get();
    // An existing sheet is left alone here; Draw returns before using it while there is no
    // texture.
    if (!texture)
        return;
    m_Sheet.reset(shader.CreatePropertySheet());
    // Must come before PlaceMainTexture, which may put the padded copy in this texture's place.
    m_Sheet->SetTexture(GUITextureMainTexName(), texture);
    Prismal::TextureProperty* property = m_Sheet->FindTextureProperty(GUITextureMainTexName());
    if (!property || !property->scaleOffsetValue)
        return;
    // Textures that need no padding get the scale 1 here, whereas DrawGUITexture passes their UV
    // scale.
    PlaceMainTexture(*property, *texture, m_SheetDataWidth, m_SheetDataHeight, Vector2f(1.0f, 1.0f));
}

// ---- Immediate drawing

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int left, int right, int top,
                    int bottom, ColorRGBA32& color, Velto::Material* material)
{
    // Fetched ahead of the null test, so the shared material exists after any call, even one that
    // draws nothing or brings its own material.
    Velto::Material& guiMaterial = GetGUITextureMaterial();
    if (!texture)
    {
        ErrorString("DrawGUITexture: texture is null");
        return;
    }
    // The colour is a reference, so the swap is written to the caller's variable.
    if (GetGraphicsCaps().swapVertexColorRB)
        SwapRedAndBlue(color);

    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    // Without borders 4 vertices do instead of 16. Both fills expect y to run downward, and no
    // matrices are set here: the rect is drawn under those the caller has loaded.
    const bool quad = left == 0 && right == 0 && top == 0 && bottom == 0;
    const bool filled = quad ? FillQuad(vbo, screenRect, sourceRect, color)
                             : FillNineSlice(vbo, screenRect, sourceRect, texture->GetDataWidth(),
                                             texture->GetDataHeight(), left, right, top, bottom, color, true);
    // Left before the material is touched, so a refused chunk changes no properties.
    if (!filled)
        return;

    Velto::Material& drawn = material ? *material : guiMaterial;
    if (Prismal::PropertySheet* sheet = drawn.GetOrBuildProperties())
    {
        // Written into the drawn material's own sheet and not put back afterwards; each call sets
        // the texture and its placement anew.
        sheet->SetTexture(GUITextureMainTexName(), texture);
        if (Prismal::TextureProperty* property = sheet->FindTextureProperty(GUITextureMainTexName());
            property && property->scaleOffsetValue)
            PlaceMainTexture(*property, *texture, texture->GetDataWidth(), texture->GetDataHeight(),
                             texture->GetUVScale());
    }
    // A third of the index counts, 6 and 54, and it must follow the same choice as the fill above.
    const uint32_t triangles = quad ? 2 : 18;
    const int passCount = drawn.GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
        if (const ChannelAssigns* channels = drawn.SetPass(pass))
            vbo.DrawChunk(*channels, triangles);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                    ColorRGBA32& color, Velto::Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), left, right, top, bottom, color, material);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32& color, Velto::Material* material)
{
    // Four zero borders select the single quad.
    DrawGUITexture(screenRect, texture, 0, 0, 0, 0, color, material);
}
