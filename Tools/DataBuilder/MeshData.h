#pragma once
// The data builder's meshes: a Mesh made in memory through the class's own
// setters (so every count is checked the way scripts are), stored plain or
// compressed, ready for a SerializedFileWriter to write with the class's
// write pass; and simple shapes for scenes. The engine classes must be
// registered (InitializeDataBuilderEngine with RegisterMeshClasses or a
// registration above it). No graphics device is needed: a mesh made without
// one has no vertex buffer.

#include "Runtime/Filters/Mesh/LodMesh.h"

#include <cstdint>
#include <string>
#include <vector>

struct MeshDescription
{
    std::string name;
    std::vector<Vector3f> vertices;
    // Each channel empty or one entry per vertex.
    std::vector<Vector3f> normals;
    std::vector<Vector4f> tangents;
    std::vector<Vector2f> uv;
    std::vector<Vector2f> uv1;
    std::vector<ColorRGBAf> colors;
    std::vector<BoneInfluence> skin;
    std::vector<Matrix4x4f> bindPoses;
    // One triangle list per submesh.
    std::vector<std::vector<uint32_t>> submeshes;
    // 0 plain; 1, 2 or 3 stored compressed.
    int compression = 0;
    // Mesh::kUsageCookConvex, Mesh::kUsageCookTriangles.
    int usageFlags = 0;
};

// A new Mesh holding the description, or null with the step that failed in
// `error` (the mesh logs its own message) when a count does not fit. The
// caller destroys it once written.
Mesh* BuildMesh(const MeshDescription& description, std::string* error);

// Shapes centred on the origin with normals and one UV set: a cube of side
// `size` (24 vertices, flat faces), a quad of side `size` facing +z.
MeshDescription MakeCubeMeshDescription(const std::string& name, float size);
MeshDescription MakeQuadMeshDescription(const std::string& name, float size);
