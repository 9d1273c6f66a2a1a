#include "Runtime/Engine/EngineSeams.h"

#include "External/prismal/Library/pass.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/ReplacementRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#if VELTO_WITH_MONO
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Engine/EngineInternalCalls.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoRuntime.h"
#endif

namespace
{
// Level loads and shutdown.
class EngineLevelSwitchingServices final : public LevelSwitchingServices
{
    typedef LevelSwitchingServices Default;

public:
    // Player layer: the on-screen keyboard.
    void HideKeyboardIfOpen() override { Default::HideKeyboardIfOpen(); }
    // Cameras and rendering.
    void FlushAllCulling() override { ::FlushAllCulling(); }
    // Render textures and their pool (graphics device).
    void ReleaseAllRenderTextures() override { RenderTexture::ReleaseAll(); }
    // Graphics device: what was loaded was set up behind its state cache, so
    // the next draw sets every state again. No device (a loader without
    // graphics): nothing cached.
    void InvalidateGraphicsState() override
    {
        if (IsGfxDevice())
            GetGfxDevice().ResetCachedState();
    }
    void DestroyHiddenRendererTransform() override { ::DestroyHiddenRendererTransform(); }
    void ReleaseAllRenderBuffers() override
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseAll();
    }
    // Grab passes (shaders).
    void ResetGrabTexture() override { Prismal::ResetGrabTexture(); }
    // Meshes and particles (the random generators are the particles').
    void SetRandomSeed(int32_t generator, uint32_t seed) override { SetEngineRandomSeed(generator, seed); }
    void UpdateAllParticleEmitters() override { ParticleEmitter::UpdateAllEmitters(); }
    void ProcessPendingRendererUpdates() override { Renderer::ProcessPendingUpdates(); }
    // Text meshes (GUI).
    void FlushTextMeshGenerator() override { TextMeshGenerator2::Flush(); }
    // Lightmaps (rendering).
    int32_t GetLightmapCount(Object& lightmapSettings) override
    {
        LightmapSettings* settings = dynamic_cast<LightmapSettings*>(&lightmapSettings);
        return settings ? int32_t(settings->GetLightmaps().size()) : 0;
    }
    // Renderers (meshes): an additive load's lightmapped renderers move past
    // the lightmaps already there.
    bool IsLightmapped(Object& renderer) override
    {
        Renderer* component = dynamic_cast<Renderer*>(&renderer);
        return component && component->IsLightmapped();
    }
    void ShiftLightmapIndex(Object& renderer, int32_t offset) override
    {
        if (Renderer* component = dynamic_cast<Renderer*>(&renderer))
            component->SetLightmapIndex(component->GetLightmapIndex() + offset);
    }
    void AppendLightmaps(Object& current, Object& loaded) override
    {
        LightmapSettings* into = dynamic_cast<LightmapSettings*>(&current);
        LightmapSettings* from = dynamic_cast<LightmapSettings*>(&loaded);
        if (into && from)
            into->AppendLightmaps(from->GetLightmaps());
    }
    // Scripting: the built-in terrain script.
    bool IsTerrainScriptComponent(Object& monoBehaviour) override
    {
        return Default::IsTerrainScriptComponent(monoBehaviour);
    }
};

// Cameras, culling, the render manager and temporary render buffers.
class EngineRenderFrameHooks final : public RenderFrameHooks
{
    typedef RenderFrameHooks Default;

public:
    void ExpireVisibility(int16_t frame) override
    {
        if (Velto::Scene* scene = GetScenePtr())
            scene->ExpireVisibility(frame);
    }
    void GarbageCollectRenderBuffers() override
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->GarbageCollect();
    }
    void RenderOffscreenCameras() override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RenderOffscreenCameras();
    }
    void RenderCameras() override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RenderCameras();
    }
    void ClearIntermediateRenderers() override
    {
        if (Velto::Scene* scene = GetScenePtr())
            scene->ClearIntermediateRenderers();
    }
};

