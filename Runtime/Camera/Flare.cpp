/*
 * Stores flare assets, turns their sprite elements into camera-facing quads, and feeds LensFlare
 * components to the flare manager. A LensFlare copies its state into a manager record through
 * UpdateFlare, and the manager later calls Flare::Draw with a camera-space position and a faded
 * brightness. Draw places the elements on the line through the source and the view axis, and looks
 * up each image with GetFlareImageRect. The half-texel sizes it needs are cached in the Flare,
 * with negative values meaning not yet computed.
 */
#include "Runtime/Camera/Flare.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <cmath>
#include <utility>

VELTO_IMPLEMENT_CLASS(Flare)
VELTO_IMPLEMENT_TRANSFER(Flare)
VELTO_IMPLEMENT_CLASS(LensFlare)
VELTO_IMPLEMENT_TRANSFER(LensFlare)

namespace
{
// Position, packed colour, first UV.
struct FlareVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
// Draw writes this struct straight into the vertex chunk, so it must match the three channels
// below with no padding: 12 + 4 + 8 bytes.
static_assert(sizeof(FlareVertex) == 24);
constexpr uint32_t kFlareChannels =
    (1u << kVertexChannelVertex) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);

// Pulls all four edges inward, so that filtered sampling at a sprite's border does not pick up the
// neighbouring image.
FlareImageRect Inset(float uLeft, float uRight, float vTop, float vBottom, float hu, float hv)
{
    return FlareImageRect{uLeft + hu, uRight - hu, vTop + hv, vBottom - hv};
}
} // namespace

// ---- Stored form

template <class TransferFunction>
void FlareElement::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ImageIndex);
    TRANSFER(m_Position);
    TRANSFER(m_Size);
    TRANSFER(m_Color);
    TRANSFER(m_UseLightColor);
    TRANSFER(m_Rotate);
    TRANSFER(m_Zoom);
    TRANSFER(m_Fade);
}

template <class TransferFunction>
void Flare::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_FlareTexture);
    TRANSFER(m_TextureLayout);
    // The elements' bulk may lie in the file's resource image.
    if constexpr (TransferFunction::kIsReading)
    {
        if (transfer.HasResourceImage(ResourceImage::kResourceImage))
            transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    TRANSFER(m_Elements);
    TRANSFER(m_UseFog);
    transfer.Align();
}

template <class TransferFunction>
void LensFlare::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Flare);
    TRANSFER(m_Color);
    TRANSFER(m_Brightness);
    // Stored under the type name BitField instead of the one its C++ type would give.
    transfer.TransferWithTypeName(m_IgnoreLayers, "m_IgnoreLayers", "BitField");
    TRANSFER(m_Directional);
    transfer.Align();
}

// ---- Layouts

FlareImageRect GetFlareImageRect(int32_t layout, uint32_t image, float hu, float hv)
{
    const auto i = int64_t(image);
    // Image 0 fills the top half and the others sit in two columns below it, each row a quarter
    // high. Image 4 is even, so u starts at 0.5, and its row is (4 - 1) / 2 = 1, giving v from
    // 0.75 to 1.
    if (layout == 0)
    {
        if (i == 0)
            return Inset(0.0f, 1.0f, 0.0f, 0.5f, hu, hv);
        const float u = (i % 2 == 1) ? 0.0f : 0.5f;
        const int64_t rowIndex = (i - 1) / 2;
        const auto row = float(rowIndex);
        return Inset(u, u + 0.5f, 0.5f + 0.25f * row, 0.5f + 0.25f * (row + 1.0f), hu, hv);
    }
    if (layout == 1)
    {
        // The left edge and the top of the three large images are not inset.
        if (i == 0)
            return FlareImageRect{0.0f, 1.0f - hu, 0.0f, 0.5f - hv};
        if (i == 1)
            return FlareImageRect{0.0f, 0.5f - hu, 0.5f, 0.75f - hv};
        if (i == 2)
            return FlareImageRect{0.0f, 0.5f - hu, 0.75f, 1.0f - hv};
        // From image 3 on, small images fill the lower right quarter in two columns. Image 6 is
        // even, so u starts at 0.75, and its row is (6 - 3) / 2 = 1, giving v from 0.625 to 0.75.
        const float u = (i % 2 == 1) ? 0.5f : 0.75f;
        const int64_t rowIndex = (i - 3) / 2;
        const auto row = float(rowIndex);
        return Inset(u, u + 0.25f, 0.5f + 0.125f * row, 0.5f + 0.125f * (row + 1.0f), hu, hv);
    }
    // A grid of (layout - 1) x (layout - 1) equal cells.
    const int64_t side = int64_t(layout) - 1;
    // Layout 1, whose side would be 0, has already returned. Layout 4 gives side 3, so image 5
    // lies in column 2, row 1: u from 2/3 to 1 and v from 1/3 to 2/3.
    const float cell = 1.0f / float(side);
    const int64_t columnIndex = i % side;
    const int64_t rowIndex = i / side;
    const auto column = float(columnIndex);
    const auto row = float(rowIndex);
    return Inset(column * cell, (column + 1.0f) * cell, row * cell, (row + 1.0f) * cell, hu, hv);
}

