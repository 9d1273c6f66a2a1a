#pragma once
// Copies of engine objects. A game object, or a component on one, is copied
// with the whole hierarchy below the game object's Transform; any other
// object alone. Each source goes through the write pass into memory and the
// read pass into a new object of its class, so a clone has exactly its
// source's serialized state. References among the copies are then rewired to
// the copies; references leaving the copied set stay, or are cleared as their
// fields' meta flags say (0x4 always, 0x80 when the target was not copied,
// 0x2 never touched). Finally the clones are woken as if just loaded.
//
// All working memory (the remap table, the list of objects to copy, the copy
// buffer) is the frame's temporary memory: it must not be kept beyond the
// current frame. Main thread only.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/AllocatorVector.h"

#include <cstdint>
#include <utility>

class Object;
class Transform;
namespace Velto
{
class Component;
class GameObject;
} // namespace Velto

// (source instance identifier, clone instance identifier), sorted by source
// once the clones exist.
typedef std::pair<int32_t, int32_t> CloneRemapEntry;
typedef AllocatorVector<CloneRemapEntry> CloneRemapTable;

// An empty remap table on the frame's temporary memory.
CloneRemapTable MakeCloneRemapTable();

// The clone of the source: created, filled and rewired, but not woken and not
// renamed; null for no source. Its pairs are added to `remap`.
Object* CloneObjectHierarchy(Object* source, CloneRemapTable& remap);
// CloneObjectHierarchy, then the returned clone's name gets "(Clone)"
// appended; when it is a game object or a component on one, that game
// object's Transform is moved to the world position and then the rotation.
Object* CloneObjectAt(Object* source, const Vector3f& position, const Quaternionf& rotation, CloneRemapTable& remap);
// CloneObjectAt with a fresh table, then AwakeClonedObjects.
Object* InstantiateObject(Object* source, const Vector3f& position, const Quaternionf& rotation);
// CloneObjectHierarchy with a fresh table, "(Clone)" appended, then AwakeClonedObjects.
Object* CloneObject(Object* source);
// Clears the clones' object flags and wakes them (after-load mode 4): by
// class group, and within a group in the order of the table.
void AwakeClonedObjects(const CloneRemapTable& remap);

// Appends the transform's game object, its components in component order,
// then the same for each child, depth first in child order.
void CollectHierarchyObjects(Transform& transform, AllocatorVector<Object*>& objects);

// The object when its class derives from GameObject, respectively Component; else null.
Velto::GameObject* DynamicCastToGameObject(Object* object);
Velto::Component* DynamicCastToComponent(Object* object);
