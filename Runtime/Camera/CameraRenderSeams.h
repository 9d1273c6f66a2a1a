#pragma once
// What a camera's cull and render ask of the parts of the pipeline that are
// built on top of it: the culler and the camera's intermediate renderers, the
// render loops (the entry of the rendering paths and the shader-replacement
// loop), the skybox material, the flare layer, the image filters and the GUI
// layer. Several subsystems serve this seam, so it has exactly one
// implementation, in the top library (Runtime/Engine/EngineSeams.cpp), which
// forwards each method to the subsystem that serves it. Until one is
// installed the defaults below stand in: nothing is culled and nothing but
// the clear, the image filters and the GUI layer are drawn; the culler,
// intermediate renderers, image filters and the GUI layer, which live in this
// library, are served by the defaults themselves. Main thread only.
//
// The count of culls and renders in progress lives here too: the camera
// raises it around its cull, its render and each depth pass, and the culler
// reads it to tell a flush in the middle of rendering.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

class Camera;
class RenderTexture;
class Shader;
struct VisibleNode;

// The renderers a camera sees, in the order the culling scene produced them.
typedef std::vector<VisibleNode*> VisibleNodeList;

// What one cull of a camera hands the culler.
struct CameraCullParameters
{
    Vector3f position;
    Matrix4x4f worldToClip;
    uint32_t cullingMask = 0;
    // Per layer: 0 for the far plane, else the layer's distance minus far.
    const float* relativeLayerDistances = nullptr;
    bool usePrecomputedVisibility = true;
    // The time manager's culling frame counter: the culling scene stamps what
    // it sees with it and expires what the player loop's count has passed.
    int32_t frame = 0;
};

class CameraRenderSeams
{
public:
    virtual ~CameraRenderSeams() = default;

    // ---- Culler and intermediate renderers (served by this library: the
    // defaults are the real ones)
    // Fills `out` with what the camera sees (the camera's intermediate
    // renderers included), through the camera's culler.
    virtual void Cull(Camera& camera, const CameraCullParameters& parameters, VisibleNodeList& out);
    // The camera is disabled: its culler lets go of its last result.
    virtual void FlushCuller(Camera& camera);
    // The camera is destroyed: its culler goes.
    virtual void DestroyCuller(Camera& camera);
    // After every render of the camera, and when it is destroyed.
    virtual void ClearIntermediateRenderers(Camera& camera);

    // ---- Render loops
    // The loop of the rendering path over the visible renderers.
    virtual void RenderLoop(Camera& /*camera*/, int32_t /*renderingPath*/, VisibleNodeList& /*nodes*/) {}
    // False while no replacement loop exists: replacement renders (the depth
    // passes among them) are skipped.
    virtual bool HasReplacementLoop() { return false; }
    virtual void RenderReplacementLoop(Camera& /*camera*/, VisibleNodeList& /*nodes*/, Shader& /*shader*/,
                                       const std::string& /*tag*/)
    {
    }

    // ---- Skybox
    // The render settings' skybox material exists: clear flag 1 then leaves
    // the colour to the skybox.
    virtual bool HasSkyboxMaterial(Camera& /*camera*/) { return false; }

    // ---- Flare layer, image filters, GUI layer
    // The camera's game object's enabled flare layer, if any. Served by this
    // library (Runtime/Camera/FlareManager): the default is the real one.
    virtual void RenderFlareLayer(Camera& camera);
    // The image filters are served by this library (Runtime/Camera/ImageFilters):
    // the defaults are the real ones. The deferred path, which is never
    // drawn, would render into the filter texture even without filters.
    virtual bool HasImageFilters(Camera& camera);
    virtual void PrepareImageFilters(Camera& camera, int32_t renderingPath);
    // The texture the filter chain reads (the camera renders into it), or null.
    virtual RenderTexture* GetImageFilterBuffer(Camera& camera);
    // Runs the filter chain from the filter buffer into `target` (null: the screen).
    virtual void RunImageFilters(Camera& camera, RenderTexture* target);
    // The camera's game object's enabled GUI layer, if any. Served by this
    // library (Runtime/Camera/RenderLayers/GUILayer): the default is the real one.
    virtual void RenderGUILayer(Camera& camera);
};

// Null restores the defaults. The caller keeps ownership.
void SetCameraRenderSeams(CameraRenderSeams* seams);
CameraRenderSeams& GetCameraRenderSeams();

// Culls and renders in progress (cameras, depth passes, the culler's own).
int32_t GetActiveRenderCount();
void RaiseActiveRenderCount();
// Back at 0, the visible nodes whose renderers left meanwhile go back to
// their pool.
void LowerActiveRenderCount();
