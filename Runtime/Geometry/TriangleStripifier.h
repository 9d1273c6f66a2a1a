#pragma once
// Turns an indexed triangle list into one triangle strip: strips grow
// greedily from the least connected faces (three starting edges tried per
// face, each grown both ways, longest kept), then all strips are joined with
// repeated indices into a single strip.

#include "Runtime/Geometry/ChunkedIntBuffer.h"
#include "Runtime/Geometry/TriangleAdjacency.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TriangleStripifierResult
{
    uint32_t stripCount = 0;
    const uint32_t* stripLengths = nullptr; // stripCount lengths
    const uint32_t* stripIndices = nullptr; // all strips' indices one after another
};

class TriangleStripifier : private NonCopyable
{
public:
    TriangleStripifier() = default;
    ~TriangleStripifier() = default;

    // Discards earlier results and builds the adjacency; 16-bit indices are
    // used when given. False when the mesh cannot be linked (an edge shared
    // by three faces).
    bool Init(uint32_t triangleCount, const uint32_t* indices32, const uint16_t* indices16 = nullptr);

    // False without a successful Init. Otherwise fills result with one strip;
    // its arrays belong to the stripifier and live until the next Init or its destruction.
    bool Compute(TriangleStripifierResult& result);

private:
    uint32_t ComputeBestStrip(uint32_t face);
    uint32_t TrackStrip(uint32_t face, uint32_t v0, uint32_t v1, uint32_t* strip, uint32_t* faces, uint8_t* tags) const;
    void ConcatenateStrips(TriangleStripifierResult& result);

    std::unique_ptr<TriangleAdjacency> m_Adjacency;
    std::unique_ptr<ChunkedIntBuffer> m_StripLengths;
    std::unique_ptr<ChunkedIntBuffer> m_StripVertices;
    std::unique_ptr<ChunkedIntBuffer> m_SingleStrip;
    struct StripScratch
    {
        std::vector<uint32_t> strip;
        std::vector<uint32_t> faces;
    };

    std::unique_ptr<uint8_t[]> m_Tags; // faces of accepted strips
    std::unique_ptr<uint8_t[]> m_TrialTags; // m_Tags plus the faces of the attempt in progress
    StripScratch m_Scratch[3]; // one per starting edge
    uint32_t m_StripCount = 0;
    uint32_t m_TotalLength = 0;
};
