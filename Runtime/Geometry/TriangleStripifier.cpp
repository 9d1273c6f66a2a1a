/*
 * Turns a triangle list into one long triangle strip. Init builds the face adjacency; Compute then
 * takes untagged faces in order of connectivity and lets ComputeBestStrip grow a strip from each,
 * with TrackStrip walking from neighbour to neighbour. Finished strips gather in two chunked
 * buffers, one of lengths and one of vertices, which ConcatenateStrips joins with degenerate
 * triangles. m_Tags marks the faces already used by a finished strip, so each face is emitted
 * once.
 */
#include "Runtime/Geometry/TriangleStripifier.h"

#include "Runtime/Geometry/RadixSorter.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool TriangleStripifier::Init(uint32_t triangleCount, const uint32_t* indices32, const uint16_t* indices16)
{
    m_Adjacency.reset();
    m_StripLengths.reset();
    m_StripVertices.reset();
    m_SingleStrip.reset();
    m_Tags.reset();
    m_StripCount = 0;
    m_TotalLength = 0;

    std::unique_ptr<TriangleAdjacency> adjacency(new TriangleAdjacency());
    if (!adjacency->Build(triangleCount, indices32, indices16))
        return false;
    // Stored only after a successful build, so Compute returns false after a failed Init.
    m_Adjacency = std::move(adjacency);
    return true;
}

bool TriangleStripifier::Compute(TriangleStripifierResult& result)
{
    if (!m_Adjacency)
        return false;

    const uint32_t faceCount = m_Adjacency->GetFaceCount();
    m_Tags.reset(new uint8_t[faceCount > 0 ? faceCount : 1]);
    m_TrialTags.reset(new uint8_t[faceCount > 0 ? faceCount : 1]);
    std::memset(m_Tags.get(), 0, faceCount);
    std::memset(m_TrialTags.get(), 0, faceCount);
    // A strip through every face has faceCount + 2 vertices; the backward pass
    // starts three entries before the end of the forward one.
    for (StripScratch& scratch : m_Scratch)
    {
        scratch.strip.assign(size_t(faceCount) + 4, 0);
        scratch.faces.assign(size_t(faceCount) + 4, 0);
    }
    m_StripLengths.reset(new ChunkedIntBuffer(4096));
    m_StripVertices.reset(new ChunkedIntBuffer(4096));
    m_StripCount = 0;

    // Start from the least connected faces: their strips are the hardest to extend later.
    std::vector<uint32_t> connectivity(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        const AdjTriangle& face = m_Adjacency->GetFace(f);
        connectivity[f] =
            uint32_t(face.HasNeighbour(0)) + uint32_t(face.HasNeighbour(1)) + uint32_t(face.HasNeighbour(2));
    }
    RadixSorter sorter;
    const uint32_t* order = faceCount > 0 ? sorter.Sort(connectivity.data(), faceCount, true).GetRanks() : nullptr;

    uint32_t done = 0;
    uint32_t next = 0;
    while (done < faceCount)
    {
        // Tags set here are never cleared during the loop, so next only moves forward. An untagged
        // face remains while done < faceCount, which keeps next in range.
        while (m_Tags[order[next]])
            ++next;
        done += ComputeBestStrip(order[next]);
        ++m_StripCount;
    }

    m_StripLengths->Flatten();
    m_StripVertices->Flatten();
    ConcatenateStrips(result);
    m_Tags.reset();
    m_TrialTags.reset();
    for (StripScratch& scratch : m_Scratch)
    {
        scratch.strip = std::vector<uint32_t>();
        scratch.faces = std::vector<uint32_t>();
    }
    return true;
}

