#pragma once
// Meshes for the mesh-collider and cooking tests: a mesh from points and a
// triangle list (its collision list rebuilt from them), and the shapes the
// tests cook.

#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <vector>

class Mesh;

namespace dynamics_tests
{
// A live mesh (destroyed with every other object when the test ends).
Mesh& MakeMesh(const std::vector<Vector3f>& points, const std::vector<uint32_t>& indices);
// A flat grid of cellsX x cellsZ square cells of `cell` metres in the XZ
// plane, centred on the origin, faces up.
void MakeGrid(int cellsX, int cellsZ, float cell, std::vector<Vector3f>& points, std::vector<uint32_t>& indices);
// A strip of ground `rows` points long from z = `start`, one point every
// half metre, with points at x = -2, 0 and 2 and two quads across, over low
// hills: the point in `row` stands at StripHeight(row).
void MakeHillStrip(int rows, float start, std::vector<Vector3f>& points, std::vector<uint32_t>& indices);
float StripHeight(int row);
// A unit cube about the origin with four vertices per face (24).
void MakeCube(std::vector<Vector3f>& points, std::vector<uint32_t>& indices);
// A unit sphere of rings x segments vertices (no pole vertices).
void MakeSphere(int rings, int segments, std::vector<Vector3f>& points, std::vector<uint32_t>& indices);
} // namespace dynamics_tests
