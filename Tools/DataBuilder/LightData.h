#pragma once
// The data builder's lights and render settings: lights on game objects of
// their own, written into a level, and the level's render settings configured
// from a description (through PlayerDataScene::configureLevelManager). Fields
// are stored as given: the engine repairs what is out of range when it reads
// them. The engine classes must be registered (InitializeDataBuilderEngine
// with RegisterRenderingClasses or a registration above it).

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

class FlareLayer;
class Object;
class SerializedFileWriter;
class Texture;
class Texture2D;
namespace Velto
{
class GameObject;
class Material;
} // namespace Velto

struct LightDescription
{
    std::string name = "Light";
    Vector3f position{0.0f, 0.0f, 0.0f};
    Quaternionf rotation{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t layer = 0;
    bool enabled = true;

    int32_t type = kLightPoint;
    ColorRGBAf color{1.0f, 1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float range = 10.0f;
    float spotAngle = 30.0f;
    float cookieSize = 10.0f;
    ShadowSettings shadows;
    // A texture the caller wrote (or writes) into the same build.
    PPtr<Texture> cookie;
    bool drawHalo = false;
    bool actuallyLightmapped = false;
    int32_t renderMode = kLightRenderModeAuto;
    uint32_t cullingMask = 0xFFFFFFFFu;
    int32_t lightmapping = 1;
};

// A game object with a transform and the light, added to the level in that
// order; what was made goes into `made` (the caller destroys it once written).
// Null with the reason in `error` when an object cannot be made or placed.
Light* AddLightGameObject(SerializedFileWriter& level, const LightDescription& description, std::vector<Object*>& made,
                          std::string* error);

// A FlareLayer joins `gameObject` (a camera's, which the caller writes into
// the same level) and is written into the level; what was made goes into
// `made`. Null with the reason in `error` when it cannot be made or placed.
FlareLayer* AddFlareLayer(SerializedFileWriter& level, Velto::GameObject& gameObject, bool enabled,
                          std::vector<Object*>& made, std::string* error);

struct RenderSettingsDescription
{
    bool fog = false;
    int32_t fogMode = 3;
    ColorRGBAf fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float linearFogStart = 0.0f;
    float linearFogEnd = 300.0f;
    float fogDensity = 0.01f;
    ColorRGBAf ambientLight{0.2f, 0.2f, 0.2f, 1.0f};
    float haloStrength = 0.5f;
    float flareStrength = 1.0f;
    PPtr<Texture2D> spotCookie;
    PPtr<Texture2D> haloTexture;
    PPtr<Velto::Material> skyboxMaterial;
};

// Sets a level's RenderSettings from the description; other managers are
// left alone (so it can be a scene's configureLevelManager as it stands).
void ConfigureRenderSettings(Object& manager, const RenderSettingsDescription& description);
