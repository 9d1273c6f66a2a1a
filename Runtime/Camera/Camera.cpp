/*
 * Runs one camera's frame and answers its coordinate conversions. Setters and transform messages
 * only raise dirty flags; the matrix getters rebuild the cached view, projection and clip matrices
 * on demand. Cull fills m_VisibleNodes, and Render draws that list, so a Cull has to come first
 * for the picture to match the scene. Within Render, the depth passes run first, SetupRender then
 * chooses the target and loads the device state, DoRender clears and draws, and filters and
 * overlay layers follow. Loops, filters and layers are reached through the CameraRenderSeams
 * object, and m_CurrentTargetTexture tells the steps which surface is being drawn.
 */
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/properties.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"

#include <cmath>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Camera, nullptr, &Camera::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(Camera)

template <class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    m_Settings.Transfer(transfer);
}

void Camera::InitializeClass()
{
    // This registration is what lets a moved transform invalidate the cached view matrix.
    RegisterMessageHandler<Camera, &Camera::TransformChanged>(kOnTransformChanged);
}

Camera::Camera(BaseAllocator* allocator, int32_t mode)
    : Behaviour(allocator, mode), m_IntermediateRenderers(std::make_unique<IntermediateRendererList>()),
      m_RenderLoop(std::make_unique<RenderLoop>()), m_ImageFilters(std::make_unique<ImageFilters>())
{
    // Reserved up front so that a cull of up to 200 nodes does not have to grow the list.
    m_VisibleNodes.reserve(200);
}

Culler& Camera::GetOrCreateCuller()
{
    // Built on first use; the returned reference is good until DestroyCuller, after which the next
    // call builds a new one.
    if (!m_Culler)
        m_Culler = std::make_unique<Culler>();
    return *m_Culler;
}

void Camera::DestroyCuller()
{
    m_Culler.reset();
}

Camera::~Camera()
{
    // Pooled textures go back first, then the manager forgets this camera, so its list does not
    // keep a pointer to a destroyed object.
    ReleaseDepthTextures();
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(*this);
    GetCameraRenderSeams().ClearIntermediateRenderers(*this);
    GetCameraRenderSeams().DestroyCuller(*this);
}

// ---- Component hooks

void Camera::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    m_Settings.Reset();
    m_Aspect = 1.0f;
    // The new settings and aspect feed the projection, so the cached matrices no longer match.
    MarkMatricesDirty();
}

void Camera::RepairAfterLoad()
{
    Behaviour::RepairAfterLoad();
    CheckConsistency(m_Settings);
}

void Camera::AfterLoad(int32_t mode)
{
    Behaviour::AfterLoad(mode);
    // Listed by depth and by target texture when added: a load that changed
    // either takes effect by listing the camera again.
    if (!(mode & 1) && IsAddedToManager())
    {
        if (RenderManager* manager = GetRenderManagerPtr())
        {
            manager->RemoveCamera(*this);
            manager->AddCamera(*this);
        }
    }
    // Loaded clip planes and field of view change the projection, and the loaded viewport
    // rectangle or target can change the implicit aspect.
    MarkMatricesDirty();
    UpdateImplicitAspect();
    m_Settings.clearFlags = ConvertLegacyClearFlags(m_Settings.clearFlags);
}

void Camera::AddToManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(*this);
    UpdateImplicitAspect();
    // Velocity restarts at zero from the present position; otherwise the first Render would count
    // the whole move made while the camera was not listed.
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_LastPosition = GetWorldPosition();
}

void Camera::RemoveFromManager()
{
    GetCameraRenderSeams().FlushCuller(*this);
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(*this);
}

void Camera::TransformChanged(int32_t)
{
    // The projection flag stays as it is, because that matrix depends on the settings and the
    // aspect, not on the transform.
    m_DirtyWorldToCamera = true;
    m_DirtyWorldToClip = true;
}

// ---- Settings

RenderTexture* Camera::GetTargetTexture() const
{
    return m_Settings.targetTexture.Get();
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_Settings.normalizedViewportRect = rect;
    // Has no effect on the aspect after SetAspect, since an explicit aspect holds until
    // ResetAspect.
    UpdateImplicitAspect();
}

void Camera::SetNear(float nearClip)
{
    m_Settings.nearClip = nearClip;
    MarkMatricesDirty();
}

void Camera::SetFar(float farClip)
{
    m_Settings.farClip = farClip;
    MarkMatricesDirty();
}

