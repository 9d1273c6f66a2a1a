/*
 * Draws the objects inside a projector's frustum once more with the projector's material.
 * AddToManager lists the projector at a render queue, and RenderRenderable runs when that queue is
 * drawn. It builds the frustum planes and the projector matrices into a ReceiverRecord on its
 * stack and passes that through the scene's cull to RenderReceiver. The callback drops what the
 * current camera's planes exclude, then draws each pass over the renderer's material slots. The
 * device's view and world matrices are shared state, so they are saved before the cull and put
 * back after it.
 */
#include "Runtime/Camera/Projector.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/ApplyObjectMatrix.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include "External/prismal/Library/intshader.h"

#include <cmath>

VELTO_IMPLEMENT_CLASS(Projector)
VELTO_IMPLEMENT_TRANSFER(Projector)

namespace
{
// The geometry queue, which a projector would draw in among the opaque
// objects it is meant to cover.
constexpr int32_t kGeometryQueue = 2000;

// What one render call hands the scene's cull callback.
struct ReceiverRecord
{
    Velto::Scene* scene = nullptr;
    Velto::Material* material = nullptr;
    Shader* shader = nullptr;
    int subShaderIndex = 0;
    int passCount = 0;
    float layerFarOffsets[32] = {};
    Plane cameraPlanes[6];
    float baseFarDistance = 0.0f;
    Matrix4x4f projector;
    Matrix4x4f distance;
    Matrix4x4f clip;
};

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Translate(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// The identity whose first row reads the input's z: x out = z in.
Matrix4x4f DepthToX()
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = 0.0f;
    m.Get(0, 2) = 1.0f;
    return m;
}

// Without a shader or its parsed form the answer is false, so such a material still receives the
// projection.
bool ShaderIgnoresProjectors(const Velto::Material& material)
{
    const Shader* shader = material.GetShaderOrDefault();
    const Prismal::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    return parsed && parsed->GetIgnoreProjector();
}
} // namespace

// The order of the fields is the stored layout, so moving one breaks reading of saved data. The
// bool is followed by an alignment step before the next float.
template <class TransferFunction>
void Projector::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_NearClipPlane);
    TRANSFER(m_FarClipPlane);
    TRANSFER(m_FieldOfView);
    TRANSFER(m_AspectRatio);
    TRANSFER(m_Orthographic);
    transfer.Align();
    TRANSFER(m_OrthographicSize);
    TRANSFER(m_Material);
    transfer.TransferWithTypeName(m_IgnoreLayers, "m_IgnoreLayers", "BitField");
}

Projector::Projector(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

Projector::~Projector()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveRenderable(this);
}

// Repeats the initial values given in the class, so both places must change together. The material
// is left as it is.
void Projector::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers = 0;
}

Velto::Material* Projector::GetMaterial() const
{
    return m_Material.Get();
}

void Projector::SetMaterial(Velto::Material* material)
{
    m_Material = material;
}

void Projector::AddToManager()
{
    RenderManager* manager = GetRenderManagerPtr();
    if (!manager)
        return;
    // Removed first, so a repeated call moves the projector to its present queue rather than
    // listing it twice. A material at 2000 is moved to 2501, while one at 3000 keeps its queue.
    manager->RemoveRenderable(this);
    int32_t queue = kDefaultQueue;
    if (Velto::Material* material = m_Material.Get())
    {
        queue = material->GetRenderQueue();
        if (queue == kGeometryQueue)
            queue = kDefaultQueue;
    }
    manager->AddRenderable(queue, this);
}

void Projector::RemoveFromManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveRenderable(this);
}

Matrix4x4f Projector::GetProjectorProjection() const
{
    Matrix4x4f projection;
    if (m_Orthographic)
    {
        // The orthographic size is half the height: size 10 with aspect 1.5 spans -15 to 15 across
        // and -10 to 10 upwards.
        const float halfWidth = m_OrthographicSize * m_AspectRatio;
        projection.SetOrtho(-halfWidth, halfWidth, -m_OrthographicSize, m_OrthographicSize, m_NearClipPlane,
                            m_FarClipPlane);
    }
    else
    {
        projection.SetPerspective(m_FieldOfView, m_AspectRatio, m_NearClipPlane, m_FarClipPlane);
    }
    return projection;
}

// The tests are phrased so that a NaN in a field they read fails them. A near plane of zero or
// less is accepted for orthographic projectors only.
bool Projector::IsValidToRender() const
{
    // Stored values are not checked on load: a degenerate frustum would give
    // non-finite planes and matrices, and draw the receivers with them.
    if (!(m_NearClipPlane < m_FarClipPlane) || !std::isfinite(m_FarClipPlane - m_NearClipPlane))
        return false;
    if (!(std::fabs(m_AspectRatio) >= 1e-6f))
        return false;
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 1e-6f;
    return m_NearClipPlane > 0.0f && std::fabs(m_FieldOfView) >= 1e-6f;
}

