#pragma once
// The immediate-mode vertex path both devices share: the current vertex
// attributes, the queued vertices of the current batch, when a long batch is
// drawn early, and the prebuilt index list that draws quads as triangles.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/GrowableArray.h"

class GfxDevice;

enum
{
    kMaxImmediateTexCoords = 8,
    kImmediateQuadCount = 256,
    kImmediateQuadIndexCount = kImmediateQuadCount * 6,
    // Batches are drawn once more than this many vertices are queued and the
    // queue holds whole primitives.
    kImmediateMaxQueuedBeforeFlush = 251
};

// One queued vertex, 92 bytes: position at 0, normal at 12, colour (4 bytes)
// at 24, the texture coordinates of unit n at 28 + 8n.
struct ImmediateVertex
{
    Vector3f vertex;
    Vector3f normal;
    ColorRGBA32 color;
    Vector2f texCoords[kMaxImmediateTexCoords];
};
static_assert(sizeof(ImmediateVertex) == 92, "the devices point their arrays at this layout");

class ImmediateModeRecorder
{
public:
    static constexpr int kStride = sizeof(ImmediateVertex);
    static constexpr int kNormalOffset = 12;
    static constexpr int kColorOffset = 24;
    static constexpr int kTexCoordOffset = 28;

    ImmediateModeRecorder();

    // Stores the primitive and empties the vertex list.
    void Begin(GfxPrimitiveType primitive);
    // The device's ImmediateVertex: a long batch is first drawn through the
    // device (ImmediateEnd, then ImmediateBegin with the same primitive), then
    // the current vertex is appended at the given position.
    void AddVertex(GfxDevice& device, float x, float y, float z);
    // Whether the queued vertices are drawn before the next one joins them:
    // more than 251 queued, and a multiple of 3 for triangles, of 4 otherwise.
    bool NeedsFlushBeforeVertex() const;

    void SetNormal(float x, float y, float z) { m_Current.normal = Vector3f(x, y, z); }
    // Components clamped to 0..1 and stored as bytes.
    void SetColor(float r, float g, float b, float a);
    void SetTexCoordAll(float u, float v);
    // Units 0..7; another logs "Invalid unit for texcoord" and changes nothing.
    void SetTexCoord(int unit, float u, float v);

    GfxPrimitiveType GetPrimitive() const { return m_Primitive; }
    const ImmediateVertex* GetVertices() const { return m_Vertices.Data(); }
    int GetVertexCount() const { return int(m_Vertices.Size()); }
    const ImmediateVertex& GetCurrentVertex() const { return m_Current; }
    // Primitives of the queued vertices: n/3 triangles, n-2 strip triangles,
    // n/2 for quads (two triangles each) and for lines.
    int GetPrimitiveCount() const;
    // Indices of a queued quad list drawn as triangles (n/2*3 of them).
    int GetQuadIndexCount() const { return GetVertexCount() / 2 * 3; }
    void ClearVertices() { m_Vertices.Clear(); }

    // 1536 indices: for quad k, 4k+1, 4k+2, 4k, 4k+2, 4k+3, 4k.
    static const uint16_t* GetQuadIndices();

private:
    GfxPrimitiveType m_Primitive = kPrimitiveTriangles;
    ImmediateVertex m_Current;
    GrowableArray<ImmediateVertex> m_Vertices;
};