void Camera::SetFieldOfView(float degrees)
{
    m_Settings.fieldOfView = degrees;
    MarkMatricesDirty();
}

void Camera::SetOrthographic(bool orthographic)
{
    m_Settings.orthographic = orthographic;
    MarkMatricesDirty();
}

void Camera::SetOrthographicSize(float size)
{
    m_Settings.orthographicSize = size;
    MarkMatricesDirty();
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    // Stops UpdateImplicitAspect from overwriting this value when the viewport rectangle changes
    // or the camera is loaded or added again.
    m_ImplicitAspect = false;
    m_DirtyProjection = true;
    m_DirtyWorldToClip = true;
}

void Camera::ResetAspect()
{
    m_ImplicitAspect = true;
    UpdateImplicitAspect();
}

void Camera::SetReplacementShader(Shader* shader, const std::string& tag)
{
    m_ReplacementShader = shader;
    m_ReplacementTag = tag;
}

void Camera::SetLayerCullDistance(int layer, float distance)
{
    // Layers outside 0 to 31 are ignored. A distance of 0 means the layer has no limit of its own
    // and uses the far plane, see GetLayerFarOffsets.
    if (layer >= 0 && layer < 32)
        m_LayerCullDistances[layer] = distance;
}

int32_t Camera::CalculateRenderingPath() const
{
    const PlayerSettings* player = GetPlayerSettingsIfLoaded();
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Worked out anew on each call from the camera's setting, the player's setting and the
    // device's abilities; forward stands in while no player settings are loaded.
    return ::CalculateRenderingPath(m_Settings.renderingPath, player ? player->m_RenderingPath : kRenderPathForward,
                                    caps.shaderLevel, caps.hasShaderPrograms);
}

// ---- Matrices and rectangles

Transform* Camera::GetTransform() const
{
    Velto::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
}

Vector3f Camera::GetWorldPosition() const
{
    const Transform* transform = GetTransform();
    return transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    // With an explicit view matrix the stored one is returned and the dirty flag stays up, so
    // GetWorldToClipMatrix then multiplies again on each call.
    if (m_DirtyWorldToCamera && m_ImplicitWorldToCamera)
    {
        const Transform* transform = GetTransform();
        // The matrix without scale keeps a scaled game object from stretching the view. Without a
        // transform the camera sits at the origin.
        m_WorldToCameraMatrix =
            CalculateWorldToCameraMatrix(transform ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity);
        m_DirtyWorldToCamera = false;
    }
    return m_WorldToCameraMatrix;
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_DirtyProjection && m_ImplicitProjection)
    {
        m_ProjectionMatrix = CalculateProjectionMatrix(m_Settings, m_Aspect);
        m_DirtyProjection = false;
    }
    return m_ProjectionMatrix;
}

const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    // Either input may be dirty without this one knowing (the transform moved).
    if (m_DirtyWorldToClip || m_DirtyWorldToCamera || m_DirtyProjection)
    {
        // The two getters refresh their own matrices and lower their flags, so all three caches
        // agree after this line. The order of the product applies the view first, then the
        // projection.
        m_WorldToClipMatrix = GetProjectionMatrix() * GetWorldToCameraMatrix();
        m_DirtyWorldToClip = false;
    }
    return m_WorldToClipMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f inverse;
    // A view matrix without an inverse, which an explicit one can be, yields identity.
    if (!GetWorldToCameraMatrix().InvertFull(inverse))
        return Matrix4x4f::identity;
    return inverse;
}

Matrix4x4f Camera::GetProjectionMatrixWithNear(float nearClip) const
{
    // Works on a copy, so neither the settings nor the cached projection change.
    CameraSettings settings = m_Settings;
    settings.nearClip = nearClip;
    return CalculateProjectionMatrix(settings, m_Aspect);
}

Rectf Camera::GetPixelRect() const
{
    // With neither a target texture nor a manager the size stays 0 by 0.
    float width = 0.0f, height = 0.0f;
    if (const RenderTexture* target = GetTargetTexture())
    {
        width = static_cast<float>(target->GetWidth());
        height = static_cast<float>(target->GetHeight());
    }
    else if (const RenderManager* manager = GetRenderManagerPtr())
    {
        width = manager->GetWindowRect().width;
        height = manager->GetWindowRect().height;
    }
    Rectf rect = CalculatePixelRect(m_Settings.normalizedViewportRect, width, height);
    // Negative sizes are cut to zero, so callers can rely on a width and height of at least 0.
    if (rect.width < 0.0f)
        rect.width = 0.0f;
    if (rect.height < 0.0f)
        rect.height = 0.0f;
    return rect;
}

