#pragma once
// The data builder's mesh objects: a game object with a Transform, a
// MeshFilter naming a mesh and a MeshRenderer with its materials, lightmap
// settings and static-batch data, made through the classes' own fields and
// written with their write pass. The engine classes must be registered
// (InitializeDataBuilderEngine with RegisterMeshClasses or a registration
// above it).

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>
#include <string>
#include <vector>

class Mesh;
class Object;
class SerializedFileWriter;
class Transform;
namespace Velto
{
class GameObject;
class Material;
} // namespace Velto

struct MeshObjectDescription
{
    std::string name;
    int32_t layer = 0;
    bool active = true;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf rotation = Quaternionf::identity();
    Vector3f scale = Vector3f(1.0f, 1.0f, 1.0f);
    // Objects the caller wrote (or writes) into the same build.
    PPtr<Mesh> mesh;
    std::vector<PPtr<Velto::Material>> materials;
    bool enabled = true;
    bool castShadows = true;
    bool receiveShadows = true;
    // -1: not lightmapped.
    int32_t lightmapIndex = -1;
    Vector4f lightmapTilingOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    // Non-empty for a statically batched renderer: one submesh per material.
    std::vector<uint32_t> subsetIndices;
    PPtr<Transform> staticBatchRoot;
};

// Adds the game object and its three components to `level` (in that order);
// every object it made goes into `made` for the caller to destroy once the
// files are written. Null with the reason in `error` when an object cannot be
// made or written.
Velto::GameObject* AddMeshObject(SerializedFileWriter& level, std::vector<Object*>& made,
                                 const MeshObjectDescription& description, std::string* error);
