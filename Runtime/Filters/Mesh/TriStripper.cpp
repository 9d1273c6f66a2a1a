/*
 * Converts between triangle strips and triangle lists held as raw index arrays. The counting and
 * unstripping loops are templates over the index width behind thin 16-bit and 32-bit entry points.
 * Both drop a candidate with two equal indices, so the count equals the number of triangles the
 * unstripping appends. The reverse direction hands the list to TriangleStripifier and accepts the
 * result only when it is one strip.
 */
#include "Runtime/Filters/Mesh/TriStripper.h"

#include "Runtime/Geometry/TriangleStripifier.h"

namespace
{
template <class T>
size_t CountStripTriangles(const T* indices, size_t count)
{
    size_t triangles = 0;
    // Written as i + 2 < count because count - 2 would wrap for an unsigned count below 2.
    for (size_t i = 0; i + 2 < count; ++i)
    {
        const T a = indices[i];
        const T b = indices[i + 1];
        const T c = indices[i + 2];
        triangles += a != b && a != c && b != c;
    }
    return triangles;
}

template <class T>
void Destripify(const T* indices, size_t count, std::vector<uint32_t>& out)
{
    out.reserve(out.size() + 3 * count);
    for (size_t i = 0; i + 2 < count; ++i)
    {
        const uint32_t a = indices[i];
        const uint32_t b = indices[i + 1];
        const uint32_t c = indices[i + 2];
        if (a == b || a == c || b == c)
            continue;
        // Parity follows the position in the strip, not the triangles kept, so a skipped candidate
        // still flips the winding. Strip 0 1 2 3 gives 0 1 2 and 2 1 3.
        if (i & 1)
            out.insert(out.end(), {b, a, c});
        else
            out.insert(out.end(), {a, b, c});
    }
}
} // namespace

size_t CountStripTriangles16(const uint16_t* indices, size_t count)
{
    return CountStripTriangles(indices, count);
}

size_t CountStripTriangles32(const uint32_t* indices, size_t count)
{
    return CountStripTriangles(indices, count);
}

void Destripify16(const uint16_t* indices, size_t count, std::vector<uint32_t>& out)
{
    Destripify(indices, count, out);
}

void Destripify32(const uint32_t* indices, size_t count, std::vector<uint32_t>& out)
{
    Destripify(indices, count, out);
}

bool StripifyTriangles(const uint32_t* indices, size_t count, std::vector<uint32_t>& out)
{
    TriangleStripifier stripifier;
    TriangleStripifierResult result;
    if (!stripifier.Init(uint32_t(count / 3), indices) || !stripifier.Compute(result) || result.stripCount != 1)
        return false;
    out.assign(result.stripIndices, result.stripIndices + result.stripLengths[0]);
    return true;
}