Rectf Camera::GetTargetRect() const
{
    // While drawing into a surface other than the camera's own target, such as a filter buffer,
    // the whole surface is used from its origin, and the normalized viewport rectangle does not
    // apply.
    if (m_CurrentTargetTexture && m_CurrentTargetTexture != GetTargetTexture())
        return Rectf(0.0f, 0.0f, static_cast<float>(m_CurrentTargetTexture->GetWidth()),
                     static_cast<float>(m_CurrentTargetTexture->GetHeight()));
    return GetPixelRect();
}

void Camera::GetLayerFarOffsets(float out[32]) const
{
    // Offsets are relative to the far plane: with farClip 1000, a layer distance of 100 gives
    // -900, and an unset distance of 0 gives 0, which leaves the far plane in force.
    for (int layer = 0; layer < 32; ++layer)
        out[layer] = m_LayerCullDistances[layer] == 0.0f ? 0.0f : m_LayerCullDistances[layer] - m_Settings.farClip;
}

void Camera::MarkMatricesDirty()
{
    m_DirtyWorldToCamera = true;
    m_DirtyProjection = true;
    m_DirtyWorldToClip = true;
}

void Camera::UpdateImplicitAspect()
{
    if (!m_ImplicitAspect)
        return;
    const Rectf pixels = GetPixelRect();
    // A 1920 by 1080 rectangle gives about 1.78; a height of zero gives 1 instead of a division by
    // zero.
    m_Aspect = pixels.height != 0.0f ? pixels.width / pixels.height : 1.0f;
    m_DirtyProjection = true;
    m_DirtyWorldToClip = true;
}

// ---- Conversions

CameraProjectionState Camera::GetProjectionState() const
{
    return CameraProjectionState{GetWorldToClipMatrix(), GetCameraToWorldMatrix(), GetPixelRect()};
}

bool Camera::WorldToScreenPoint(const Vector3f& world, Vector3f& outScreen) const
{
    return ::WorldToScreenPoint(GetProjectionState(), world, outScreen);
}

Vector3f Camera::WorldToScreenPoint(const Vector3f& world) const
{
    // Drops the success flag; callers that must know whether the point could be projected use the
    // overload returning bool.
    Vector3f screen;
    (void)::WorldToScreenPoint(GetProjectionState(), world, screen);
    return screen;
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& screen) const
{
    Vector3f world;
    (void)::ScreenToWorldPoint(GetProjectionState(), screen, world);
    return world;
}

Ray Camera::ScreenPointToRay(const Vector3f& screen) const
{
    return ::ScreenPointToRay(GetProjectionState(), m_Settings.nearClip, screen);
}

Ray Camera::ViewportPointToRay(const Vector3f& viewport) const
{
    // The depth of the viewport point is replaced by 0, so only x and y choose the ray.
    return ScreenPointToRay(ViewportToScreenPoint(Vector3f(viewport.x, viewport.y, 0.0f)));
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& viewport) const
{
    return ::ViewportToScreenPoint(GetPixelRect(), viewport);
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& screen) const
{
    return ::ScreenToViewportPoint(GetPixelRect(), screen);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& world) const
{
    return ScreenToViewportPoint(WorldToScreenPoint(world));
}

float Camera::GetFarPlaneWorldWidth() const
{
    const Rectf pixels = GetPixelRect();
    // Unprojects two corners of the pixel rectangle that share the same y at far plane depth;
    // their distance apart is the width.
    const Vector3f left = ScreenToWorldPoint(Vector3f(pixels.x, pixels.y, m_Settings.farClip));
    const Vector3f right = ScreenToWorldPoint(Vector3f(pixels.x + pixels.width, pixels.y, m_Settings.farClip));
    return Magnitude(right - left);
}

// ---- Cull