// ---- Flare

Flare::Flare(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
}

void Flare::ResetToDefaults()
{
    NamedObject::ResetToDefaults();
    m_Elements.assign(1, FlareElement());
    m_TextureLayout = 0;
    m_UseFog = true;
}

void Flare::AfterLoad(int32_t mode)
{
    NamedObject::AfterLoad(mode);
    m_HalfTexelU = -1.0f;
    m_HalfTexelV = -1.0f;
}

void Flare::SetTexture(PPtr<Texture> texture)
{
    // The cached half-texel sizes belong to the old texture, so they are dropped with it.
    m_FlareTexture = texture;
    m_HalfTexelU = -1.0f;
    m_HalfTexelV = -1.0f;
}

void Flare::Draw(const Vector3f& p, float brightness, const ColorRGBAf& lightColor, const ChannelAssigns& channels)
{
    // Computed once and kept. A missing texture gives 0, which also counts as computed and stays
    // until SetTexture or AfterLoad resets it.
    if (m_HalfTexelU < 0.0f || m_HalfTexelV < 0.0f)
    {
        const Texture* texture = m_FlareTexture.Get();
        m_HalfTexelU = texture ? texture->GetTexelSize().x * 0.5f : 0.0f;
        m_HalfTexelV = texture ? texture->GetTexelSize().y * 0.5f : 0.0f;
    }
    // Unit direction from the view axis to the source, used by rotating elements. Close to the
    // axis the length is too small to divide by, so it stays (1, 0).
    float dx = 1.0f;
    float dy = 0.0f;
    const float squared = p.x * p.x + p.y * p.y;
    if (squared > 0.00001f)
    {
        const float length = std::sqrt(squared);
        dx = p.x / length;
        dy = p.y / length;
    }
    float b = brightness;
    if (m_UseFog)
        if (const RenderSettings* settings = GetRenderSettingsPtr())
            b *= 1.0f - settings->GetFogAmount(p.z);
    if (m_Elements.empty() || !IsGfxDevice())
        return;

    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    const auto vertexCount = uint32_t(4 * m_Elements.size());
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    if (!vbo.GetChunk(kFlareChannels, vertexCount, 0, DynamicVBO::kDrawQuads, &vertexMemory, &indexMemory))
        return;
    const bool swapRB = GetGraphicsCaps().swapVertexColorRB;
    auto* out = static_cast<FlareVertex*>(vertexMemory);
    for (const FlareElement& element : m_Elements)
    {
        // p.z is negative: so is h, and the corner table below relies on it.
        const float k = element.m_Zoom ? 0.01f * b : 0.01f;
        // The size grows with depth, so the perspective divide cancels it and the sprite looks
        // equally large at any distance. With p.z -10, size 0.5 and no zoom, h is -0.05. Zoom also
        // scales it by the brightness.
        const float h = k * p.z * element.m_Size;
        // The corners are (-a, -c), (c, -a), (a, c) and (-c, a) around the centre, each a quarter
        // turn from the last. Equal a and c give an upright square whose half diagonal is about
        // 1.414 times h. The factor 1.4 keeps a rotated one nearly as large, with the image's top
        // right corner pointing away from the screen centre.
        const float a = element.m_Rotate ? 1.4f * h * dx : h;
        const float c = element.m_Rotate ? 1.4f * h * dy : h;
        // Position 0 leaves the centre at the source, 1 puts it on the view axis, and 1.5 gives
        // -0.5, so a p.x of 4 becomes -2 on the far side.
        const float along = 1.0f - element.m_Position;
        const float cx = along * p.x;
        const float cy = along * p.y;
        ColorRGBAf color = element.m_Color;
        // With the light's colour, brightness dims the element only if it fades. Without it,
        // brightness is applied whatever m_Fade says.
        if (element.m_UseLightColor)
        {
            color = color * lightColor;
            if (element.m_Fade)
                color = color * b;
        }
        else
        {
            color = color * b;
        }
        ColorRGBA32 packed(color);
        if (swapRB)
            std::swap(packed.r, packed.b);
        // The rectangle measures v from the top, so the vertices below store 1 - v.
        const FlareImageRect r = GetFlareImageRect(m_TextureLayout, element.m_ImageIndex, m_HalfTexelU, m_HalfTexelV);
        *out++ = FlareVertex{Vector3f(cx - a, cy - c, p.z), packed, Vector2f(r.uRight, 1.0f - r.vTop)};
        *out++ = FlareVertex{Vector3f(cx + c, cy - a, p.z), packed, Vector2f(r.uLeft, 1.0f - r.vTop)};
        *out++ = FlareVertex{Vector3f(cx + a, cy + c, p.z), packed, Vector2f(r.uLeft, 1.0f - r.vBottom)};
        *out++ = FlareVertex{Vector3f(cx - c, cy + a, p.z), packed, Vector2f(r.uRight, 1.0f - r.vBottom)};
    }
    vbo.ReleaseChunk(vertexCount, 0);
    vbo.DrawChunk(channels, uint32_t(2 * m_Elements.size()));
}

