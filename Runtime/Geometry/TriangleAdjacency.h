#pragma once
// Faces of an indexed triangle list linked across their shared edges. Edges
// are matched with three radix sorts instead of a hash table.

#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <memory>

// A face's edges: 0 = (v0, v1), 1 = (v0, v2), 2 = (v1, v2).
struct AdjTriangle
{
    uint32_t vertices[3];
    // Neighbour face in the low 30 bits, the neighbour's own number for the
    // shared edge in the top 2 bits; kNoNeighbour when the edge is open.
    uint32_t links[3];

    static constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;
    static constexpr uint32_t kNoEdge = 0xFFu;

    bool HasNeighbour(int edge) const { return links[edge] != kNoNeighbour; }
    uint32_t GetNeighbourFace(int edge) const { return links[edge] & 0x3FFFFFFFu; }
    uint32_t GetNeighbourEdge(int edge) const { return links[edge] >> 30; }

    // 0, 1 or 2, or kNoEdge when the face has no edge (a, b) in either direction.
    uint32_t FindEdgeIndex(uint32_t a, uint32_t b) const;
    // The face's vertex that is not on the edge (a, b).
    uint32_t GetOppositeVertex(uint32_t a, uint32_t b) const;
};

class TriangleAdjacency : private NonCopyable
{
public:
    // Face indices share a link word with a 2-bit edge number.
    static constexpr uint32_t kMaxFaces = 0x3FFFFFFFu;

    TriangleAdjacency() = default;

    // 16-bit indices are used when given. False when an edge is shared by
    // more than two faces or there are more faces than a link can name.
    bool Build(uint32_t faceCount, const uint32_t* indices32, const uint16_t* indices16);

    uint32_t GetFaceCount() const { return m_FaceCount; }
    const AdjTriangle* GetFaces() const { return m_Faces.get(); }
    const AdjTriangle& GetFace(uint32_t i) const { return m_Faces[i]; }

private:
    struct Edge
    {
        uint32_t smaller;
        uint32_t larger;
        uint32_t face;
    };

    bool CreateLinks();
    bool LinkFaces(uint32_t faceA, uint32_t faceB, uint32_t v0, uint32_t v1);

    uint32_t m_FaceCount = 0;
    std::unique_ptr<AdjTriangle[]> m_Faces;
    std::unique_ptr<Edge[]> m_Edges;
};
