#pragma once
// Prefabs made in code: a tree of game objects stored in a shared-assets
// file, every game object inactive, since a stored game object belongs to no
// scene. Instantiate makes every game object of a copy active, so nothing in
// a prefab may rely on starting inactive. A tree placed in a scene is a copy
// written into that level with AddPlacedGameObject (active).
#include "Tools/DataBuilder/GameObjectData.h"

#include <initializer_list>
#include <string>

class SerializedFileWriter;
class Transform;
namespace Velto
{
class Component;
}

// A new inactive game object `name` with a Transform placed so (under
// placement.parent when given, which lists it among its children) and then
// the components in order (made by the caller, already in `made`); nothing is
// written. The game object and transform go into `made`. The new transform,
// or null when an object could not be made.
Transform* MakePrefabGameObject(BuiltObjects& made, const std::string& name, const GameObjectPlacement& placement,
                                std::initializer_list<Velto::Component*> components = {});

// Writes the tree under `root` into the shared-assets writer: each game
// object, its transform and its other components, parents before children.
// False when the writer refuses one.
bool WritePrefab(SerializedFileWriter& sharedAssets, Transform& root);
