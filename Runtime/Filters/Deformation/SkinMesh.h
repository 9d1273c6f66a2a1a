#pragma once
// CPU skinning of one renderer's vertex stream: skin matrices from the root,
// bone and bind-pose matrices, then one routine picked by bones per vertex,
// vertex layout and whether bounds are wanted. Records of different
// renderers never share a destination, so any number run in parallel.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

class SkinnedMeshRenderer;

// One skinning job. Stream layout (source and destination alike): position
// at 0, the normal at normalOffset when present, the copied block (colour,
// uv0, uv1 present, in that order) at copyOffset, the tangent at
// tangentOffset when present.
struct SkinMeshInfo
{
    // World-to-local of the renderer's transform, without scale.
    Matrix4x4f rootMatrix = Matrix4x4f::identity;
    // Each bone's local-to-world (identity for a missing bone); boneCount entries.
    const Matrix4x4f* boneMatrices = nullptr;
    // The mesh's bind poses, or null when it has none.
    const Matrix4x4f* bindPoses = nullptr;
    // 1, 2 or 4.
    int32_t bonesPerVertex = 1;
    // One record per vertex: int32 index, the two-bone table or the skin.
    const void* influences = nullptr;
    int32_t boneCount = 0;
    const void* source = nullptr;
    void* destination = nullptr;
    int32_t sourceStride = 0;
    int32_t destinationStride = 0;
    int32_t copyOffset = 0;
    int32_t copySize = 0;
    int32_t normalOffset = 0;
    int32_t tangentOffset = 0;
    bool hasNormals = false;
    bool hasTangents = false;
    bool destinationIsVBOStream = false;
    // Filled with the box of the skinned positions when set.
    AABB* boundsOut = nullptr;
    int32_t vertexCount = 0;
    // Valid only during SkinMesh.
    const Matrix4x4f* skinMatrices = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
};

// The job function: skin matrices (on the stack up to 30 bones), then
// DispatchSkinVariant.
void SkinMesh(SkinMeshInfo& info);
// Runs the routine for the record's layout; info.skinMatrices must be set.
void DispatchSkinVariant(SkinMeshInfo& info);
