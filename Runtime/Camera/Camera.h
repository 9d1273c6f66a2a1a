#pragma once
// Camera: the component that turns the scene into one image. While enabled on
// an active game object it is listed with the render manager, which each frame
// culls it (the visible renderers into its list) and renders it: render
// target, viewport, matrices and built-in shader values on the device, the
// clear, "OnPreRender", the render loop of its rendering path, "OnPostRender",
// then the flare layer, the "OnRenderObject" behaviours, the image filters and
// the GUI layer. Its stored settings are CameraSettings; the conversions
// between world, screen and viewport space are the CameraUtil functions over
// the camera's matrices. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Camera/CameraSettings.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Math/Vector3.h"

#include <memory>
#include <string>

class Culler;
class ImageFilters;
class IntermediateRendererList;
class RenderLoop;
class Transform;

class Camera : public Behaviour
{
    VELTO_DECLARE_CLASS(Camera, Behaviour)
    VELTO_DECLARE_TRANSFER(Camera)
public:
    // Render flags.
    enum : uint32_t
    {
        // Run the steps after drawing even while the camera is disabled.
        kRenderFlagForcePostSteps = 1 << 0,
        // Activate the render target and set the device viewport.
        kRenderFlagSetViewport = 1 << 1,
        // Added when no replacement shader is passed: the image filters prepare.
        kRenderFlagPrepareFilters = 1 << 2,
    };
    // Depth texture mode bits.
    enum : int32_t
    {
        kDepthTexture = 1 << 0,
        kDepthNormalsTexture = 1 << 1,
    };

    Camera(BaseAllocator* allocator, int32_t mode);
    // Releases the depth textures, leaves the render manager, clears the
    // intermediate renderers and lets the culler go.
    ~Camera() override;

    static void InitializeClass();

