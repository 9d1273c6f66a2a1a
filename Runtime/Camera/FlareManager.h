#pragma once
// The flare manager: one record per submitted flare (recycled by index) and,
// per camera with an enabled FlareLayer, a fade per record. A camera with an
// enabled FlareLayer draws the flares after its scene: each fades in while a
// ray from the camera reaches it unobstructed inside the viewport, and out
// otherwise, at half the speed. Drawn with the material of
// "Internal-Flare.shader" and the global _FlareTexture. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <map>
#include <vector>

class Camera;
class Flare;
namespace Velto
{
class Material;
}

struct FlareRecord
{
    ColorRGBAf color{0.0f, 0.0f, 0.0f, 0.0f};
    // A direction when infinite.
    Vector3f position{0.0f, 0.0f, 0.0f};
    int32_t flare = 0; // instance identifier
    int32_t layerMask = -1;
    int32_t ignoreMask = -1;
    float brightness = 0.0f;
    bool infinite = false;
    bool used = true;
};

class FlareManager
{
public:
    // Makes the flare material when "Internal-Flare.shader" exists.
    FlareManager();
    ~FlareManager();

    // The first unused record (every camera's fade set to 0), else a new one
    // (every camera's fades grow by a 0); returns its index.
    int32_t AddFlare();
    // A missing flare stores 0. Handles that name no record are ignored.
    void UpdateFlare(int32_t handle, const Flare* flare, const Vector3f& position, bool infinite, float brightness,
                     const ColorRGBAf& color, int32_t layerMask, int32_t ignoreMask);
    // The record stays, marked unused.
    void DeleteFlare(int32_t handle);

    // A fade of 0 per record for the camera (a FlareLayer became enabled).
    void AddCamera(const Camera& camera);
    void RemoveCamera(const Camera& camera);

    // Fades the camera's flares towards what it sees, then draws those with
    // a fade above 0 in camera space; nothing without the flare material or
    // for a camera without fades.
    void RenderFlares(Camera& camera);
    void UpdateVisibility(Camera& camera);

    const std::vector<FlareRecord>& GetFlares() const { return m_Flares; }
    // The camera's fades, null without a FlareLayer's entry.
    const std::vector<float>* GetFades(const Camera& camera) const;
    Velto::Material* GetMaterial() const;

private:
    std::vector<FlareRecord> m_Flares;
    // By the camera's instance identifier.
    std::map<int32_t, std::vector<float>> m_Fades;
    PPtr<Velto::Material> m_Material;
};

// Made on first use.
FlareManager& GetFlareManager();
// Null until first used.
FlareManager* GetFlareManagerPtr();
// Ends the global (class clean-up, and tests between cases).
void CleanupFlareManager();

// Makes its game object's camera draw the flares.
class FlareLayer : public Behaviour
{
    VELTO_DECLARE_CLASS(FlareLayer, Behaviour)
public:
    FlareLayer(BaseAllocator* allocator, int32_t mode);

    // Without a camera on the game object they do nothing.
    void AddToManager() override;
    void RemoveFromManager() override;

    static void CleanupClass();
};

// The camera's game object's FlareLayer, when it has one whose enabled flag
// is set: the flares are drawn for the camera. What the camera's flare-layer
// step runs.
void RenderFlareLayerOfCamera(Camera& camera);
