/*
 * Keeps the table of submitted flares, fades each one per camera by whether its source can be
 * seen, and draws them. A handle is an index into m_Flares and also into every camera's fade list,
 * so these lists must keep the same length. FlareLayer registers its camera, and
 * RenderFlareLayerOfCamera starts the drawing: RenderFlares first updates the fades, then draws
 * the flares whose fade is above 0. One manager, created at first use, serves all cameras until
 * the FlareLayer class is cleaned up.
 */
#include "Runtime/Camera/FlareManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <algorithm>
#include <cmath>
#include <memory>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(FlareLayer, nullptr, nullptr, &FlareLayer::CleanupClass)

namespace
{
// Object flags of the flare material: made by the engine, not saved.
constexpr int32_t kFlareMaterialFlags = 13;
// How far a ray looks for what hides an infinitely far flare.
constexpr float kInfiniteRayLength = 10000.0f;

std::unique_ptr<FlareManager> gFlareManager;

// True when something on the layers of the mask lies on the ray; a missing
// physics manager hits nothing.
bool IsHidden(const Ray& ray, float distance, int32_t layerMask)
{
    GameManager* physics = GetManagerOrNull(kPhysicsManager);
    return physics && physics->RaycastAny(ray, distance, layerMask);
}
} // namespace

FlareManager::FlareManager()
{
    // Without the shader the material stays null, and RenderFlares then returns at once.
    if (Shader* shader = GetBuiltinResourceManager().GetResource<Shader>("Internal-Flare.shader"))
        m_Material = Velto::Material::CreateMaterial(*shader, kFlareMaterialFlags);
}

FlareManager::~FlareManager() = default;

Velto::Material* FlareManager::GetMaterial() const
{
    return m_Material.Get();
}

// Takes the first free slot, or appends one to the table and to every camera's fades. With slots 0
// to 2 and slot 1 deleted, the next handle is 1. Its fades restart at 0 so that the new flare does
// not inherit the old one's visibility. A reused record keeps its old contents until UpdateFlare,
// so call that straight after.
int32_t FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Flares.size(); ++i)
    {
        if (m_Flares[i].used)
            continue;
        m_Flares[i].used = true;
        for (auto& entry : m_Fades)
            entry.second[i] = 0.0f;
        return int32_t(i);
    }
    m_Flares.emplace_back();
    for (auto& entry : m_Fades)
        entry.second.push_back(0.0f);
    return int32_t(m_Flares.size() - 1);
}

void FlareManager::UpdateFlare(int32_t handle, const Flare* flare, const Vector3f& position, bool infinite,
                               float brightness, const ColorRGBAf& color, int32_t layerMask, int32_t ignoreMask)
{
    // Handles out of range, including the -1 of a component that was not added, are ignored.
    if (handle < 0 || size_t(handle) >= m_Flares.size())
        return;
    FlareRecord& record = m_Flares[size_t(handle)];
    // The ID is kept instead of the pointer and looked up again at each draw, where a flare that
    // is gone is skipped.
    record.flare = flare ? flare->GetInstanceID() : 0;
    record.position = position;
    record.infinite = infinite;
    record.brightness = brightness;
    record.color = color;
    record.layerMask = layerMask;
    record.ignoreMask = ignoreMask;
}

void FlareManager::DeleteFlare(int32_t handle)
{
    if (handle >= 0 && size_t(handle) < m_Flares.size())
        m_Flares[size_t(handle)].used = false;
}

void FlareManager::AddCamera(const Camera& camera)
{
    // Every known flare starts dark. Adding the same camera again also resets its fades to 0.
    m_Fades[camera.GetInstanceID()].assign(m_Flares.size(), 0.0f);
}

void FlareManager::RemoveCamera(const Camera& camera)
{
    m_Fades.erase(camera.GetInstanceID());
}

const std::vector<float>* FlareManager::GetFades(const Camera& camera) const
{
    auto it = m_Fades.find(camera.GetInstanceID());
    return it != m_Fades.end() ? &it->second : nullptr;
}

