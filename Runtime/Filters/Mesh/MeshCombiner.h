#pragma once
// Builds one mesh from one submesh of each of several meshes, each optionally
// placed by its own matrix. The result keeps one submesh per entry or merges
// them all; strips stay strips while every chosen submesh is a strip. The
// output uses 16-bit indices. Main thread.

#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>
#include <vector>

class Mesh;

struct MeshCombineEntry
{
    // An entry without a mesh is skipped everywhere.
    Mesh* mesh = nullptr;
    int32_t subMeshIndex = 0;
    Matrix4x4f transform = Matrix4x4f::identity;
};

class MeshCombiner
{
public:
    // Replaces the output's content. An invalid entry (the output among the
    // sources, a submesh index out of range, more vertices than 16-bit
    // indices address) is logged and the output keeps its content; only its
    // skin tables are cleared.
    static void CombineMeshes(const std::vector<MeshCombineEntry>& entries, Mesh& output, bool mergeSubMeshes,
                              bool useTransforms);
};
