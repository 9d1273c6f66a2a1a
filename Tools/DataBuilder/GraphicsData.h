#pragma once
// The data builder's render textures and lightmap settings: made in memory
// through their classes' own setters, ready for a SerializedFileWriter to
// write with the classes' write pass. The engine classes must be registered
// (InitializeDataBuilderEngine with RegisterShaderClasses or a registration
// above it).

#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/TextureSettings.h"

#include <string>
#include <vector>

class RenderTexture;

struct RenderTextureDescription
{
    std::string name;
    int width = 256;
    int height = 256;
    // Stored as given: the engine refuses what it cannot make when it creates
    // the surfaces, not when it reads.
    int colorFormat = kRTFormatARGB32;
    int depthFormat = kDepthFormat24;
    bool cube = false;
    bool mipMap = false;
    TextureSettings settings = {kTexFilterBilinear, 1, 0.0f, kTexWrapClamp};
};

// A new RenderTexture with the description's fields (no surfaces), or null
// with the reason in `error`. The caller destroys it once it is written.
RenderTexture* BuildRenderTexture(const RenderTextureDescription& description, std::string* error);

struct LightmapSettingsDescription
{
    // References to textures the caller wrote (or writes) into the same build.
    std::vector<LightmapData> lightmaps;
    int32_t lightmapsMode = 1;
    bool useDualLightmapsInForward = false;
};

// A new LightmapSettings holding the description, or null with the reason in
// `error`. The caller destroys it once it is written.
LightmapSettings* BuildLightmapSettings(const LightmapSettingsDescription& description, std::string* error);
