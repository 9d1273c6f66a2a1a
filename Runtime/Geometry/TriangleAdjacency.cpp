/*
 * Finds which faces of a triangle list share an edge and stores the link on both sides. Build
 * copies the faces and writes three edge records for each, CreateLinks sorts the records so that
 * equal edges form runs, and LinkFaces joins the two faces of each run of two. The edge records
 * are needed only during Build; the linked faces remain for the caller.
 */
#include "Runtime/Geometry/TriangleAdjacency.h"

#include "Runtime/Geometry/RadixSorter.h"

#include <algorithm>

uint32_t AdjTriangle::FindEdgeIndex(uint32_t a, uint32_t b) const
{
    const uint32_t v0 = vertices[0], v1 = vertices[1], v2 = vertices[2];
    if ((v0 == a && v1 == b) || (v0 == b && v1 == a))
        return 0;
    if ((v0 == a && v2 == b) || (v0 == b && v2 == a))
        return 1;
    if ((v1 == a && v2 == b) || (v1 == b && v2 == a))
        return 2;
    return kNoEdge;
}

uint32_t AdjTriangle::GetOppositeVertex(uint32_t a, uint32_t b) const
{
    for (int i = 0; i < 2; ++i)
    {
        if (vertices[i] != a && vertices[i] != b)
            return vertices[i];
    }
    // Neither of the first two is off the edge, so the third must be.
    return vertices[2];
}

bool TriangleAdjacency::Build(uint32_t faceCount, const uint32_t* indices32, const uint16_t* indices16)
{
    m_Faces.reset();
    m_Edges.reset();
    m_FaceCount = 0;
    if (faceCount > kMaxFaces || (indices32 == nullptr && indices16 == nullptr && faceCount > 0))
        return false;

    m_FaceCount = faceCount;
    m_Faces.reset(new AdjTriangle[faceCount]);
    m_Edges.reset(new Edge[size_t(faceCount) * 3]);

    for (uint32_t f = 0; f < faceCount; ++f)
    {
        uint32_t v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = indices16 ? indices16[size_t(f) * 3 + k] : indices32[size_t(f) * 3 + k];

        AdjTriangle& face = m_Faces[f];
        for (int k = 0; k < 3; ++k)
        {
            face.vertices[k] = v[k];
            face.links[k] = AdjTriangle::kNoNeighbour;
        }
        Edge* edges = &m_Edges[size_t(f) * 3];
        // Ordering the two vertices gives both faces the same record even though they walk the
        // edge in opposite directions. Faces (0, 1, 2) and (2, 1, 3) both yield (1, 2).
        edges[0] = Edge{std::min(v[0], v[1]), std::max(v[0], v[1]), f};
        edges[1] = Edge{std::min(v[0], v[2]), std::max(v[0], v[2]), f};
        edges[2] = Edge{std::min(v[1], v[2]), std::max(v[1], v[2]), f};
    }

    // When this fails, the faces stay in place with only some links set, so callers must check the
    // result before using them.
    bool ok = CreateLinks();
    m_Edges.reset();
    return ok;
}

bool TriangleAdjacency::CreateLinks()
{
    const uint32_t edgeCount = m_FaceCount * 3;
    if (edgeCount == 0)
        return true;

    // Sort by face, then smaller vertex, then larger vertex: the order ends up
    // by larger, then smaller vertex, then face, so equal edges are neighbours.
    std::unique_ptr<uint32_t[]> keys(new uint32_t[edgeCount]);
    RadixSorter sorter;
    for (uint32_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].face;
    // Each later sort keeps the order of the earlier ones among equal keys, which is why the most
    // significant key goes last and one sorter must serve all three.
    sorter.Sort(keys.get(), edgeCount, true);
    for (uint32_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].smaller;
    sorter.Sort(keys.get(), edgeCount, true);
    for (uint32_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].larger;
    sorter.Sort(keys.get(), edgeCount, true);
    const uint32_t* sorted = sorter.GetRanks();

    uint32_t runStart = 0;
    while (runStart < edgeCount)
    {
        // A run of one is an open edge and keeps kNoNeighbour.
        const Edge& first = m_Edges[sorted[runStart]];
        uint32_t runEnd = runStart + 1;
        while (runEnd < edgeCount && m_Edges[sorted[runEnd]].smaller == first.smaller &&
               m_Edges[sorted[runEnd]].larger == first.larger)
            ++runEnd;

        const uint32_t runLength = runEnd - runStart;
        if (runLength > 2)
            return false; // an edge shared by three or more faces is not a manifold mesh
        if (runLength == 2 && !LinkFaces(first.face, m_Edges[sorted[runStart + 1]].face, first.smaller, first.larger))
            return false;
        runStart = runEnd;
    }
    return true;
}

bool TriangleAdjacency::LinkFaces(uint32_t faceA, uint32_t faceB, uint32_t v0, uint32_t v1)
{
    AdjTriangle& a = m_Faces[faceA];
    AdjTriangle& b = m_Faces[faceB];
    uint32_t edgeA = a.FindEdgeIndex(v0, v1);
    uint32_t edgeB = b.FindEdgeIndex(v0, v1);
    if (edgeA == AdjTriangle::kNoEdge || edgeB == AdjTriangle::kNoEdge)
        return false;
    // For the faces (0, 1, 2) and (2, 1, 3), face 0 gets links[2] = 1 and face 1 gets links[0] = 2
    // << 30. Edge numbers stop at 2, so no link can equal kNoNeighbour.
    a.links[edgeA] = faceB | (edgeB << 30);
    b.links[edgeB] = faceA | (edgeA << 30);
    return true;
}