    // ---- Component hooks
    void ResetToDefaults() override;
    // The stored settings repaired (rendering path, near and far planes).
    void RepairAfterLoad() override;
    // Re-listed (a changed depth or target texture takes effect) unless the
    // mode has bit 0; matrices dirty, implicit aspect recomputed, old clear
    // flags converted.
    void AfterLoad(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // ---- Settings
    const CameraSettings& GetSettings() const { return m_Settings; }
    // Changes that alter the matrices go through the setters below; this is
    // for loaders, tools and tests, which call AfterLoad or MarkMatricesDirty.
    CameraSettings& GetSettingsInternal() { return m_Settings; }
    float GetDepth() const { return m_Settings.depth; }
    void SetDepth(float depth) { m_Settings.depth = depth; }
    RenderTexture* GetTargetTexture() const;
    void SetTargetTexture(RenderTexture* texture) { m_Settings.targetTexture = texture; }
    void SetNormalizedViewportRect(const Rectf& rect);
    void SetNear(float nearClip);
    void SetFar(float farClip);
    void SetFieldOfView(float degrees);
    void SetOrthographic(bool orthographic);
    void SetOrthographicSize(float size);
    float GetAspect() const { return m_Aspect; }
    // An explicit aspect stays until ResetAspect.
    void SetAspect(float aspect);
    void ResetAspect();
    int32_t GetDepthTextureMode() const { return m_DepthTextureMode; }
    void SetDepthTextureMode(int32_t mode) { m_DepthTextureMode = mode; }
    void SetReplacementShader(Shader* shader, const std::string& tag);
    void SetLayerCullDistance(int layer, float distance);
    // Per layer: 0 for the far plane, else the layer's distance minus far.
    void GetLayerFarOffsets(float out[32]) const;

    bool IsValidToRender() const { return ::IsValidToRender(m_Settings); }
    int32_t CalculateRenderingPath() const;

    // ---- Matrices and rectangles
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    // The projection with another near plane; not cached.
    Matrix4x4f GetProjectionMatrixWithNear(float nearClip) const;
    // The viewport in pixels of the target texture, else of the render
    // manager's window (its origin taken as (0, 0)).
    Rectf GetPixelRect() const;
    // The whole texture rendered into when that is the filter buffer, else
    // the pixel rect.
    Rectf GetTargetRect() const;
    void MarkMatricesDirty();
    // With an implicit aspect: pixel width over height (the render manager
    // calls it when the window changes size).
    void UpdateImplicitAspect();
    Vector3f GetWorldPosition() const;

    // ---- Conversions (CameraUtil over this camera)
    bool WorldToScreenPoint(const Vector3f& world, Vector3f& outScreen) const;
    Vector3f WorldToScreenPoint(const Vector3f& world) const;
    Vector3f ScreenToWorldPoint(const Vector3f& screen) const;
    Ray ScreenPointToRay(const Vector3f& screen) const;
    Ray ViewportPointToRay(const Vector3f& viewport) const;
    Vector3f ViewportToScreenPoint(const Vector3f& viewport) const;
    Vector3f ScreenToViewportPoint(const Vector3f& screen) const;
    Vector3f WorldToViewportPoint(const Vector3f& world) const;
    float GetFarPlaneWorldWidth() const;

    // ---- Cull and render
    void Cull();
    void Render(uint32_t flags, Shader* replacementShader, const std::string& replacementTag);
    void SetupRender(uint32_t flags);
    void DoRender(bool noMessages, Shader* replacementShader, const std::string& replacementTag);
    void SetupShaderGlobals();
    void UpdateDepthTextures();
    // The filters read a copy of the frame buffer rather than rendering into
    // their own buffer.
    bool UsesScreenGrab() const;

    VisibleNodeList& GetVisibleNodes() { return m_VisibleNodes; }
    // Created at the first cull; null before.
    Culler* GetCuller() const { return m_Culler.get(); }
    Culler& GetOrCreateCuller();
    void DestroyCuller();
    // Drawn by this camera only; cleared after each of its renders.
    IntermediateRendererList& GetIntermediateRenderers() { return *m_IntermediateRenderers; }
    // The entry of the rendering paths, with its lists; lives as long as the
    // camera so its arrays keep their memory.
    RenderLoop& GetRenderLoop() { return *m_RenderLoop; }
    // The camera's filter chain ("OnRenderImage" scripts among them).
    ImageFilters& GetImageFilters() { return *m_ImageFilters; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    // The texture rendered into now (null: the screen).
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }

    void TransformChanged(int32_t mask);

private:
    Transform* GetTransform() const;
    CameraProjectionState GetProjectionState() const;
    void ReleaseDepthTextures();
    void RenderDepthPass(const char* shaderName, int32_t format, const float clearColor[4], const char* propertyName,
                         RenderTexture*& slot);

    CameraSettings m_Settings;
    VisibleNodeList m_VisibleNodes;
    std::unique_ptr<Culler> m_Culler;
    std::unique_ptr<IntermediateRendererList> m_IntermediateRenderers;
    std::unique_ptr<RenderLoop> m_RenderLoop;
    std::unique_ptr<ImageFilters> m_ImageFilters;
    float m_LayerCullDistances[32] = {};
    float m_Aspect = 1.0f;

    mutable Matrix4x4f m_WorldToCameraMatrix;
    mutable Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldToClipMatrix;
    mutable bool m_DirtyWorldToCamera = true;
    mutable bool m_DirtyProjection = true;
    mutable bool m_DirtyWorldToClip = true;
    bool m_ImplicitWorldToCamera = true;
    bool m_ImplicitProjection = true;
    bool m_ImplicitAspect = true;

    RenderTexture* m_CurrentTargetTexture = nullptr;
    int m_CubeFace = 0;
    PPtr<Shader> m_ReplacementShader;
    std::string m_ReplacementTag;
    int32_t m_DepthTextureMode = 0;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;

    Vector3f m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_LastPosition = Vector3f(0.0f, 0.0f, 0.0f);
};

// World units per second from the distance moved over a frame of delta
// seconds; a delta of 1e-5 or less counts as one second.
Vector3f CameraVelocity(const Vector3f& moved, float delta);

// The device's clear bits for a camera's clear flags (0: no clear).
uint32_t CameraClearBits(uint32_t clearFlags, bool skyboxPresent);
// Clears rect of the current target (scissored to it) as the flags say; the
// time spent goes into the device's frame statistics.
void ClearCameraTarget(uint32_t clearFlags, const Rectf& rect, const ColorRGBAf& color, bool skyboxPresent, float depth,
                       int stencil);
