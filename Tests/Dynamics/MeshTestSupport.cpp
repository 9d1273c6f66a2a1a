/*
 * Builds test geometry procedurally and turns it into live meshes. The shape makers clear the two
 * vectors they are given and fill them with points and a triangle list. Those vectors can go to
 * MakeMesh for a live Mesh, or straight to the cooking functions without one. Triangles are wound
 * so that their normals face up or outward, which one-sided collision depends on. Nothing is kept
 * between calls.
 */
#include "Tests/Dynamics/MeshTestSupport.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/LodMesh.h"

#include <cmath>

namespace dynamics_tests
{
Mesh& MakeMesh(const std::vector<Vector3f>& points, const std::vector<uint32_t>& indices)
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, 0));
    mesh->ResetToDefaults();
    mesh->SetVertices(points.data(), int(points.size()));
    mesh->SetSubMeshIndices(indices.data(), int(indices.size()), 0, Mesh::kRebuildCollisionTriangles);
    return *mesh;
}

void MakeGrid(int cellsX, int cellsZ, float cell, std::vector<Vector3f>& points, std::vector<uint32_t>& indices)
{
    points.clear();
    indices.clear();
    // Half the grid's width to the left of the origin: 2 cells of 1 metre start at -1 and put
    // points at -1, 0 and 1.
    const float x0 = -0.5f * float(cellsX) * cell;
    const float z0 = -0.5f * float(cellsZ) * cell;
    for (int j = 0; j <= cellsZ; ++j)
        for (int i = 0; i <= cellsX; ++i)
            points.emplace_back(x0 + float(i) * cell, 0.0f, z0 + float(j) * cell);
    // Points are stored row by row with cellsX + 1 in a row, so with 2 cells across, at(1, 1) is 1
    // * 3 + 1 = 4.
    const auto at = [cellsX](int i, int j) { return uint32_t(j * (cellsX + 1) + i); };
    for (int j = 0; j < cellsZ; ++j)
        for (int i = 0; i < cellsX; ++i)
            indices.insert(indices.end(),
                           {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
}

// Shared with the tests, which use it to work out where a ray should hit. Row 0 is at height 0,
// and no row lies more than 0.5 from it.
float StripHeight(int row)
{
    return 0.5f * std::sin(0.3f * float(row));
}

void MakeHillStrip(int rows, float start, std::vector<Vector3f>& points, std::vector<uint32_t>& indices)
{
    points.clear();
    indices.clear();
    for (int row = 0; row < rows; ++row)
        for (float x : {-2.0f, 0.0f, 2.0f})
            points.emplace_back(x, StripHeight(row), start + 0.5f * float(row));
    // Written as row + 1 < rows, because rows - 1 would wrap round to a huge unsigned number for
    // an empty strip.
    for (uint32_t row = 0; row + 1 < uint32_t(rows); ++row)
        for (uint32_t i = 0; i < 2; ++i)
        {
            // Three points to a row, so the first quad is points 0, 1, 3 and 4, split into the
            // triangles 0 3 1 and 1 3 4.
            const uint32_t at = row * 3 + i;
            indices.insert(indices.end(), {at, at + 3, at + 1, at + 1, at + 3, at + 4});
        }
}

void MakeCube(std::vector<Vector3f>& points, std::vector<uint32_t>& indices)
{
    points.clear();
    indices.clear();
    // Per face: the normal axis and sign; corners wound outward.
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f})
        {
            const uint32_t base = uint32_t(points.size());
            // Taking the axes in cyclic order makes u cross v point along +axis (y cross z is x).
            // The corners therefore run anticlockwise as seen from the positive side, and the
            // negative face has to swap two indices per triangle to face outward.
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
            for (const auto& corner : corners)
            {
                float p[3];
                p[axis] = 0.5f * sign;
                p[u] = corner[0];
                p[v] = corner[1];
                points.emplace_back(p[0], p[1], p[2]);
            }
            if (sign > 0)
                indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            else
                indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
}

void MakeSphere(int rings, int segments, std::vector<Vector3f>& points, std::vector<uint32_t>& indices)
{
    points.clear();
    indices.clear();
    constexpr float kPi = 3.14159265358979f;
    for (int r = 0; r < rings; ++r)
    {
        // The half step keeps the rings off the poles: 4 rings stand at 22.5, 67.5, 112.5 and
        // 157.5 degrees. No caps are added, so the surface is open at both ends.
        const float theta = kPi * (float(r) + 0.5f) / float(rings);
        for (int s = 0; s < segments; ++s)
        {
            const float phi = 2 * kPi * float(s) / float(segments);
            points.emplace_back(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        }
    }
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const uint32_t a = uint32_t(r * segments + s);
            // The last segment joins back to the first without duplicate seam vertices: with 8
            // segments, s = 7 gives segment 0 of the same ring.
            const uint32_t b = uint32_t(r * segments + (s + 1) % segments);
            const uint32_t c = a + uint32_t(segments);
            const uint32_t d = b + uint32_t(segments);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
}
} // namespace dynamics_tests
