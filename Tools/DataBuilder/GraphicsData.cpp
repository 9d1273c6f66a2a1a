/*
 * Turns plain descriptions into engine objects held in memory: a render texture and a set of
 * lightmap settings. Both builders work the same way: create by class ID, stop with a message if
 * that fails, then copy the fields over and hand the object to the caller. They neither register
 * classes nor add anything to a file.
 */
#include "Tools/DataBuilder/GraphicsData.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/RenderTexture.h"

RenderTexture* BuildRenderTexture(const RenderTextureDescription& description, std::string* error)
{
    auto* texture =
        dynamic_cast<RenderTexture*>(Object::CreateByClassID(CLASS_RenderTexture, 0, nullptr, kCreateObjectDefault));
    if (!texture)
    {
        // `error` may be null; the failure then shows only in the returned null.
        if (error)
            *error = "RenderTexture '" + description.name + "': the RenderTexture class is not registered";
        return nullptr;
    }
    texture->SetName(description.name.c_str());
    texture->SetWidth(description.width);
    texture->SetHeight(description.height);
    texture->SetColorFormat(RenderTextureFormat(description.colorFormat));
    texture->SetDepthFormat(description.depthFormat);
    texture->SetCubemap(description.cube);
    texture->SetMipMap(description.mipMap);
    // Replaces the whole settings struct at once, through the reference the getter returns.
    texture->GetSettings() = description.settings;
    return texture;
}

LightmapSettings* BuildLightmapSettings(const LightmapSettingsDescription& description, std::string* error)
{
    auto* settings = dynamic_cast<LightmapSettings*>(
        Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
    if (!settings)
    {
        if (error)
            *error = "LightmapSettings: the LightmapSettings class is not registered";
        return nullptr;
    }
    settings->SetLightmaps(description.lightmaps);
    settings->SetLightmapsMode(description.lightmapsMode);
    settings->SetUseDualLightmapsInForward(description.useDualLightmapsInForward);
    return settings;
}