void Camera::Cull()
{
    // Emptied before the validity check, so a camera that cannot render is left with no nodes
    // instead of those of an earlier cull.
    m_VisibleNodes.clear();
    if (!IsValidToRender())
        return;
    // Paired with LowerActiveRenderCount at the end; a return added in between would leave the
    // count raised.
    RaiseActiveRenderCount();
    if (Velto::GameObject* gameObject = GetGameObject())
        gameObject->DispatchMessage(kOnPreCull);
    // Taken after the message, so a handler that moves the camera or changes its lens still
    // affects this cull.
    const Matrix4x4f worldToClip = GetWorldToClipMatrix();
    // Terrains cull themselves through a managed method of the script
    // runtime's Terrain class; this runtime has none.
    if (IsActive() && GetEnabled())
    {
        float relative[32];
        GetLayerFarOffsets(relative);
        CameraCullParameters parameters;
        parameters.position = GetWorldPosition();
        parameters.worldToClip = worldToClip;
        parameters.cullingMask = m_Settings.cullingMask.m_Bits;
        // Points at the local array above, so the parameters must not be used after this block.
        parameters.relativeLayerDistances = relative;
        parameters.usePrecomputedVisibility = true;
        // The player loop expires visibility older than this counter; the
        // frame count restarts at a time reset and would not do.
        const TimeManager* time = GetTimeManager();
        parameters.frame = time ? time->GetCullingFrameCount() : 0;
        GetCameraRenderSeams().Cull(*this, parameters, m_VisibleNodes);
    }
    LowerActiveRenderCount();
}

// ---- Render

void Camera::Render(uint32_t flags, Shader* replacementShader, const std::string& replacementTag)
{
    // Nothing has been raised or bound yet, so leaving here needs no cleanup.
    if (!IsValidToRender())
        return;
    // A shader passed by the caller marks a special draw: no render messages, no filter
    // preparation and no filters. The camera's own replacement shader, picked up below, does not
    // count as explicit and keeps all of these.
    const bool isExplicit = replacementShader != nullptr;
    std::string tag = replacementTag;
    if (!isExplicit)
    {
        replacementShader = m_ReplacementShader.Get();
        tag = m_ReplacementTag;
    }
    RaiseActiveRenderCount();

    const TimeManager* time = GetTimeManager();
    const Vector3f position = GetWorldPosition();
    // Measured from one Render to the next: a move of 0.5 units with a delta of 0.02 seconds gives
    // 25 units per second.
    m_Velocity = CameraVelocity(position - m_LastPosition, time ? time->GetDeltaTime() : 0.0f);
    m_LastPosition = position;

    RenderManager* manager = GetRenderManagerPtr();
    if (manager)
        manager->SetCurrentCamera(this);
    // Must precede SetupRender: a depth pass leaves its own texture active, and SetupRender with
    // kRenderFlagSetViewport then binds the camera's surface again. It also publishes the textures
    // before the main loop draws.
    UpdateDepthTextures();
    SetupRender(flags | (isExplicit ? 0u : kRenderFlagPrepareFilters));
    DoRender(isExplicit, replacementShader, tag);

    CameraRenderSeams& seams = GetCameraRenderSeams();
    RenderTexture* target = GetTargetTexture();
    // A disabled camera rendered by a direct call skips flares, callbacks, filters and GUI unless
    // the flag forces them.
    const bool postSteps = (flags & kRenderFlagForcePostSteps) || GetEnabled();
    if (postSteps)
    {
        if (!replacementShader)
        {
            seams.RenderFlareLayer(*this);
            if (manager)
                manager->RenderObjectCallbacks();
        }
        if (!isExplicit)
        {
            RenderTexture* filterBuffer = seams.GetImageFilterBuffer(*this);
            // In this case SetupRender bound no texture and the scene went to the window, so its
            // pixels are copied into the buffer before the filters run.
            if (seams.HasImageFilters(*this) && UsesScreenGrab() && filterBuffer)
            {
                const RectInt grab = RoundRectToPixels(GetPixelRect());
                filterBuffer->GrabPixels(grab.x, grab.y, grab.width, grab.height);
            }
            seams.RunImageFilters(*this, target);
        }
    }
    // The filters have run by now; setting this makes GetTargetRect return the camera's own
    // rectangle again for the GUI layer.
    m_CurrentTargetTexture = target;
    if (postSteps && (!isExplicit || !replacementShader))
        seams.RenderGUILayer(*this);

    LowerActiveRenderCount();
    // Intermediate renderers last for one Render; they have to be added again to appear in the
    // next.
    seams.ClearIntermediateRenderers(*this);
    Prismal::ReleaseGrabTexture();
    ReleaseDepthTextures();
}