// ---- LensFlare

LensFlare::LensFlare(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

void LensFlare::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    m_Brightness = 1.0f;
    m_IgnoreLayers = 6;
    m_Directional = false;
}

void LensFlare::AfterLoad(int32_t mode)
{
    Behaviour::AfterLoad(mode);
    // A handle of -1 means there is no record to refresh yet; AddToManager fills one when it gets
    // a handle.
    if (!(mode & 1) && m_Handle != -1)
        UpdateFlare();
}

void LensFlare::AddToManager()
{
    // The handle must be stored first, because UpdateFlare passes it on.
    m_Handle = GetFlareManager().AddFlare();
    UpdateFlare();
}

void LensFlare::RemoveFromManager()
{
    if (m_Handle != -1)
        GetFlareManager().DeleteFlare(m_Handle);
    // Forgetting the handle makes a second removal do nothing, and keeps this component off a slot
    // that another flare may since have taken.
    m_Handle = -1;
}

// Copies the component's present state into its record. The setters only store their values, so a
// change to them or to the transform reaches the manager only when this runs again. Without a
// transform the position is the origin, and without a game object the layer mask is 1.
void LensFlare::UpdateFlare()
{
    Velto::GameObject* gameObject = GetGameObject();
    const Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
    Vector3f position(0.0f, 0.0f, 0.0f);
    if (transform)
        position = m_Directional ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : transform->GetPosition();
    const int32_t layerMask = gameObject ? int32_t(gameObject->GetLayerMask()) : 1;
    GetFlareManager().UpdateFlare(m_Handle, m_Flare.Get(), position, m_Directional, m_Brightness, m_Color, layerMask,
                                  int32_t(m_IgnoreLayers));
}
