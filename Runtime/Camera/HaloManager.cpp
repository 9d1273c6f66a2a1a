/*
 * Collects halo records and draws them as camera-facing fans in a single strip. Lights and Halo
 * components obtain a handle from AddHalo, refresh their record through UpdateHalo and return it
 * through DeleteHalo; the handle, not the position in the list, links the two. AfterLoad enters
 * the manager among the renderables, which leads to RenderRenderable, where records are culled,
 * faded near the camera and written as vertices already in camera space. The material is shared by
 * the whole class and must exist before anything is drawn.
 */
#include "Runtime/Camera/HaloManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <utility>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(HaloManager, nullptr, nullptr, &HaloManager::CleanupClass)
VELTO_IMPLEMENT_CLASS(Halo)
VELTO_IMPLEMENT_TRANSFER(Halo)
VELTO_IMPLEMENT_CLASS(HaloLayer)

namespace
{
// Object flags of the shared material: made by the engine, not saved.
constexpr int32_t kHaloMaterialFlags = 13;

PPtr<Velto::Material> gHaloMaterial;

// Position, packed colour, first UV.
struct HaloVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
// 12 bytes of position, 4 of colour and 8 of texture coordinate, without padding: the chunk's
// memory is written through this struct, so its layout must match the channels below.
static_assert(sizeof(HaloVertex) == 24);
constexpr uint32_t kHaloChannels =
    (1u << kVertexChannelVertex) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);

// The outer points around the centre, by their offset in sizes and their
// texture coordinate; the strip visits them in this order with the centre
// between each two.
struct OuterPoint
{
    float dx, dy, u, v;
};
constexpr OuterPoint kOuterPoints[] = {
    {-1, 0, 0.0f, 0.5f}, // L
    {-1, -1, 0.0f, 0.0f}, // BL
    {0, -1, 0.5f, 0.0f}, // B
    {1, -1, 1.0f, 0.0f}, // BR
    {1, 0, 1.0f, 0.5f}, // R
    {1, 1, 1.0f, 1.0f}, // TR
    {0, 1, 0.5f, 1.0f}, // T
    {-1, 1, 0.0f, 1.0f}, // TL
    {-1, 0, 0.0f, 0.5f}, // L again, closing the fan
};

// c.z between -2s and -s: every channel x t / 256, t rising from 0 at -s
// to 255 at -2s.
ColorRGBA32 FadedColor(const ColorRGBA32& color, float cz, float size)
{
    if (cz <= -2.0f * size)
        return color;
    // At cz = -1.5 x size this gives floor(382.5 - 255 + 0.5) = 128, so a channel of 200 becomes
    // 100. The caller has already dropped cz above -size, which keeps t from going negative, and a
    // size of 0 took the return above, so it never reaches the division.
    const int t = int(std::floor(-cz * 255.0f / size - 255.0f + 0.5f));
    ColorRGBA32 faded;
    for (int i = 0; i < 4; ++i)
        faded[i] = uint8_t((int(color[i]) * t) / 256);
    return faded;
}

// C, C, then (outer, C) around, then C: 21 vertices whose doubled centres
// join the halos of one strip with degenerate triangles.
HaloVertex* WriteHalo(HaloVertex* out, const Vector3f& c, float s, const ColorRGBA32& color)
{
    // The centre is moved a third of the size towards the camera, which looks down negative z, so
    // the fan is a shallow cone rather than a flat square.
    const HaloVertex centre{Vector3f(c.x, c.y, c.z + 0.333f * s), color, Vector2f(0.5f, 0.5f)};
    *out++ = centre;
    // Nine outer points give 1 + 9 x 2 + 2 = 21 vertices, which must equal kVerticesPerHalo, as
    // the chunk is sized with it. Eight of the triangles have area; those that hold the centre
    // twice have none.
    for (const OuterPoint& p : kOuterPoints)
    {
        *out++ = centre;
        *out++ = HaloVertex{Vector3f(c.x + p.dx * s, c.y + p.dy * s, c.z), color, Vector2f(p.u, p.v)};
    }
    *out++ = centre;
    *out++ = centre;
    return out;
}
} // namespace

// ---- HaloManager

HaloManager::HaloManager(BaseAllocator* allocator, int32_t mode) : LevelGameManager(allocator, mode)
{
}

HaloManager::~HaloManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveRenderable(this);
}

void HaloManager::AfterLoad(int32_t mode)
{
    LevelGameManager::AfterLoad(mode);
    if (RenderManager* manager = GetRenderManagerPtr())
    {
        // Listed once however often it is woken.
        manager->RemoveRenderable(this);
        manager->AddRenderable(kRenderQueue, this);
    }
    if (!gHaloMaterial.Get())
        if (Shader* shader = GetBuiltinResourceManager().GetResource<Shader>("Internal-Halo.shader"))
            gHaloMaterial = Velto::Material::CreateMaterial(*shader, kHaloMaterialFlags);
}

Velto::Material* HaloManager::GetHaloMaterial()
{
    return gHaloMaterial.Get();
}

