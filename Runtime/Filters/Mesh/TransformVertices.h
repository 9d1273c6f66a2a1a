#pragma once
// Transforming one mesh's interleaved vertices into a packed batch buffer.

#include <cstddef>

class Matrix4x4f;

// Every input pointer walks the same interleaved stream by `stride`; absent
// channels are null (positions are required). The output is packed in the
// order position, normal, colour, uv0, uv1, tangent, present channels only:
// position' = M (p, 1), normal' and tangent.xyz' = the 3x3 block times them
// (not renormalised), colour, uvs and tangent w copied bit for bit.
void TransformVertices(const void* positions, const void* normals, const void* colors, const void* uv0, const void* uv1,
                       const void* tangents, void* out, const Matrix4x4f& matrix, size_t vertexCount, size_t stride);

// The plain loop behind it, for the channel combinations the strided kernels
// cannot take. Same contract.
void TransformVerticesStridedGeneric(const void* positions, const void* normals, const void* colors, const void* uv0,
                                     const void* uv1, const void* tangents, void* out, const Matrix4x4f& matrix,
                                     size_t vertexCount, size_t stride);
