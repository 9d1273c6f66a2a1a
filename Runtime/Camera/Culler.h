#pragma once
// Culler: one per camera, created at its first cull. It runs the culling
// scene for the camera, collects what is seen into the camera's visible node
// list (creating or refreshing each renderer's visible node) and, once the
// whole scene is culled, sends "OnWillRenderObject" to the renderers that
// want it. It refuses to cull its camera from inside that camera's cull, and
// raises the active-render count while it works so that a flush in the middle
// of rendering can be reported. Main thread only.

#include "Runtime/Camera/CameraRenderSeams.h"

#include <cstdint>

class IntermediateRendererList;
struct SceneNode;
namespace Velto
{
class Scene;
}

class Culler
{
public:
    Culler();
    ~Culler();
    Culler(const Culler&) = delete;
    Culler& operator=(const Culler&) = delete;

    void Cull(const Vector3f& cameraPosition, const Matrix4x4f& worldToClip, uint32_t cullingMask,
              const float relativeLayerDistances[32], const IntermediateRendererList* extra, VisibleNodeList& output,
              bool usePVS, int32_t frame);
    // Empties the output list, which stays attached.
    void Flush();
    VisibleNodeList* GetOutput() const { return m_Output; }

private:
    static void OnNode(void* culler, SceneNode& node, int32_t frame, bool intermediate);

    VisibleNodeList* m_Output = nullptr;
    VisibleNodeList* m_WillRender = nullptr;
    // The scene being culled, during a cull.
    Velto::Scene* m_Scene = nullptr;
    bool m_Culling = false;
};

// Raises or lowers the active-render count; lowering it to 0 gives back the
// visible nodes whose renderers left meanwhile.
void SetCullingRenderActive(bool active);
// Flushes every live culler and destroys every visible node of the scene
// (level loads, before the old level's objects go).
void FlushAllCulling();
size_t GetLiveCullerCount();