void Camera::SetupRender(uint32_t flags)
{
    CameraRenderSeams& seams = GetCameraRenderSeams();
    const int32_t path = CalculateRenderingPath();
    // Comes before the questions about filters and their buffer below, which decide the target.
    if (flags & kRenderFlagPrepareFilters)
        seams.PrepareImageFilters(*this, path);

    RenderTexture* chosen = nullptr;
    // With filters and a screen grab the target stays null, meaning the window. That cannot bypass
    // a target texture, because UsesScreenGrab is false when one is set. Otherwise the filter
    // buffer comes first, then the target texture.
    if (!(seams.HasImageFilters(*this) && UsesScreenGrab()))
    {
        chosen = seams.GetImageFilterBuffer(*this);
        if (!chosen)
            chosen = GetTargetTexture();
    }
    // Has to be set before GetTargetRect is called below, which reads it.
    m_CurrentTargetTexture = chosen;

    RenderManager* manager = GetRenderManagerPtr();
    const RectInt viewport = RoundRectToPixels(GetPixelRect());
    if (manager)
        manager->SetCurrentViewport(viewport);

    // Without a device the chosen target and the current viewport are still recorded.
    if (!IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    // The depth passes call with flags 0, so the texture they bound stays active and only matrices
    // and shader globals are loaded.
    if (flags & kRenderFlagSetViewport)
    {
        RectInt rect = viewport;
        if (chosen)
        {
            // The face index matters only for cubemaps; other textures get -1.
            RenderTexture::SetActive(chosen, chosen->IsCubemap() ? m_CubeFace : -1);
            rect = RoundRectToPixels(GetTargetRect());
        }
        else
        {
            RenderTexture::SetActive(nullptr);
        }
        FlipRectToDeviceY(device, rect);
        device.SetViewport(rect.x, rect.y, rect.width, rect.height);
    }
    device.SetProjectionMatrix(GetProjectionMatrix().GetPtr());
    device.SetViewMatrix(GetWorldToCameraMatrix().GetPtr());
    SetupShaderGlobals();
}

void Camera::DoRender(bool noMessages, Shader* replacementShader, const std::string& replacementTag)
{
    if (!IsValidToRender())
        return;
    Velto::GameObject* gameObject = GetGameObject();
    // Sent after the matrices went to the device but before the clear, so a handler that changes
    // the background color or clear flags affects this frame.
    if (!noMessages && gameObject)
        gameObject->DispatchMessage(kOnPreRender);

    CameraRenderSeams& seams = GetCameraRenderSeams();
    // A replacement draw has no skybox to cover the background, so the clear must then include
    // color.
    const bool skybox = !replacementShader && seams.HasSkyboxMaterial(*this);
    ClearCameraTarget(m_Settings.clearFlags, GetTargetRect(), m_Settings.backgroundColor, skybox, 1.0f, 0);
    if (replacementShader)
    {
        // Without a replacement loop the target is cleared and nothing is drawn into it.
        if (seams.HasReplacementLoop())
            seams.RenderReplacementLoop(*this, m_VisibleNodes, *replacementShader, replacementTag);
    }
    else
    {
        seams.RenderLoop(*this, CalculateRenderingPath(), m_VisibleNodes);
    }
    // Object draws can leave a normal mode or a flipped winding on the device; later draws start
    // from the neutral state.
    if (IsGfxDevice())
        GetGfxDevice().SetNormalizationAndWinding(kNormalizationDisabled, false);

    // The handlers above may have destroyed the game object.
    gameObject = GetGameObject();
    if (!noMessages && gameObject)
        gameObject->DispatchMessage(kOnPostRender);
}

void Camera::SetupShaderGlobals()
{
    if (!IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    const Transform* transform = GetTransform();
    const Vector3f position = GetWorldPosition();
    params.SetVectorParam(kShaderVecWorldSpaceCameraPos, Vector4f(position.x, position.y, position.z, 0.0f));
    // These come straight from the transform, so an explicit view matrix does not show in them,
    // unlike in the view matrix SetupRender sets.
    const Matrix4x4f worldToLocal = transform ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
    const Matrix4x4f localToWorld = transform ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
    params.SetMatrixParam(kShaderMatWorldToCamera, worldToLocal);
    params.SetMatrixParam(kShaderMatCameraToWorld, localToWorld);
    if (Prismal::PropertySheet* global = Prismal::GetGlobalPropertySheet())
    {
        Matrix4x4f flipY = Matrix4x4f::identity;
        // Multiplied on the right, this negates y in camera space before the step to world space:
        // local (1, 2, 3) is treated as (1, -2, 3).
        flipY.Get(1, 1) = -1.0f;
        static const PersistentPropertyName kReflectionName("_Reflection");
        const FastPropertyName kReflection = kReflectionName.Get();
        global->SetMatrix(kReflection, localToWorld * flipY);
    }

    const TimeManager* time = GetTimeManager();
    const float t = time ? static_cast<float>(time->GetCurTime()) : 0.0f;
    const float pi = 3.14159265358979f;
    // At t = 40 this holds (2, 40, 80, 120).
    params.SetVectorParam(kShaderVecTime, Vector4f(t / 20.0f, t, t * 2.0f, t * 3.0f));
    params.SetVectorParam(kShaderVecSinTime,
                          Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t)));
    params.SetVectorParam(kShaderVecCosTime,
                          Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t)));
    // The remainders keep the angles below pi however long the game runs: t = 4 gives about (0.86,
    // 1.72, 2.58, 0.29).
    params.SetVectorParam(kShaderVecPiTime, Vector4f(std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi),
                                                     std::fmod(4.0f * t, pi)));

    const float nearClip = m_Settings.nearClip;
    const float farClip = m_Settings.farClip;
    // The first component tells shaders whether the device flips the projection; the last spares
    // them a division by the far distance.
    params.SetVectorParam(kShaderVecProjectionParams,
                          Vector4f(kDeviceFlipsProjection ? -1.0f : 1.0f, nearClip, farClip, 1.0f / farClip));
    const Rectf pixels = GetPixelRect();
    // A 1000 by 500 rectangle gives (1000, 500, 1.001, 1.002); the fractions above 1 are the size
    // of one pixel.
    params.SetVectorParam(kShaderVecScreenParams, Vector4f(pixels.width, pixels.height, 1.0f + 1.0f / pixels.width,
                                                           1.0f + 1.0f / pixels.height));
    const float ratio = farClip / nearClip;
    // For a depth d from 0 to 1, 1 / (x * d + y) is the distance as a share of the far plane and 1
    // / (z * d + w) the distance itself. Near 0.5 and far 100 give (-199, 200, -1.99, 2): d = 0
    // yields 0.5 and d = 1 yields 100.
    params.SetVectorParam(kShaderVecZBufferParams,
                          Vector4f(1.0f - ratio, ratio, (1.0f - ratio) / farClip, ratio / farClip));
}