uint32_t TriangleStripifier::ComputeBestStrip(uint32_t face)
{
    const AdjTriangle& start = m_Adjacency->GetFace(face);
    const uint32_t a = start.vertices[0], b = start.vertices[1], c = start.vertices[2];
    // All three keep the face's own winding (a b c, c a b, b c a) but leave it across a different
    // edge: (b, c), (a, b) or (c, a).
    const uint32_t startEdges[3][2] = {{a, b}, {c, a}, {b, c}};
    uint32_t lengths[3];
    uint32_t forwardLengths[3];

    for (int j = 0; j < 3; ++j)
    {
        uint32_t* strip = m_Scratch[j].strip.data();
        uint32_t* faces = m_Scratch[j].faces.data();
        // Each attempt sees the real tags plus its own; m_TrialTags equals
        // m_Tags between attempts (the faces an attempt tagged are cleared
        // again below), which saves copying every tag per attempt.
        uint8_t* tags = m_TrialTags.get();

        uint32_t forward = TrackStrip(face, startEdges[j][0], startEdges[j][1], strip, faces, tags);
        forwardLengths[j] = forward;

        // Reverse what was found, then continue from the start face on its other side.
        std::reverse(strip, strip + forward);
        std::reverse(faces, faces + (forward - 2));
        // The start face's three vertices are now the last three entries, reading c, b, a for the
        // first attempt. With forward = 5 they begin at index 2, which is also the start face's
        // place in faces.
        uint32_t restart = forward - 3;
        uint32_t backward =
            TrackStrip(face, strip[restart], strip[restart + 1], strip + restart, faces + restart, tags);
        // The backward walk writes the start face again, so its three vertices would count twice.
        lengths[j] = forward + backward - 3;

        for (uint32_t i = 0; i < lengths[j] - 2; ++i)
            tags[faces[i]] = 0;
    }

    int best = 0;
    for (int j = 1; j < 3; ++j)
    {
        // On a tie the earlier attempt wins.
        if (lengths[j] > lengths[best])
            best = j;
    }

    uint32_t* strip = m_Scratch[best].strip.data();
    const uint32_t* faces = m_Scratch[best].faces.data();
    const uint32_t length = lengths[best];
    const uint32_t forward = forwardLengths[best];
    const uint32_t faceTotal = length - 2;
    for (uint32_t i = 0; i < faceTotal; ++i)
    {
        m_Tags[faces[i]] = 1;
        m_TrialTags[faces[i]] = 1;
    }

    // The walk decides the winding; flip it back to the input's.
    bool doubleFirst = false;
    // The start face now sits at position forward - 3 with its vertices backwards, and odd
    // positions in a strip flip the winding once more. An even forward therefore comes out right,
    // while an odd one, such as 3 (position 0), comes out reversed.
    if (forward & 1)
    {
        if (length == 3 || length == 4)
        {
            // The middle two vertices belong to every triangle of so short a strip, so swapping
            // them flips the winding without an extra index.
            std::swap(strip[1], strip[2]);
        }
        else
        {
            std::reverse(strip, strip + length);
            // Reversing moves the start face to position length - forward. With length 6 and
            // forward 5 that is 1, an odd place, so one repeated vertex shifts it to 2.
            doubleFirst = ((length - forward) & 1) != 0;
        }
    }

    if (doubleFirst)
        m_StripVertices->Add(strip[0]);
    m_StripVertices->Add(strip, length);
    m_StripLengths->Add(doubleFirst ? length + 1 : length);
    return faceTotal;
}

// Enters each face by (v0, v1) and leaves by (v1, v2), until that edge is open or the neighbour is
// tagged. The first face is written without looking at its tag, which the backward walk relies on.
// Returns the vertex count, two more than the faces.
uint32_t TriangleStripifier::TrackStrip(uint32_t face, uint32_t v0, uint32_t v1, uint32_t* strip, uint32_t* faces,
                                        uint8_t* tags) const
{
    uint32_t length = 2;
    strip[0] = v0;
    strip[1] = v1;
    uint32_t faceCountInStrip = 0;
    for (;;)
    {
        const AdjTriangle& current = m_Adjacency->GetFace(face);
        uint32_t v2 = current.GetOppositeVertex(v0, v1);
        strip[length++] = v2;
        faces[faceCountInStrip++] = face;
        tags[face] = 1;

        uint32_t edge = current.FindEdgeIndex(v1, v2);
        if (edge == AdjTriangle::kNoEdge || !current.HasNeighbour(int(edge)))
            break;
        uint32_t neighbour = current.GetNeighbourFace(int(edge));
        if (tags[neighbour])
            break;
        face = neighbour;
        v0 = v1;
        v1 = v2;
    }
    return length;
}

void TriangleStripifier::ConcatenateStrips(TriangleStripifierResult& result)
{
    m_SingleStrip.reset(new ChunkedIntBuffer(4096));
    const uint32_t* lengths = m_StripLengths->GetFlattened();
    const uint32_t* vertices = m_StripVertices->GetFlattened();

    uint32_t total = 0;
    const uint32_t* previous = nullptr;
    uint32_t previousLength = 0;
    for (uint32_t s = 0; s < m_StripCount; ++s)
    {
        const uint32_t* strip = vertices;
        uint32_t length = lengths[s];
        vertices += length;

        if (s > 0)
        {
            // Two repeated indices make degenerate joining triangles.
            m_SingleStrip->Add(previous[previousLength - 1]);
            m_SingleStrip->Add(strip[0]);
            total += 2;
            // Keep the parity so the next strip starts with the right winding.
            if (total & 1)
            {
                // A strip that begins with a doubled vertex can drop one copy to fix the parity,
                // which is shorter than adding another. After a 3-vertex strip, total is 5 here,
                // so a plain strip gets a third joining index and starts at 6.
                if (length > 1 && strip[0] == strip[1])
                {
                    ++strip;
                    --length;
                }
                else
                {
                    m_SingleStrip->Add(strip[0]);
                    ++total;
                }
            }
        }
        m_SingleStrip->Add(strip, length);
        total += length;
        previous = strip;
        previousLength = length;
    }

    m_SingleStrip->Flatten();
    m_TotalLength = total;
    result.stripCount = 1;
    // The result points into this object, so it holds only until the next Init or Compute, or the
    // stripifier's end. A mesh without faces still reports one strip, of length 0.
    result.stripLengths = &m_TotalLength;
    result.stripIndices = m_SingleStrip->GetFlattened();
}