void HaloManager::CleanupClass()
{
    gHaloMaterial = PPtr<Velto::Material>();
}

int32_t HaloManager::AddHalo()
{
    HaloRecord record;
    // Records are appended and erased in order, so the last handle is the highest and the new one
    // is unique. From 1, 2, 3, deleting 2 leads to 4 next, but deleting 3 hands out 3 again, so an
    // owner must forget its handle once it is deleted.
    record.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(record);
    return record.handle;
}

void HaloManager::UpdateHalo(int32_t handle, const Vector3f& position, const ColorRGBA32& color, float size,
                             int32_t layerMask)
{
    for (HaloRecord& record : m_Halos)
    {
        if (record.handle != handle)
            continue;
        record.position = position;
        record.color = color;
        record.size = size;
        record.layerMask = layerMask;
        return;
    }
}

void HaloManager::DeleteHalo(int32_t handle)
{
    auto it = std::find_if(m_Halos.begin(), m_Halos.end(),
                           [handle](const HaloRecord& record) { return record.handle == handle; });
    if (it != m_Halos.end())
        m_Halos.erase(it);
}

void HaloManager::RenderRenderable()
{
    Velto::Material* material = gHaloMaterial.Get();
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager ? manager->GetCurrentCamera() : nullptr;
    if (m_Halos.empty() || !material || !camera || !IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    const int count = std::min(int(m_Halos.size()), kMaxDrawnHalos);
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    if (!vbo.GetChunk(kHaloChannels, uint32_t(count * kVerticesPerHalo), 0, DynamicVBO::kDrawTriangleStrip,
                      &vertexMemory, &indexMemory))
        return;

    const uint32_t cullingMask = camera->GetSettings().cullingMask.m_Bits;
    const Matrix4x4f& worldToCamera = camera->GetWorldToCameraMatrix();
    const bool swapRB = GetGraphicsCaps().swapVertexColorRB;
    auto* const first = static_cast<HaloVertex*>(vertexMemory);
    HaloVertex* out = first;
    for (int i = 0; i < count; ++i)
    {
        const HaloRecord& record = m_Halos[size_t(i)];
        const Vector3f c = worldToCamera.MultiplyPoint3(record.position);
        const float s = record.size;
        // Drops halos behind the camera or nearer than their own size, and those whose layer is
        // not in its culling mask.
        if (c.z > -s || (uint32_t(record.layerMask) & cullingMask) == 0)
            continue;
        ColorRGBA32 color = FadedColor(record.color, c.z, s);
        if (swapRB)
            std::swap(color.r, color.b);
        out = WriteHalo(out, c, s, color);
    }
    const auto written = uint32_t(out - first);
    // The count covers only the records that passed, and the release comes before the early return
    // so that the chunk is given back even when nothing was written.
    vbo.ReleaseChunk(written, 0);
    if (written == 0)
        return;

    SavedDeviceMatrices saved;
    SaveDeviceMatrices(device, saved);
    // The vertices are already in camera space, so the view matrix must be the identity or they
    // would be transformed twice. A strip of n vertices has n - 2 triangles: 19 for a single halo,
    // the smallest count that gets here.
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
    // A pass that gives no binding draws nothing.
    if (const ChannelAssigns* channels = material->SetPass(0))
        vbo.DrawChunk(*channels, written - 2);
    RestoreDeviceMatrices(device, saved);
}

HaloManager* GetHaloManagerPtr()
{
    return GetManagerOfClassOrNull<HaloManager>(kHaloManager);
}

// ---- Halo component

template <class TransferFunction>
void Halo::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Color);
    TRANSFER(m_Size);
}

Halo::Halo(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

void Halo::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    m_Color = ColorRGBA32(128, 128, 128, 255);
    m_Size = 5.0f;
}

void Halo::AfterLoad(int32_t mode)
{
    Behaviour::AfterLoad(mode);
    if (!(mode & 1) && m_Handle != 0)
        UpdateHalo();
}

void Halo::AddToManager()
{
    HaloManager* manager = GetHaloManagerPtr();
    if (!manager)
        return;
    m_Handle = manager->AddHalo();
    UpdateHalo();
}

void Halo::RemoveFromManager()
{
    if (m_Handle != 0)
        if (HaloManager* manager = GetHaloManagerPtr())
            manager->DeleteHalo(m_Handle);
    // Cleared even when the manager is already gone, so that a later AfterLoad does not try to
    // refresh a record this halo no longer has.
    m_Handle = 0;
}

void Halo::UpdateHalo()
{
    HaloManager* manager = GetHaloManagerPtr();
    Velto::GameObject* gameObject = GetGameObject();
    if (!manager || !gameObject)
        return;
    const Transform* transform = gameObject->QueryComponent<Transform>();
    const Vector3f position = transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    // A handle of 0 matches no record, since handles start at 1, so calling this while
    // unregistered changes nothing.
    manager->UpdateHalo(m_Handle, position, m_Color, m_Size, int32_t(gameObject->GetLayerMask()));
}

// ---- HaloLayer

HaloLayer::HaloLayer(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}