// What a camera's cull and render ask of the pipeline above it.
class EngineCameraRenderSeams final : public CameraRenderSeams
{
    typedef CameraRenderSeams Default;

public:
    // The culler and the camera's intermediate renderers are the rendering
    // library's own: the base class serves them.
    // The render loops.
    void RenderLoop(Camera& camera, int32_t renderingPath, VisibleNodeList& nodes) override
    {
        camera.GetRenderLoop().Render(camera, renderingPath, nodes, false);
    }
    bool HasReplacementLoop() override { return true; }
    void RenderReplacementLoop(Camera&, VisibleNodeList& nodes, Shader& shader, const std::string& tag) override
    {
        RenderWithReplacementShader(nodes, shader, tag);
    }
    // The skybox.
    bool HasSkyboxMaterial(Camera& camera) override { return GetCameraSkyboxMaterial(camera) != nullptr; }
    // Flares, image filters and the GUI layer.
    void RenderFlareLayer(Camera& camera) override { Default::RenderFlareLayer(camera); }
    bool HasImageFilters(Camera& camera) override { return Default::HasImageFilters(camera); }
    void PrepareImageFilters(Camera& camera, int32_t renderingPath) override
    {
        Default::PrepareImageFilters(camera, renderingPath);
    }
    RenderTexture* GetImageFilterBuffer(Camera& camera) override { return Default::GetImageFilterBuffer(camera); }
    void RunImageFilters(Camera& camera, RenderTexture* target) override { Default::RunImageFilters(camera, target); }
    // The GUI layer is the rendering library's own: the base class serves it.
    void RenderGUILayer(Camera& camera) override { Default::RenderGUILayer(camera); }
};

// Renderers, skinned meshes and particles.
class EngineMeshFrameHooks final : public MeshFrameHooks
{
    typedef MeshFrameHooks Default;

public:
    void UpdateAllParticleEmitters() override { ParticleEmitter::UpdateAllEmitters(); }
    void ProcessPendingRendererUpdates() override { Renderer::ProcessPendingUpdates(); }
    void UpdateAllSkinnedMeshes() override { SkinnedMeshRenderer::UpdateAllSkinnedMeshes(); }
};

#if VELTO_WITH_MONO
// The GUI's OnGUI list, the render manager's OnRenderObject list, the cameras'
// image filters and physics' collision records.
class EngineMonoBehaviourNeighbours final : public MonoBehaviourNeighbours
{
    typedef MonoBehaviourNeighbours Default;

public:
    // GUI.
    void AddToGUIList(MonoBehaviourListNode& node) override
    {
        if (GUIManager* gui = GetGUIManagerPtr())
            gui->AddBehaviour(node);
    }
    // Cameras and rendering.
    void AddToRenderObjectList(MonoBehaviourListNode& node) override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->GetRenderObjectList().PushBack(node);
    }
    void AddImageFilter(Velto::Component& camera, MonoBehaviour& behaviour) override
    {
        AddScriptImageFilter(camera, behaviour);
    }
    void RemoveImageFilter(Velto::Component& camera, MonoBehaviour& behaviour) override
    {
        RemoveScriptImageFilter(camera, behaviour);
    }
    // Physics.
    MonoObject* CollisionToScriptingObject(const void* record) override
    {
        return ::CollisionToScriptingObject(*static_cast<const CollisionRecord*>(record));
    }
};
#endif
} // namespace

void InstallEngineSeams()
{
    static EngineLevelSwitchingServices levelSwitching;
    static EngineRenderFrameHooks renderHooks;
    static EngineMeshFrameHooks meshHooks;
    static EngineCameraRenderSeams cameraSeams;
    SetLevelSwitchingServices(&levelSwitching);
    SetCameraRenderSeams(&cameraSeams);
    SetFrameHooks<RenderFrameHooks>(&renderHooks);
    SetFrameHooks<MeshFrameHooks>(&meshHooks);
#if VELTO_WITH_MONO
    static EngineMonoBehaviourNeighbours neighbours;
    SetMonoBehaviourNeighbours(&neighbours);
    // The bodies of internal calls live in every library from scripting up,
    // so their one registration is generated into this library.
    SetInternalCallRegistration(&RegisterEngineInternalCalls);
#endif
}