bool Camera::UsesScreenGrab() const
{
    if (CalculateRenderingPath() == kRenderPathDeferred || GetTargetTexture())
        return false;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    if (quality && quality->GetCurrent().antiAliasing > 1 && GetGraphicsCaps().hasMultisample)
        return true;
    // The other clear flags keep the color already in the window, which a separate filter buffer
    // would not contain, so the camera draws over it there and grabs the result.
    return m_Settings.clearFlags != kCameraClearSkybox && m_Settings.clearFlags != kCameraClearSolidColor;
}

// ---- Depth textures

void Camera::UpdateDepthTextures()
{
    static const ShaderKeyword kSoftParticles = GetShaderKeywordIndex("SOFTPARTICLES_ON");
    // Switched off first, so a camera without depth data does not inherit the keyword from the one
    // rendered before it.
    DisableShaderKeyword(kSoftParticles);
    int32_t mode = m_DepthTextureMode;
    const int32_t path = CalculateRenderingPath();
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const bool soft = quality && quality->GetCurrent().softParticles;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (path == kRenderPathDeferred)
    {
        if (soft)
            EnableShaderKeyword(kSoftParticles);
        // Only the local copy of the mode changes. On this path a separate depth pass is drawn
        // just where the device lacks a depth-stencil texture, and the normals pass is dropped.
        if (caps.hasDepthStencilTexture)
            mode &= ~kDepthTexture;
        else
            mode |= kDepthTexture;
        mode &= ~kDepthNormalsTexture;
    }
    // Leaving here keeps the keyword as the deferred branch set it; on other paths it is still
    // off.
    if (mode == 0 || !RenderTexture::IsEnabled() || caps.shaderLevel < 20 ||
        !caps.supportsRenderTextureFormat[kRTFormatDepth])
        return;
    // Soft particles do not request a depth texture themselves; outside the deferred path they
    // work only if the mode already asks for one.
    if (soft && (mode & kDepthTexture))
        EnableShaderKeyword(kSoftParticles);
    if (!IsValidToRender())
        return;
    if (mode & kDepthTexture)
    {
        // Pixels no object covers stay white, matching the depth of 1 that the buffer is cleared
        // to.
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        RenderDepthPass("Hidden/Camera-DepthTexture", kRTFormatDepth, white, "_CameraDepthTexture", m_DepthTexture);
    }
    if (mode & kDepthNormalsTexture)
    {
        const float facing[4] = {0.5f, 0.5f, 1.0f, 1.0f};
        RenderDepthPass("Hidden/Camera-DepthNormalTexture", kRTFormatARGB32, facing, "_CameraDepthNormalsTexture",
                        m_DepthNormalsTexture);
    }
}