void FlareManager::UpdateVisibility(Camera& camera)
{
    auto it = m_Fades.find(camera.GetInstanceID());
    if (it == m_Fades.end())
        return;
    std::vector<float>& fades = it->second;
    // The step is 3 per second while the world runs, so a flare appears in a third of a second
    // and, at half the rate, vanishes in two thirds. A frame of 0.02 s gives 0.06 up or 0.03 down.
    // When the world is not running the whole step of 3 applies, and any change completes at once.
    float step = 3.0f;
    if (IsWorldRunning())
    {
        const TimeManager* time = GetTimeManager();
        step = 3.0f * (time ? time->GetDeltaTime() : 0.0f);
    }
    const Vector3f cameraPosition = camera.GetWorldPosition();
    const float farClip = camera.GetSettings().farClip;
    for (size_t i = 0; i < m_Flares.size(); ++i)
    {
        const FlareRecord& record = m_Flares[i];
        // A flare whose own layers are all ignored is passed over with its fade unchanged: layer
        // mask 2 with ignore mask 6 leaves 0.
        if (!record.used || (record.layerMask & ~record.ignoreMask) == 0)
            continue;
        float target = 0.0f;
        Vector3f viewport;
        bool inFront = true;
        if (record.infinite)
        {
            // The point one unit along the direction projects where the
            // source (against it) does.
            viewport = camera.WorldToViewportPoint(cameraPosition + record.position);
        }
        else
        {
            viewport = camera.WorldToViewportPoint(record.position);
            inFront = viewport.z < farClip;
        }
        // A ray is cast only for a source inside the viewport; the rest keep target 0 and fade
        // out.
        if (inFront && viewport.x > 0.0f && viewport.x < 1.0f && viewport.y > 0.0f && viewport.y < 1.0f)
        {
            const int32_t layers = ~record.ignoreMask;
            bool hidden;
            if (record.infinite)
            {
                // The position of an infinite flare is the direction its light travels, so the ray
                // towards the source runs against it.
                hidden = IsHidden(Ray(cameraPosition, -record.position), kInfiniteRayLength, layers);
            }
            else
            {
                const Vector3f toFlare = record.position - cameraPosition;
                const float distance = Magnitude(toFlare);
                // A flare exactly at the camera has no direction, and any unit vector avoids
                // dividing by 0.
                const Vector3f direction = distance > 0.0f ? toFlare / distance : Vector3f(0.0f, 0.0f, 1.0f);
                hidden = IsHidden(Ray(cameraPosition, direction), distance, layers);
            }
            target = hidden ? 0.0f : 1.0f;
        }
        float& fade = fades[i];
        // The target is 0 or 1, and the clamps make the fade end exactly there instead of
        // overshooting.
        if (target > fade)
            fade = std::min(fade + step, 1.0f);
        else if (target < fade)
            fade = std::max(fade - step * 0.5f, 0.0f);
    }
}

void FlareManager::RenderFlares(Camera& camera)
{
    Velto::Material* material = m_Material.Get();
    if (!material || !IsGfxDevice())
        return;
    UpdateVisibility(camera);
    const std::vector<float>* fades = GetFades(camera);
    if (!fades)
        return;

    GfxDevice& device = GetGfxDevice();
    SavedDeviceMatrices saved;
    SaveDeviceMatrices(device, saved);
    // Flare::Draw emits camera-space vertices, so the view must be identity. The projection stays
    // the one already set on the device.
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    const float nearClip = camera.GetSettings().nearClip;
    static const PersistentPropertyName kFlareTextureName("_FlareTexture");
    const FastPropertyName kFlareTexture = kFlareTextureName.Get();
    bool passSet = false;
    int32_t boundTexture = 0;
    const ChannelAssigns* channels = nullptr;
    for (size_t i = 0; i < m_Flares.size(); ++i)
    {
        const FlareRecord& record = m_Flares[i];
        const float fade = (*fades)[i];
        if (!record.used || fade <= 0.0f)
            continue;
        Flare* flare = PPtr<Flare>(record.flare).Get();
        if (!flare)
            continue;
        // An infinite flare is placed two near-clip distances towards its source, 0.6 units for a
        // near clip of 0.3, which keeps it beyond the near plane up to 60 degrees off the axis.
        // MultiplyVector3 leaves out the camera's translation, which a direction must not receive.
        const Vector3f p = record.infinite ? worldToCamera.MultiplyVector3(record.position * (-2.0f * nearClip))
                                           : worldToCamera.MultiplyPoint3(record.position);
        // The pass is set up before the first flare, and again whenever the
        // texture changes.
        const int32_t texture = flare->GetTexture().GetInstanceID();
        // The flag is needed because a texture ID of 0 equals the starting value of boundTexture,
        // and the first flare would then be drawn without a pass.
        if (!passSet || texture != boundTexture)
        {
            // Set before SetPass, so that the pass picks up this flare's texture.
            Shader::SetGlobalTexture(kFlareTexture, flare->GetTexture().Get());
            channels = material->SetPass(0);
            boundTexture = texture;
            passSet = true;
        }
        // A pass that gives no binding draws nothing.
        if (channels)
            flare->Draw(p, fade * record.brightness, record.color, *channels);
    }
    RestoreDeviceMatrices(device, saved);
}

FlareManager& GetFlareManager()
{
    if (!gFlareManager)
        gFlareManager = std::make_unique<FlareManager>();
    return *gFlareManager;
}

// Unlike GetFlareManager this never creates the manager, and gives null when there is none.
FlareManager* GetFlareManagerPtr()
{
    return gFlareManager.get();
}

void CleanupFlareManager()
{
    // A later GetFlareManager call starts with an empty table, so handles given out before no
    // longer refer to their flares.
    gFlareManager.reset();
}

// ---- FlareLayer

FlareLayer::FlareLayer(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

void FlareLayer::AddToManager()
{
    Velto::GameObject* gameObject = GetGameObject();
    // The camera must already be on the game object at this point. One that is not registered has
    // no fades, and RenderFlares draws nothing for it.
    if (Camera* camera = gameObject ? gameObject->QueryComponent<Camera>() : nullptr)
        GetFlareManager().AddCamera(*camera);
}

void FlareLayer::RemoveFromManager()
{
    Velto::GameObject* gameObject = GetGameObject();
    if (Camera* camera = gameObject ? gameObject->QueryComponent<Camera>() : nullptr)
        GetFlareManager().RemoveCamera(*camera);
}

void FlareLayer::CleanupClass()
{
    CleanupFlareManager();
}

void RenderFlareLayerOfCamera(Camera& camera)
{
    Velto::GameObject* gameObject = camera.GetGameObject();
    FlareLayer* layer = gameObject ? gameObject->QueryComponent<FlareLayer>() : nullptr;
    if (layer && layer->GetEnabled())
        GetFlareManager().RenderFlares(camera);
}
