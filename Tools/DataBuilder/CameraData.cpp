/*
 * Builds a camera game object for a level from a description. The chained setters each change the
 * description in place and return it, so calls can be strung together in any order, and a later
 * call overrides an earlier one on the same setting. AddCameraObject then makes the camera, copies
 * the settings and has AddPlacedGameObject attach it to a new game object.
 */
#include "Tools/DataBuilder/CameraData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

CameraObjectDescription& CameraObjectDescription::Tagged(uint32_t value)
{
    tag = value;
    return *this;
}

CameraObjectDescription& CameraObjectDescription::At(const Vector3f& value)
{
    position = value;
    return *this;
}

CameraObjectDescription& CameraObjectDescription::ClearingTo(const ColorRGBAf& background)
{
    // The flag is set along with the colour, since changing the colour alone would leave the clear
    // mode as it was.
    settings.clearFlags = kCameraClearSolidColor;
    settings.backgroundColor = background;
    return *this;
}

CameraObjectDescription& CameraObjectDescription::Orthographic(float size)
{
    settings.orthographic = true;
    settings.orthographicSize = size;
    return *this;
}

CameraObjectDescription& CameraObjectDescription::Depth(float value)
{
    settings.depth = value;
    return *this;
}

CameraObjectDescription& CameraObjectDescription::CullingMask(uint32_t layers)
{
    settings.cullingMask.m_Bits = layers;
    return *this;
}

Camera* AddCameraObject(SerializedFileWriter& level, BuiltObjects& made, const CameraObjectDescription& description)
{
    auto* camera = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, 0));
    if (!camera)
        return nullptr;
    camera->ResetToDefaults();
    camera->GetSettingsInternal() = description.settings;
    GameObjectPlacement placement;
    placement.localPosition = description.position;
    placement.localRotation = description.rotation;
    Transform* transform = AddPlacedGameObject(level, made, description.name, placement, {camera});
    // Recorded before the null check, so `made` holds the camera even when placing it fails and
    // the pointer is not lost.
    made.push_back(camera);
    if (!transform)
        return nullptr;
    // The tag is stored in 16 bits, so values have to stay within 65535.
    transform->GetGameObject()->SetTagInternal(static_cast<uint16_t>(description.tag));
    return camera;
}
