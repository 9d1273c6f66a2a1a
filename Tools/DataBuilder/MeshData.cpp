/*
 * Turns a MeshDescription into a Mesh through the mesh's own setters, and makes cube and quad
 * descriptions that can be passed to the same builder. Vertices go in first, then the per-vertex
 * channels, then bind poses and submeshes, and a refused step destroys the half-built mesh. The
 * shape makers only fill vectors and touch no engine object.
 */
#include "Tools/DataBuilder/MeshData.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <string>

Mesh* BuildMesh(const MeshDescription& description, std::string* error)
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    // The mesh logs what its setters refuse; the error names the step.
    const int n = int(description.vertices.size());
    const char* failed = nullptr;
    // The chain stops at the first refusal, so `failed` names one step and later setters do not
    // run. The vertices lead because the other channels are counted against them: 4 vertices with
    // 3 normals ends in "the normals do not fit". An empty channel passes a count of 0.
    if (!mesh->SetVertices(description.vertices.data(), n))
        failed = "the vertices";
    else if (!mesh->SetNormals(description.normals.data(), int(description.normals.size())))
        failed = "the normals";
    else if (!mesh->SetTangents(description.tangents.data(), int(description.tangents.size())))
        failed = "the tangents";
    else if (!mesh->SetUV(description.uv.data(), int(description.uv.size())))
        failed = "the first UV set";
    else if (!mesh->SetUV1(description.uv1.data(), int(description.uv1.size())))
        failed = "the second UV set";
    else if (!mesh->SetColors(description.colors.data(), int(description.colors.size())))
        failed = "the colours";
    else if (!mesh->SetBoneWeights(description.skin.data(), int(description.skin.size())))
        failed = "the bone weights";
    else if (description.compression < 0 || description.compression > 3)
        failed = "the compression level (0 to 3)";
    if (!failed)
    {
        mesh->SetBindPoses(description.bindPoses.data(), int(description.bindPoses.size()));
        // At least one submesh is kept, so a description without triangle lists gives a mesh with
        // one submesh that gets no triangles here.
        mesh->SetSubMeshCount(int(std::max<size_t>(description.submeshes.size(), 1)));
        for (size_t s = 0; !failed && s < description.submeshes.size(); ++s)
        {
            const std::vector<uint32_t>& indices = description.submeshes[s];
            if (!mesh->SetTriangles(indices.data(), int(indices.size()), int(s), false))
                failed = "the triangles";
        }
    }
    if (failed)
    {
        if (error)
            *error = FormatString("mesh '%s': %s do not fit", description.name.c_str(), failed);
        // The mesh has not been handed to anyone yet, so it must be destroyed here.
        Object::Destroy(mesh);
        return nullptr;
    }
    mesh->SetName(description.name.c_str());
    mesh->SetMeshCompression(description.compression);
    mesh->SetMeshUsageFlags(description.usageFlags);
    return mesh;
}

MeshDescription MakeCubeMeshDescription(const std::string& name, float size)
{
    MeshDescription cube;
    cube.name = name;
    const float h = size * 0.5f;
    // Per face: the normal and two axes spanning it, counter-clockwise seen
    // from outside.
    const Vector3f normals[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                 Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
    std::vector<uint32_t> indices;
    for (const Vector3f& n : normals)
    {
        // The up axis crossed with a normal along y would be zero, so those two faces take x
        // instead. For n = (1,0,0), u is (0,0,-1) and v is (0,1,0); u cross v gives n again, which
        // keeps the winding outward.
        const Vector3f u = std::abs(n.y) > 0.5f ? Vector3f(1, 0, 0) : Cross(Vector3f(0, 1, 0), n);
        const Vector3f v = Cross(n, u);
        const uint32_t first = uint32_t(cube.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (const auto& c : corners)
        {
            // With size 1, h is 0.5, and the first corner (-1,-1) of the +x face lands at
            // (0.5,-0.5,0.5) with UV (0,0).
            cube.vertices.push_back((n + u * c[0] + v * c[1]) * h);
            cube.normals.push_back(n);
            cube.uv.push_back(Vector2f((c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f));
        }
        // Corners are not shared between faces, so each face offsets its indices by its own first
        // vertex: the third face starts at 8 and adds 8, 9, 10, 10, 9, 11.
        indices.insert(indices.end(), {first, first + 1, first + 2, first + 2, first + 1, first + 3});
    }
    cube.submeshes.push_back(indices);
    return cube;
}

MeshDescription MakeQuadMeshDescription(const std::string& name, float size)
{
    MeshDescription quad;
    quad.name = name;
    const float h = size * 0.5f;
    quad.vertices = {Vector3f(-h, -h, 0), Vector3f(h, -h, 0), Vector3f(-h, h, 0), Vector3f(h, h, 0)};
    quad.normals.assign(4, Vector3f(0, 0, 1));
    quad.uv = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1)};
    // Both triangles share the diagonal 1-2 and wind counter-clockwise about +z, matching the
    // normals.
    quad.submeshes.push_back({0, 1, 2, 2, 1, 3});
    return quad;
}
