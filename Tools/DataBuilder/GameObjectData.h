#pragma once
// Game objects made in code for a level: an active game object with a
// Transform, placed at a local position, rotation and scale, as a root or
// under a given parent. The builder's other `Add…` pieces hang their
// components on such an object.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <initializer_list>
#include <string>

class SerializedFileWriter;
class Transform;
namespace Velto
{
class Component;
class GameObject;
} // namespace Velto

struct GameObjectPlacement
{
    Vector3f localPosition = Vector3f::zero;
    Quaternionf localRotation = Quaternionf::identity();
    Vector3f localScale = Vector3f(1.0f, 1.0f, 1.0f);
    // Null for a root; otherwise the parent lists the new transform among its
    // children (its own record is written with it, so add the parent first).
    Transform* parent = nullptr;
};

// A new active game object `name` with a Transform placed so, and then the
// components in order (made by the caller, already in `made`), all written
// into `level`; the game object and transform go into `made`. The new
// transform, or null when an object could not be made or written.
Transform* AddPlacedGameObject(SerializedFileWriter& level, BuiltObjects& made, const std::string& name,
                               const GameObjectPlacement& placement,
                               std::initializer_list<Velto::Component*> components = {});
