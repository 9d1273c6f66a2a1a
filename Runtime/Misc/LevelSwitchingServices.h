#pragma once
// What a level switch and shutdown ask of subsystems that sit above the
// player layer: culling, the random generators, text meshes, render textures
// and buffers, the graphics device's state cache, particles, renderers and
// lightmaps. Until a subsystem serves a method its default does nothing (and
// the lightmap queries answer "none"), which is what a player without those
// subsystems needs. The on-screen keyboard lives in the player layer, so its
// default is the real one.
// Several subsystems serve this seam, so it has exactly one implementation, in
// the top library (Runtime/Engine/EngineSeams.cpp), which forwards each method
// to the subsystem that serves it: a subsystem adds its forwarding line there
// and never installs a partial object of its own.

#include <cstdint>

class Object;

class LevelSwitchingServices
{
public:
    virtual ~LevelSwitchingServices() = default;

    // ---- Replacing load
    // The on-screen keyboard's HideKeyboardIfOpen.
    virtual void HideKeyboardIfOpen();
    virtual void FlushAllCulling() {}
    // generator 0..3 of the engine's random generators.
    virtual void SetRandomSeed(int32_t /*generator*/, uint32_t /*seed*/) {}

    // ---- After a load (also at shutdown: FlushTextMeshGenerator)
    virtual void FlushTextMeshGenerator() {}
    virtual void ReleaseAllRenderTextures() {}
    virtual void InvalidateGraphicsState() {}
    virtual void UpdateAllParticleEmitters() {}
    virtual void ProcessPendingRendererUpdates() {}

    // ---- Lightmaps of an additive load
    // The number of lightmaps a LightmapSettings holds.
    virtual int32_t GetLightmapCount(Object& /*lightmapSettings*/) { return 0; }
    // The renderer samples a lightmap.
    virtual bool IsLightmapped(Object& /*renderer*/) { return false; }
    virtual void ShiftLightmapIndex(Object& /*renderer*/, int32_t /*offset*/) {}
    // A script component whose script is the built-in "Terrain" script.
    virtual bool IsTerrainScriptComponent(Object& /*monoBehaviour*/) { return false; }
    // Appends the loaded settings' lightmaps to the current ones (the current
    // settings drop what exceeds their limit).
    virtual void AppendLightmaps(Object& /*current*/, Object& /*loaded*/) {}

    // ---- Shutdown
    virtual void DestroyHiddenRendererTransform() {}
    virtual void ReleaseAllRenderBuffers() {}
    virtual void ResetGrabTexture() {}
};

// Null restores the default. Main thread.
void SetLevelSwitchingServices(LevelSwitchingServices* services);
LevelSwitchingServices& GetLevelSwitchingServices();
