#pragma once
// Cameras made in code for a level: a game object with a Transform and a
// Camera, its tag, place and every stored camera setting (clear flags and
// colour, viewport, clip planes, projection and orthographic size, depth,
// culling mask).

#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/CameraSettings.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <string>

class Camera;
class SerializedFileWriter;

struct CameraObjectDescription
{
    std::string name = "Main Camera";
    // kMainCameraTag makes it the scripts' Camera.main.
    uint32_t tag = kUntaggedTag;
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity();
    // The camera's own defaults until changed.
    CameraSettings settings;

    // The common changes, chained.
    CameraObjectDescription& Tagged(uint32_t value);
    CameraObjectDescription& At(const Vector3f& value);
    CameraObjectDescription& ClearingTo(const ColorRGBAf& background);
    CameraObjectDescription& Orthographic(float size);
    CameraObjectDescription& Depth(float value);
    CameraObjectDescription& CullingMask(uint32_t layers);
};

// The camera's game object, transform and camera, written into `level` in
// that order and kept in `made`; the camera, or null when one could not be
// made or written.
Camera* AddCameraObject(SerializedFileWriter& level, BuiltObjects& made, const CameraObjectDescription& description);