// Draws the visible nodes with the named shader into a pooled texture, publishes it under
// propertyName and keeps it in slot for ReleaseDepthTextures. A missing shader, loop, pool or
// device returns before slot is touched.
void Camera::RenderDepthPass(const char* shaderName, int32_t format, const float clearColor[4],
                             const char* propertyName, RenderTexture*& slot)
{
    CameraRenderSeams& seams = GetCameraRenderSeams();
    const ScriptMapper* mapper = GetScriptMapperOrNull();
    Shader* shader = mapper ? dynamic_cast<Shader*>(mapper->FindShader(shaderName)) : nullptr;
    if (!shader || !shader->IsSupported() || !seams.HasReplacementLoop())
        return;
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (!pool || !IsGfxDevice())
        return;
    // Gives back a texture still held from before, since overwriting the pointer would keep it
    // from returning to the pool. If the request below fails, slot stays null.
    if (slot)
    {
        pool->ReleaseTempBuffer(slot);
        slot = nullptr;
    }
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, kRTFormatDepth, format, false, false);
    if (!texture)
        return;
    GfxDevice& device = GetGfxDevice();
    RenderTexture::SetActive(texture);
    device.Clear(7, clearColor, 1.0f, 0);
    // Flags 0 load the camera's matrices and globals without replacing the texture just bound.
    SetupRender(0);
    RaiseActiveRenderCount();
    seams.RenderReplacementLoop(*this, m_VisibleNodes, *shader, "RenderType");
    device.SetNormalizationAndWinding(kNormalizationDisabled, false);
    LowerActiveRenderCount();
    // Published only once the pass is complete, so shaders drawn during it do not sample the
    // texture being written.
    Shader::SetGlobalTexture(FastPropertyName(propertyName), texture);
    slot = texture;
}

void Camera::ReleaseDepthTextures()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    for (RenderTexture** slot : {&m_DepthTexture, &m_DepthNormalsTexture})
    {
        // Without a pool the pointers are still cleared, so a second call, such as the
        // destructor's after a Render, releases nothing twice.
        if (*slot && pool)
            pool->ReleaseTempBuffer(*slot);
        *slot = nullptr;
    }
}

Vector3f CameraVelocity(const Vector3f& moved, float delta)
{
    return moved * SafeReciprocal(delta);
}

// ---- Clearing

uint32_t CameraClearBits(uint32_t clearFlags, bool skyboxPresent)
{
    // Bit 1 is color, so 6 clears the rest and leaves the picture. A skybox paints the background
    // itself and needs no color clear; without its material the background color has to fill in.
    // Solid color and unknown values take the full clear.
    switch (clearFlags)
    {
    case kCameraClearDepthOnly: return 6;
    case kCameraClearNothing: return 0;
    case kCameraClearSkybox: return skyboxPresent ? 6 : 7;
    default: return 7;
    }
}

void ClearCameraTarget(uint32_t clearFlags, const Rectf& rect, const ColorRGBAf& color, bool skyboxPresent, float depth,
                       int stencil)
{
    const uint32_t bits = CameraClearBits(clearFlags, skyboxPresent);
    if (bits == 0 || !IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    RectInt pixels = RoundRectToPixels(rect);
    FlipRectToDeviceY(device, pixels);
    // Confines the clear to this camera's rectangle, so cameras sharing the target keep their
    // pixels.
    device.SetScissorRect(pixels.x, pixels.y, pixels.width, pixels.height);
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    const int64_t start = GfxDeviceStats::GetTicks();
    device.Clear(bits, rgba, depth, stencil);
    device.GetFrameStats().AddClearTime(GfxDeviceStats::GetTicks() - start);
    // Left on, the scissor would also clip the draws that follow.
    device.DisableScissor();
}