void Projector::RenderRenderable()
{
    Velto::Material* material = m_Material.Get();
    if (!material)
        return;
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager ? manager->GetCurrentCamera() : nullptr;
    Velto::GameObject* gameObject = GetGameObject();
    if (!camera || !gameObject)
        return;
    if ((camera->GetSettings().cullingMask.m_Bits & (1u << gameObject->GetLayer())) == 0)
        return;
    Velto::Scene* scene = GetScenePtr();
    if (!IsValidToRender() || !scene || !IsGfxDevice())
        return;

    const Transform* transform = gameObject->QueryComponent<Transform>();
    // The transform's scale is left out, so the fields alone set the size of the frustum.
    const Matrix4x4f world = transform ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
    const Matrix4x4f projection = GetProjectorProjection();
    // The projector looks along its local +z; the flip negates z before the projection is applied.
    const Matrix4x4f flipZ = Scale(1.0f, 1.0f, -1.0f);
    Plane projectorPlanes[6];
    ExtractProjectionPlanes(projection * flipZ * world, projectorPlanes);

    ReceiverRecord record;
    record.scene = scene;
    record.material = material;
    record.shader = material->GetShaderOrDefault();
    record.passCount = material->GetPassCount();
    ExtractProjectionPlanes(camera->GetWorldToClipMatrix(), record.cameraPlanes);
    camera->GetLayerFarOffsets(record.layerFarOffsets);
    record.baseFarDistance = record.cameraPlanes[5].distance;

    const float nearPlane = m_NearClipPlane;
    const float farPlane = m_FarClipPlane;
    // Halving x and y before the projection and adding 0.5 after it turns the range -1 to 1 into
    // texture coordinates 0 to 1, so the frustum's axis lands at 0.5. The offset is scaled by w,
    // which the later perspective divide takes out again.
    record.projector = Translate(0.5f, 0.5f, 0.0f) * projection * flipZ * Scale(0.5f, 0.5f, 1.0f) * world;
    // Puts depth over far distance into x: with far 100, a point 25 in front gives 0.25.
    record.distance = DepthToX() * Scale(1.0f / farPlane, 1.0f / farPlane, 1.0f / farPlane) * world;
    const float range = 1.0f / (farPlane - nearPlane);
    // Puts depth within the near-far range into x: with near 10 and far 110, a depth of 35 gives
    // (35 - 10) / 100 = 0.25.
    record.clip = DepthToX() * Scale(range, range, range) * Translate(-nearPlane, -nearPlane, -nearPlane) * world;

    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView(device.GetViewMatrix());
    const Matrix4x4f savedWorld(device.GetWorldMatrix());

    // All 32 layers get the projector's own far plane distance. These are whole distances, unlike
    // the camera's layer offsets, which RenderReceiver adds to a base.
    float layerFarTerms[32];
    for (float& term : layerFarTerms)
        term = projectorPlanes[5].distance;
    const TimeManager* time = GetTimeManager();
    const int32_t frame = time ? time->GetCullingFrameCount() : 0;
    // The visibility cells belong to the camera's position, not to the
    // projector's frustum: they are not consulted.
    scene->Cull(Vector3f(0.0f, 0.0f, 0.0f), &Projector::RenderReceiver, &record, projectorPlanes, ~m_IgnoreLayers,
                layerFarTerms, &camera->GetIntermediateRenderers(), false, frame);

    // The view first: setting it resets the world matrix.
    device.SetViewMatrix(savedView.GetPtr());
    device.SetWorldMatrix(savedWorld.GetPtr());
}

void Projector::RenderReceiver(void* data, SceneNode& node, int32_t frame, bool intermediate)
{
    ReceiverRecord& record = *static_cast<ReceiverRecord*>(data);
    // Computed from the saved base each time, because the record is shared by all receivers and
    // offsets would otherwise add up.
    record.cameraPlanes[5].distance = record.baseFarDistance + record.layerFarOffsets[node.layer & 31];
    if (!AABBTouchesPlanes(node.worldAABB, record.cameraPlanes))
        return;
    // Comes before the transform type is read from the visible node below. Intermediate renderers
    // skip this step.
    if (!intermediate)
        record.scene->CreateOrRefreshVisibleNode(node, frame);
    BaseRenderer* renderer = node.renderer;
    if (!renderer)
        return;

    Matrix4x4f objectMatrix;
    renderer->GetWorldMatrix(objectMatrix);
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    // The object matrix is multiplied in, so the shader can go from the receiver's own space
    // straight to projector space.
    params.SetMatrixParam(kShaderMatProjector, record.projector * objectMatrix);
    params.SetMatrixParam(kShaderMatProjectorDistance, record.distance * objectMatrix);
    params.SetMatrixParam(kShaderMatProjectorClip, record.clip * objectMatrix);
    const int transformType = node.visibleNode ? node.visibleNode->transformType : 0;
    ApplyObjectMatrix(objectMatrix.GetPtr(), transformType);

    const int32_t slots = renderer->GetMaterialCount();
    // Passes form the outer loop, so each pass is set once and its channels serve all slots. A
    // pass that yields no channels is skipped.
    for (int pass = 0; pass < record.passCount; ++pass)
    {
        const ChannelAssigns* channels = record.material->SetPassWithShader(pass, record.shader, record.subShaderIndex);
        if (!channels)
            continue;
        for (int32_t slot = 0; slot < slots; ++slot)
        {
            // A slot without a material of its own is still drawn.
            const Velto::Material* own = renderer->GetMaterial(slot).Get();
            if (own && ShaderIgnoresProjectors(*own))
                continue;
            renderer->Render(renderer->GetSubsetIndex(slot), *channels);
        }
    }
}
