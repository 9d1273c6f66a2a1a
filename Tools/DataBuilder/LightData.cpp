/*
 * Builds lights and flare layers in memory through the engine's classes, hands them to a level's
 * writer, and copies a description into render settings. The two Add functions register the
 * classes, make their objects, record them in the caller's `made` list, set fields, link component
 * and game object in both directions, and only then offer them to the writer. A failure returns
 * null with a reason through `error`, while objects already made stay in `made` for the caller to
 * destroy. ConfigureRenderSettings makes nothing and only fills the object it is given.
 */
#include "Tools/DataBuilder/LightData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

namespace
{
// Callers may pass a null `error` when they do not want the reason. The false result is ignored
// here, because the callers return null pointers instead.
bool Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}
} // namespace

Light* AddLightGameObject(SerializedFileWriter& level, const LightDescription& description, std::vector<Object*>& made,
                          std::string* error)
{
    InitializeDataBuilderEngine(&RegisterRenderingClasses);
    auto* gameObject =
        static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
    auto* transform =
        static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault));
    auto* light = static_cast<Light*>(Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault));
    // Recording comes before the null check: if only the light could not be made, the game object
    // and transform still reach the caller for destruction.
    for (Object* object :
         {static_cast<Object*>(gameObject), static_cast<Object*>(transform), static_cast<Object*>(light)})
        if (object)
            made.push_back(object);
    if (!gameObject || !transform || !light)
    {
        Fail(error, "Cannot make the light " + description.name);
        return nullptr;
    }

    // The reset comes first so that the description's values land on top of the defaults; run
    // later, it would undo them.
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = description.name;
    gameObject->SetLayerInternal(description.layer);
    gameObject->SetIsActiveInternal(true);
    transform->ResetToDefaults();
    transform->GetLocalPositionInternal() = description.position;
    transform->GetLocalRotationInternal() = description.rotation;
    // Half of the link, from component to owner. The other half is the component list filled
    // below, and both are set by hand, so a new component needs both.
    transform->GetGameObjectReference() = gameObject;

    light->ResetToDefaults();
    light->SetEnabledInternal(description.enabled);
    light->SetType(description.type);
    light->SetColor(description.color);
    light->SetIntensity(description.intensity);
    light->SetRange(description.range);
    light->SetSpotAngle(description.spotAngle);
    light->SetCookieSize(description.cookieSize);
    light->GetShadowsInternal() = description.shadows;
    light->SetCookie(description.cookie);
    light->SetDrawHalo(description.drawHalo);
    light->SetActuallyLightmapped(description.actuallyLightmapped);
    light->SetRenderMode(description.renderMode);
    light->SetCullingMask(description.cullingMask);
    light->SetLightmapping(description.lightmapping);
    light->GetGameObjectReference() = gameObject;

    auto& components = gameObject->GetComponentContainerInternal();
    components.push_back(Velto::GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    components.push_back(Velto::GameObject::ComponentPair(CLASS_Light, CachedPPtr<Velto::Component>(light)));
    // Zero from AddObject means refused. The test stops at the first refusal: if the transform is
    // refused, the light is not offered, though the game object is already in the level.
    if (level.AddObject(*gameObject) == 0 || level.AddObject(*transform) == 0 || level.AddObject(*light) == 0)
    {
        Fail(error, "Cannot place the light " + description.name);
        return nullptr;
    }
    return light;
}

// Only the layer is added to the writer here; the game object stays the caller's to add.
FlareLayer* AddFlareLayer(SerializedFileWriter& level, Velto::GameObject& gameObject, bool enabled,
                          std::vector<Object*>& made, std::string* error)
{
    InitializeDataBuilderEngine(&RegisterRenderingClasses);
    auto* layer = static_cast<FlareLayer*>(Object::CreateByClassID(CLASS_FlareLayer, 0, nullptr, kCreateObjectDefault));
    if (!layer)
    {
        Fail(error, "Cannot make a FlareLayer");
        return nullptr;
    }
    made.push_back(layer);
    layer->ResetToDefaults();
    layer->SetEnabledInternal(enabled);
    layer->GetGameObjectReference() = &gameObject;
    // This changes the caller's game object, so it has to happen before that object's data is
    // written out, or its stored component list would lack the layer.
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(CLASS_FlareLayer, CachedPPtr<Velto::Component>(layer)));
    if (level.AddObject(*layer) == 0)
    {
        Fail(error, "Cannot place the FlareLayer");
        return nullptr;
    }
    return layer;
}

void ConfigureRenderSettings(Object& manager, const RenderSettingsDescription& description)
{
    // The cast below is unchecked, so the class has to be tested first.
    if (manager.GetClassID() != CLASS_RenderSettings)
        return;
    auto& settings = static_cast<RenderSettings&>(manager);
    // Every field of the description is copied, so defaults overwrite too: an untouched
    // description turns fog off and sets the linear fog end to 300.
    settings.SetFog(description.fog);
    settings.SetFogMode(description.fogMode);
    settings.SetFogColor(description.fogColor);
    settings.SetLinearFogStart(description.linearFogStart);
    settings.SetLinearFogEnd(description.linearFogEnd);
    settings.SetFogDensity(description.fogDensity);
    settings.SetAmbientLight(description.ambientLight);
    settings.SetHaloStrength(description.haloStrength);
    settings.SetFlareStrength(description.flareStrength);
    settings.SetSpotCookie(description.spotCookie);
    settings.SetHaloTexture(description.haloTexture);
    settings.SetSkyboxMaterial(description.skyboxMaterial);
}
