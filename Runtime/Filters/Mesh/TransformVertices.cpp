/*
 * Transforms interleaved vertices by a matrix and writes them tightly packed, in the fixed order
 * position, normal, colour, uv0, uv1, tangent, leaving out absent channels. TransformVertices
 * picks a NEON kernel from a table by the channels present and falls back to the scalar loop for
 * layouts the kernels cannot read. Positions are required; the other channels may be null, and all
 * share one input stride.
 */
#include "Runtime/Filters/Mesh/TransformVertices.h"

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/SimdKernels.h"

#include <cstdint>
#include <cstring>

namespace
{
const uint8_t* Advance(const void* base, size_t offset)
{
    return static_cast<const uint8_t*>(base) + offset;
}

// Reads all three inputs before writing, so in and out may be the same array, as the caller below
// relies on.
void TransformPoint(const Matrix4x4f& m, const float* in, float* out)
{
    const float x = in[0], y = in[1], z = in[2];
    for (int row = 0; row < 3; ++row)
        out[row] = m.Get(row, 0) * x + m.Get(row, 1) * y + m.Get(row, 2) * z + m.Get(row, 3);
}

void TransformDirection(const Matrix4x4f& m, const float* in, float* out)
{
    const float x = in[0], y = in[1], z = in[2];
    for (int row = 0; row < 3; ++row)
        out[row] = m.Get(row, 0) * x + m.Get(row, 1) * y + m.Get(row, 2) * z;
}
} // namespace

void TransformVerticesStridedGeneric(const void* positions, const void* normals, const void* colors, const void* uv0,
                                     const void* uv1, const void* tangents, void* out, const Matrix4x4f& matrix,
                                     size_t vertexCount, size_t stride)
{
    // The output advances only by what is written: position, normal and uv0 take 12 + 12 + 8 = 32
    // bytes per vertex, whatever the input stride.
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < vertexCount; ++i)
    {
        const size_t offset = i * stride;
        float position[3];
        std::memcpy(position, Advance(positions, offset), sizeof(position));
        TransformPoint(matrix, position, position);
        std::memcpy(dst, position, sizeof(position));
        dst += sizeof(position);
        if (normals)
        {
            // Directions skip the translation and are not renormalised, so scale in the matrix
            // changes their length.
            float normal[3];
            std::memcpy(normal, Advance(normals, offset), sizeof(normal));
            TransformDirection(matrix, normal, normal);
            std::memcpy(dst, normal, sizeof(normal));
            dst += sizeof(normal);
        }
        if (colors)
        {
            std::memcpy(dst, Advance(colors, offset), 4);
            dst += 4;
        }
        if (uv0)
        {
            std::memcpy(dst, Advance(uv0, offset), 8);
            dst += 8;
        }
        if (uv1)
        {
            std::memcpy(dst, Advance(uv1, offset), 8);
            dst += 8;
        }
        if (tangents)
        {
            float tangent[4];
            std::memcpy(tangent, Advance(tangents, offset), sizeof(tangent));
            // Only the first three floats are transformed; the fourth passes through unchanged.
            TransformDirection(matrix, tangent, tangent);
            std::memcpy(dst, tangent, sizeof(tangent));
            dst += sizeof(tangent);
        }
    }
}

void TransformVertices(const void* positions, const void* normals, const void* colors, const void* uv0, const void* uv1,
                       const void* tangents, void* out, const Matrix4x4f& matrix, size_t vertexCount, size_t stride)
{
    // The kernels read the extra words as one run from the first present
    // channel, and the tangent only after a normal: a colour followed by uv1
    // with no uv0 between them, or a tangent without a normal, breaks that.
    if ((colors && uv1 && !uv0) || (tangents && !normals))
    {
        TransformVerticesStridedGeneric(positions, normals, colors, uv0, uv1, tangents, out, matrix, vertexCount,
                                        stride);
        return;
    }
    // Counted in 4-byte words: a colour is one, each uv set two, so colour and uv0 give column 3
    // and all three give 5.
    const int extraWords = (colors ? 1 : 0) + (uv0 ? 2 : 0) + (uv1 ? 2 : 0);
    const void* firstExtra = colors ? colors : (uv0 ? uv0 : uv1);
    const int row = tangents ? kTransformStridedXYZNT : (normals ? kTransformStridedXYZN : kTransformStridedXYZ);
    // One stride past the last vertex start, where the kernel stops; with no vertices it equals
    // positions.
    const void* end = Advance(positions, vertexCount * stride);
    s_TransformVertices_Strided_NEON[row][extraWords](positions, end, firstExtra, matrix, out, stride, tangents);
}
