/*
 * Collects immediate-mode vertices for a device to draw. Setters change one current vertex, and
 * AddVertex appends a copy of it with a new position, so attributes carry over to later vertices
 * and batches until they are set again. When the queue is long enough, AddVertex has the device
 * draw it and begin anew before appending.
 */
#include "Runtime/GfxDevice/ImmediateMode.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstddef>

// The header's size check would miss two members trading places; these catch it.
static_assert(offsetof(ImmediateVertex, normal) == ImmediateModeRecorder::kNormalOffset);
static_assert(offsetof(ImmediateVertex, color) == ImmediateModeRecorder::kColorOffset);
static_assert(offsetof(ImmediateVertex, texCoords) == ImmediateModeRecorder::kTexCoordOffset);

ImmediateModeRecorder::ImmediateModeRecorder()
{
    m_Current.vertex = Vector3f(0, 0, 0);
    m_Current.normal = Vector3f(0, 0, 0);
    m_Current.color = ColorRGBA32(255, 255, 255, 255);
    for (Vector2f& uv : m_Current.texCoords)
        uv = Vector2f(0, 0);
    // 252 divides by both 3 and 4, so a batch growing from empty is flushed at that length, and
    // this reserve covers it.
    m_Vertices.Reserve(kImmediateMaxQueuedBeforeFlush + 1);
}

void ImmediateModeRecorder::Begin(GfxPrimitiveType primitive)
{
    m_Primitive = primitive;
    m_Vertices.Clear();
}

bool ImmediateModeRecorder::NeedsFlushBeforeVertex() const
{
    int count = GetVertexCount();
    if (count <= kImmediateMaxQueuedBeforeFlush)
        return false;
    return m_Primitive == kPrimitiveTriangles ? count % 3 == 0 : count % 4 == 0;
}

void ImmediateModeRecorder::AddVertex(GfxDevice& device, float x, float y, float z)
{
    if (NeedsFlushBeforeVertex())
    {
        GfxPrimitiveType primitive = m_Primitive;
        device.ImmediateEnd();
        device.ImmediateBegin(primitive);
    }
    // Begin clears the queue but not m_Current, so colour, normal and texture coordinates survive
    // an early flush.
    m_Current.vertex = Vector3f(x, y, z);
    m_Vertices.Append(m_Current);
}

static float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void ImmediateModeRecorder::SetColor(float r, float g, float b, float a)
{
    m_Current.color.FromColorRGBAf(ColorRGBAf(Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)));
}

void ImmediateModeRecorder::SetTexCoordAll(float u, float v)
{
    for (Vector2f& uv : m_Current.texCoords)
        uv = Vector2f(u, v);
}

void ImmediateModeRecorder::SetTexCoord(int unit, float u, float v)
{
    ErrorReturnIf(unit < 0 || unit >= kMaxImmediateTexCoords, "Invalid unit for texcoord");
    m_Current.texCoords[unit] = Vector2f(u, v);
}

int ImmediateModeRecorder::GetPrimitiveCount() const
{
    int count = GetVertexCount();
    switch (m_Primitive)
    {
    case kPrimitiveTriangles: return count / 3;
    case kPrimitiveTriangleStrip:
        // A strip of fewer than three vertices draws nothing.
        return count > 2 ? count - 2 : 0;
    // A quad's four vertices make two triangles, so quads share the division for lines: 8 vertices
    // give 4 triangles or 4 lines.
    case kPrimitiveQuads:
    case kPrimitiveLines: return count / 2;
    }
    return 0;
}

const uint16_t* ImmediateModeRecorder::GetQuadIndices()
{
    struct QuadIndices
    {
        uint16_t indices[kImmediateQuadIndexCount];
        QuadIndices()
        {
            for (int k = 0; k < kImmediateQuadCount; ++k)
            {
                uint16_t* q = indices + k * 6;
                // The largest index is 255 * 4 + 3 = 1023, well within 16 bits. Quad 1 gets 5, 6,
                // 4, 6, 7, 4.
                uint16_t first = uint16_t(k * 4);
                q[0] = first + 1;
                q[1] = first + 2;
                q[2] = first;
                q[3] = first + 2;
                q[4] = first + 3;
                q[5] = first;
            }
        }
    };
    // Built on the first call and kept for the whole run, so callers may hold the pointer.
    static const QuadIndices quads;
    return quads.indices;
}
