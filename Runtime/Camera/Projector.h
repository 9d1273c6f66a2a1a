#pragma once
// Projector: projects a material onto the geometry inside its frustum (blob
// shadows, decals). While enabled on an active game object it is one of the
// render manager's renderables, at its material's queue (2501 for none or the
// plain geometry queue, so it draws after the opaque objects). When the
// current camera's loop reaches that queue, the projector culls the scene with
// its own frustum and draws every receiver the camera also sees once more
// with its material, handing the shader `_Projector`, `_ProjectorDistance`
// and `_ProjectorClip`, which map the receiver into the projector's texture
// space and depth range. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

struct SceneNode;
namespace Velto
{
class Material;
} // namespace Velto

class Projector : public Behaviour, public Renderable
{
    VELTO_DECLARE_CLASS(Projector, Behaviour)
    VELTO_DECLARE_TRANSFER(Projector)
public:
    // Queue of a projector without material, and of one whose material
    // draws with the opaque geometry.
    static constexpr int32_t kDefaultQueue = 2501;

    // Enabled, without material.
    Projector(BaseAllocator* allocator, int32_t mode);
    // Leaves the render manager's renderables.
    ~Projector() override;

    void ResetToDefaults() override;
    // Re-listed at the material's queue as it is now.
    void AddToManager() override;
    void RemoveFromManager() override;
    void RenderRenderable() override;

    Matrix4x4f GetProjectorProjection() const;
    // Finite frustum: far beyond near, a positive perspective near, non-zero
    // field of view, orthographic size and aspect (what cameras ask).
    bool IsValidToRender() const;

    float GetNearClipPlane() const { return m_NearClipPlane; }
    void SetNearClipPlane(float value) { m_NearClipPlane = value; }
    float GetFarClipPlane() const { return m_FarClipPlane; }
    void SetFarClipPlane(float value) { m_FarClipPlane = value; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value) { m_FieldOfView = value; }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float value) { m_AspectRatio = value; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value) { m_Orthographic = value; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value) { m_OrthographicSize = value; }
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers; }
    void SetIgnoreLayers(uint32_t mask) { m_IgnoreLayers = mask; }
    Velto::Material* GetMaterial() const;
    // Takes effect on the render queue at the next enable.
    void SetMaterial(Velto::Material* material);

private:
    // The scene's cull callback: one receiver the projector frustum holds.
    static void RenderReceiver(void* record, SceneNode& node, int32_t frame, bool intermediate);

    float m_NearClipPlane = 0.1f;
    float m_FarClipPlane = 100.0f;
    float m_FieldOfView = 60.0f;
    float m_AspectRatio = 1.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 10.0f;
    uint32_t m_IgnoreLayers = 0;
    PPtr<Velto::Material> m_Material;
};
