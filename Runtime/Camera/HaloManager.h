#pragma once
// Halos: soft glow sprites around light sources. The level's HaloManager
// (slot 19) keeps one record per halo and draws them all as one triangle
// strip among the transparent renderables (queue 3000) with the material of
// "Internal-Halo.shader"; the falloff comes from the global _HaloFalloff.
// Lights with m_DrawHalo submit halos (HaloFlareLights), and so do Halo
// components. Halo and HaloLayer are complete classes, but the player's class
// table leaves them out: only programs that declare them themselves (tests)
// can create or load them. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <vector>

namespace Velto
{
class Material;
}

// One submitted halo.
struct HaloRecord
{
    Vector3f position{0.0f, 0.0f, 0.0f}; // world
    ColorRGBA32 color{0, 0, 0, 255};
    float size = 1.0f; // world half-size
    int32_t handle = 0;
    int32_t layerMask = 1;
};

class HaloManager : public LevelGameManager, public Renderable
{
    VELTO_DECLARE_CLASS(HaloManager, LevelGameManager)
public:
    // The render queue the halos draw at.
    static constexpr int32_t kRenderQueue = 3000;
    // 3120 x 21 vertices stay below 65536: records beyond are not drawn.
    static constexpr int kMaxDrawnHalos = 3120;
    static constexpr int kVerticesPerHalo = 21;

    HaloManager(BaseAllocator* allocator, int32_t mode);
    // Leaves the renderables while the render manager exists.
    ~HaloManager() override;

    // Joins the renderables at queue 3000; makes the halo material once
    // when "Internal-Halo.shader" exists.
    void AfterLoad(int32_t mode) override;

    // Appends a new record: handle 1 for an empty list, else the last
    // record's handle + 1.
    int32_t AddHalo();
    // An unknown handle changes nothing.
    void UpdateHalo(int32_t handle, const Vector3f& position, const ColorRGBA32& color, float size, int32_t layerMask);
    // Later records move up.
    void DeleteHalo(int32_t handle);
    const std::vector<HaloRecord>& GetHalos() const { return m_Halos; }

    // Draws the records the current camera sees as one strip; nothing
    // without the halo material.
    void RenderRenderable() override;

    // The shared halo material, null while "Internal-Halo.shader" was
    // missing.
    static Velto::Material* GetHaloMaterial();
    static void CleanupClass();

private:
    std::vector<HaloRecord> m_Halos;
};

// The level's halo manager (slot 19); null without one.
HaloManager* GetHaloManagerPtr();

// A halo on its own game object: colour and size, at the transform's
// position, on the game object's layer.
class Halo : public Behaviour
{
    VELTO_DECLARE_CLASS_WITH_ID(Halo, Behaviour, 122, false)
    VELTO_DECLARE_TRANSFER(Halo)
public:
    Halo(BaseAllocator* allocator, int32_t mode);

    void ResetToDefaults() override;
    // Refreshes the record unless the mode has bit 0.
    void AfterLoad(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // The record from the transform's world position, the colour, the size
    // and 1 << the game object's layer.
    void UpdateHalo();

    int32_t GetHandle() const { return m_Handle; }
    const ColorRGBA32& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA32& color) { m_Color = color; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }

private:
    ColorRGBA32 m_Color{128, 128, 128, 255};
    float m_Size = 5.0f;
    int32_t m_Handle = 0;
};

// A behaviour without fields or behaviour of its own.
class HaloLayer : public Behaviour
{
    VELTO_DECLARE_CLASS_WITH_ID(HaloLayer, Behaviour, 125, false)
public:
    HaloLayer(BaseAllocator* allocator, int32_t mode);
    void AddToManager() override {}
    void RemoveFromManager() override {}
};
