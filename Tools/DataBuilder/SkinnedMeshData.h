#pragma once
// The data builder's skinned objects: a chain of bones (game objects with a
// transform, each the child of the one before) and a game object with a
// transform and a SkinnedMeshRenderer deforming a mesh by them, made through
// the classes' own fields and written with their write pass. The mesh's skin
// and bind poses come from BuildMesh (MeshData.h). The engine classes must be
// registered (RegisterMeshClasses or a registration above it).

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

class Mesh;
class Object;
class SerializedFileWriter;
class SkinnedMeshRenderer;
namespace Velto
{
class GameObject;
class Material;
} // namespace Velto

// One bone, placed relative to the bone before it (the first: to the world).
struct BoneDescription
{
    std::string name;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf rotation = Quaternionf::identity();
};

struct SkinnedMeshObjectDescription
{
    std::string name;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf rotation = Quaternionf::identity();
    Vector3f scale = Vector3f(1.0f, 1.0f, 1.0f);
    // Objects the caller wrote (or writes) into the same build.
    PPtr<Mesh> mesh;
    std::vector<PPtr<Velto::Material>> materials;
    // A chain, in bind-pose order.
    std::vector<BoneDescription> bones;
    // 0: the quality level's blend weights; 1, 2 or 4.
    int32_t quality = 0;
    bool updateWhenOffscreen = false;
    // Stored bounds; the renderer skins fresh ones before they are used
    // while dirtyBounds is set.
    AABB bounds = AABB::zero;
    bool dirtyBounds = true;
};

// Adds the bones' game objects and transforms, then the renderer's game
// object, transform and SkinnedMeshRenderer to `level`; every object it made
// goes into `made` for the caller to destroy once the files are written. Null
// with the reason in `error` when an object cannot be made or written.
SkinnedMeshRenderer* AddSkinnedMeshObject(SerializedFileWriter& level, std::vector<Object*>& made,
                                          const SkinnedMeshObjectDescription& description, std::string* error);
