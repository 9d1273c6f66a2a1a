/*
 * Feeds interleaved vertices to the fixed-function client arrays and issues the draw calls, for
 * stored meshes and for geometry rebuilt each frame. Both kinds of buffer reduce their data to a
 * channel mask, a stride and a pointer per channel, which SetupClientArraysGLES turns into array
 * state. The device's client array mask is the shared record of which arrays are on, so it has to
 * match the API state between draws. A mesh needs its vertex and index updates before it can draw;
 * a chunk goes through GetChunk, ReleaseChunk and DrawChunk in that order.
 */
#include "Runtime/GfxDevice/opengles/VBOGLES.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <cstring>
#include <new>

namespace
{
struct ArrayFormat
{
    GLint size;
    GLenum type;
};

// Component count and type for the pointer calls. These must describe the same bytes that
// GetVertexChannelSize counts, since PointChannels places the following channel by that size.
ArrayFormat GetChannelFormat(int channel)
{
    switch (channel)
    {
    case kVertexChannelColor: return {4, GL_UNSIGNED_BYTE};
    case kVertexChannelTexCoord0:
    case kVertexChannelTexCoord1: return {2, GL_FLOAT};
    case kVertexChannelTangent: return {4, GL_FLOAT};
    default: return {3, GL_FLOAT}; // position and normal
    }
}

// The channel pointers of an interleaved vertex starting at base.
int PointChannels(uint32_t channelMask, uint8_t* base, void** out)
{
    // Channels are packed in channel order with no gaps, so a 12-byte channel followed by a 4-byte
    // one gives base, base + 12 and a returned stride of 16. With a null base the results are
    // offsets, and the first present channel then looks the same as an absent one; the channel
    // mask has to tell them apart.
    int offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (channelMask & (1u << channel))
        {
            out[channel] = base + offset;
            offset += GetVertexChannelSize(channel);
        }
        else
            out[channel] = nullptr;
    }
    return offset;
}

// Touches the API only when the wanted state differs from oldMask. If that mask did not match the
// real state, a needed enable or disable would be skipped.
void SetArray(GfxDeviceGLES& device, uint32_t oldMask, uint32_t bit, GLenum array, bool wanted)
{
    GlesApi& gl = device.GetGL();
    const bool on = (oldMask & bit) != 0;
    if (wanted && !on)
        gl.glEnableClientState(array);
    else if (!wanted && on)
        gl.glDisableClientState(array);
}
} // namespace

void SetupClientArraysGLES(GfxDeviceGLES& device, const ChannelAssigns& channels, void* const* channelPointers,
                           uint32_t bufferChannels, int stride, uint32_t missingChannels)
{
    GlesApi& gl = device.GetGL();
    // This mask has a bit per shader input, while missingChannels and bufferChannels have a bit
    // per vertex channel. The two numberings meet only through GetChannel.
    uint32_t wanted = channels.GetTargetMap();
    if (missingChannels & (1u << kVertexChannelVertex))
        wanted &= ~GfxDeviceGLES::kClientArrayVertex;
    if (missingChannels & (1u << kVertexChannelColor))
        wanted &= ~GfxDeviceGLES::kClientArrayColor;
    if (missingChannels & (1u << kVertexChannelNormal))
        wanted &= ~GfxDeviceGLES::kClientArrayNormal;
    if (missingChannels & (1u << kVertexChannelTexCoord0))
        wanted &= ~GfxDeviceGLES::kClientArrayTexCoord0;
    if (missingChannels & (1u << kVertexChannelTexCoord1))
        wanted &= ~(GfxDeviceGLES::kClientArrayTexCoord0 << 1);
    // A channel the buffer does not have is never pointed at (a static
    // buffer's pointers are offsets, the position's 0).
    for (int input = kShaderInputVertex; input < kShaderInputTexCoord0 + 8; ++input)
    {
        // Testing the input number as a bit of wanted relies on the kClientArray bits being
        // numbered like the shader inputs. Inputs with no source channel are dropped too, so the
        // pointer calls below never index channelPointers with -1.
        const int channel = channels.GetChannel(input);
        if ((wanted & (1u << input)) && (channel < 0 || !(bufferChannels & (1u << channel))))
            wanted &= ~(1u << input);
    }
    // Taken once before any change, so every comparison below is against the state the previous
    // draw left.
    const uint32_t old = device.GetClientArrayMask();

    SetArray(device, old, GfxDeviceGLES::kClientArrayVertex, GL_VERTEX_ARRAY,
             (wanted & GfxDeviceGLES::kClientArrayVertex) != 0);
    // The pointer calls capture the buffer bound to GL_ARRAY_BUFFER at this moment, so the caller
    // binds its buffer, or 0 for client memory, before calling.
    if (wanted & GfxDeviceGLES::kClientArrayVertex)
        gl.glVertexPointer(3, GL_FLOAT, stride, channelPointers[channels.GetChannel(kShaderInputVertex)]);
    SetArray(device, old, GfxDeviceGLES::kClientArrayColor, GL_COLOR_ARRAY,
             (wanted & GfxDeviceGLES::kClientArrayColor) != 0);
    if (wanted & GfxDeviceGLES::kClientArrayColor)
    {
        const int channel = channels.GetChannel(kShaderInputColor);
        const ArrayFormat format = GetChannelFormat(channel);
        gl.glColorPointer(4, format.type, stride, channelPointers[channel]);
    }
    SetArray(device, old, GfxDeviceGLES::kClientArrayNormal, GL_NORMAL_ARRAY,
             (wanted & GfxDeviceGLES::kClientArrayNormal) != 0);
    if (wanted & GfxDeviceGLES::kClientArrayNormal)
        gl.glNormalPointer(GL_FLOAT, stride, channelPointers[channels.GetChannel(kShaderInputNormal)]);

    const int units = device.GetTextureUnitCount();
    for (int unit = 0; unit < units; ++unit)
    {
        const uint32_t bit = GfxDeviceGLES::kClientArrayTexCoord0 << unit;
        const bool want = (wanted & bit) != 0;
        // Units that are off and stay off are skipped, which saves switching the active client
        // unit. A unit that was on must still be visited to be switched off.
        if (!want && !(old & bit))
            continue;
        // The texture coordinate array's enable and pointer belong to the active client unit, so
        // the unit is selected before either is changed.
        device.ActivateClientTextureUnit(unit);
        SetArray(device, old, bit, GL_TEXTURE_COORD_ARRAY, want);
        if (want)
        {
            const int channel = channels.GetChannel(kShaderInputTexCoord0 + unit);
            const ArrayFormat format = GetChannelFormat(channel);
            gl.glTexCoordPointer(format.size, format.type, stride, channelPointers[channel]);
        }
    }
    // Units the device does not have keep no bits.
    wanted &= (GfxDeviceGLES::kClientArrayTexCoord0 << units) - 1u;

    // Coordinate generation: positions or normals as three-component
    // coordinates on the units that generate from them.
    const uint32_t fromPositions = bufferChannels & (1u << kVertexChannelVertex) ? device.GetPositionTexGenMask() : 0;
    const uint32_t fromNormals = bufferChannels & (1u << kVertexChannelNormal) ? device.GetNormalTexGenMask() : 0;
    for (int unit = 0; unit < units; ++unit)
    {
        const bool positions = (fromPositions >> unit) & 1u;
        const bool normals = (fromNormals >> unit) & 1u;
        if (!positions && !normals)
            continue;
        const uint32_t bit = GfxDeviceGLES::kClientArrayTexCoord0 << unit;
        device.ActivateClientTextureUnit(unit);
        // The loop above left the array on exactly when the binding wants it;
        // an array an earlier draw left on was switched off there.
        if (!(wanted & bit))
            gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Positions win when a unit is in both masks. This replaces any pointer the loop above set
        // for the unit.
        gl.glTexCoordPointer(3, GL_FLOAT, stride,
                             channelPointers[positions ? kVertexChannelVertex : kVertexChannelNormal]);
        wanted |= bit;
    }
    // Includes the arrays enabled for coordinate generation, so the next draw sees them as on and
    // can switch them off.
    device.SetClientArrayMask(wanted);
}

// --- GLESVBO ---

GLESVBO::GLESVBO(GfxDeviceGLES& device) : m_Device(device)
{
}

GLESVBO::~GLESVBO()
{
    if (m_Buffer)
        m_Device.GetGL().glDeleteBuffers(1, &m_Buffer);
    DeleteVertexArrays();
}

void GLESVBO::DeleteVertexArrays()
{
    // Entries are added only in Draw when vertex array objects are supported, so without the
    // extension the map is empty and its function is not called.
    GlesApi& gl = m_Device.GetGL();
    for (auto& entry : m_VertexArrays)
        gl.glDeleteVertexArraysOES(1, &entry.second);
    m_VertexArrays.clear();
}

void GLESVBO::PointIntoCopy(uint8_t* base, VertexBufferData& out) const
{
    // The record's own channel pointers may be offsets into the API buffer. Rebuilding them on
    // base gives the caller real addresses in the copy, with the other fields kept.
    out = m_ChannelRecord;
    PointChannels(m_ChannelMask, base, out.channels);
}

void GLESVBO::UpdateVertexData(const VertexBufferData& data)
{
    const size_t size = GetInterleavedVertexDataSize(data);
    if (size != m_Size || !m_Copy)
    {
        // An empty mesh still gets one byte, so a null copy means only that allocation failed. The
        // size is then 0, and the next update tries again.
        m_Copy.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
        m_Size = m_Copy ? size : 0;
    }
    m_ChannelRecord = data;
    // The mask comes from the caller's pointers, not from the record, whose pointers are about to
    // be replaced by ones where null can be a valid offset.
    uint32_t mask = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (data.channels[channel])
            mask |= 1u << channel;
    m_ChannelMask = mask;
    if (m_Copy && size > 0)
        m_Stride = InterleaveVertexChannels(data, m_Copy.get());
    else
        m_Stride = 0;
    PointChannels(mask, m_Mode == kVBODynamic ? m_Copy.get() : nullptr, m_ChannelRecord.channels);

    GlesApi& gl = m_Device.GetGL();
    // Dynamic mode without a buffer draws straight from the copy and uploads nothing. If a buffer
    // already exists it is refreshed in either mode.
    if (!(m_Mode == kVBODynamic && !m_Buffer))
    {
        if (!m_Buffer)
            gl.glGenBuffers(1, &m_Buffer);
        if (m_Buffer)
        {
            gl.glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
            gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_Size), m_Copy.get(), GL_STATIC_DRAW);
            gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
            m_Device.GetFrameStats().AddVBOUpload(int64_t(m_Size));
        }
    }
    // Vertex array objects hold the old stride and offsets, which new data may change. The next
    // draws build them again.
    DeleteVertexArrays();
}

void GLESVBO::UpdateIndexData(const VertexBufferData& data)
{
    // Keeps the pointer, not the indices themselves, so the mesh's index memory must stay valid
    // until the last draw that uses it.
    m_Indices = data.indices;
    ReportIndexWidth(m_Indices);
}

void GLESVBO::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                      uint32_t triangleCount, uint32_t, uint32_t vertexCount, uint32_t missingChannels)
{
    if (!m_Indices.indices || !CanDrawIndexWidth(m_Indices.bytesPerIndex))
        return;
    // The start is in bytes, not indices: beginning at index 6 of a 16-bit list needs 12. No
    // element buffer is bound here, so the API reads the result as a client memory address.
    Draw(channels, static_cast<const uint8_t*>(m_Indices.indices) + firstIndexByte, indexCount, isStrip, triangleCount,
         vertexCount, missingChannels, m_Indices.bytesPerIndex == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT);
}

void GLESVBO::DrawCustomIndexed(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool isStrip,
                                uint32_t triangleCount, uint32_t, uint32_t, uint32_t vertexCount,
                                uint32_t missingChannels)
{
    if (!indices)
        return;
    // Custom indices are drawn as 16-bit whatever the width of the mesh's own indices.
    Draw(channels, indices, indexCount, isStrip, triangleCount, vertexCount, missingChannels, GL_UNSIGNED_SHORT);
}

void GLESVBO::Draw(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool isStrip,
                   uint32_t triangleCount, uint32_t vertexCount, uint32_t missingChannels, GLenum indexType)
{
    GlesApi& gl = m_Device.GetGL();
    const uint32_t savedMask = m_Device.GetClientArrayMask();
    // A vertex array object is reused by source map alone, so it must not depend on anything else.
    // Coordinate generation would add arrays the key does not show, indirect wiring could give one
    // key two layouts, and dynamic mode has no API buffer to record.
    const bool useArrays = GetGraphicsCaps().gles.hasVertexArrayObject && m_Buffer && m_Mode != kVBODynamic &&
                           !m_Device.AnyUnitUsesPositionTexGen() && !m_Device.AnyUnitUsesNormalTexGen() &&
                           channels.IsDirectlyWired();
    bool boundArray = false;
    bool setUp = true;
    if (useArrays)
    {
        const uint32_t key = channels.GetSourceMap();
        auto found = m_VertexArrays.find(key);
        if (found != m_VertexArrays.end())
        {
            gl.glBindVertexArrayOES(found->second);
            setUp = false;
        }
        else
        {
            GLuint array = 0;
            gl.glBindVertexArrayOES(0);
            gl.glGenVertexArraysOES(1, &array);
            m_VertexArrays[key] = array;
            gl.glBindVertexArrayOES(array);
            // A new object starts with every array off.
            m_Device.SetClientArrayMask(0);
        }
        boundArray = true;
    }
    if (setUp)
    {
        // Bound before the pointers are set: with 0 they are read as client addresses, otherwise
        // as offsets into the buffer.
        gl.glBindBuffer(GL_ARRAY_BUFFER, m_Mode == kVBODynamic ? 0 : m_Buffer);
        SetupClientArraysGLES(m_Device, channels, m_ChannelRecord.channels, m_ChannelMask, m_Stride, missingChannels);
    }
    m_Device.PrepareForDraw(false);
    GfxDeviceStats& stats = m_Device.GetFrameStats();
    const int64_t start = stats.BeginDrawTiming();
    gl.glDrawElements(isStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, GLsizei(indexCount), indexType, indices);
    // A strip of 5 indices makes 3 triangles and a list of 12 makes 4. The test keeps a strip of
    // fewer than two indices at 0 instead of a negative count.
    const int64_t apiPrimitives = isStrip ? (indexCount >= 2 ? int64_t(indexCount) - 2 : 0) : indexCount / 3;
    stats.AddDrawCall(triangleCount, vertexCount, apiPrimitives, start);
    if (boundArray)
    {
        // Returning to the default object brings back the enables it had before this draw, so the
        // mask saved at the start describes the state again.
        gl.glBindVertexArrayOES(0);
        m_Device.SetClientArrayMask(savedMask);
    }
}

void GLESVBO::ReleaseBuffers()
{
    if (m_Buffer)
        m_Device.GetGL().glDeleteBuffers(1, &m_Buffer);
    // Cleared so the destructor does not delete the name again, and so IsVertexBufferLost reports
    // true in static mode. The copy stays for RecreateBuffers.
    m_Buffer = 0;
    DeleteVertexArrays();
}

void GLESVBO::RecreateBuffers()
{
    // The old names belonged to the lost context: forget them, do not delete.
    m_VertexArrays.clear();
    m_Buffer = 0;
    if (m_Mode != kVBODynamic && m_Copy)
    {
        GlesApi& gl = m_Device.GetGL();
        gl.glGenBuffers(1, &m_Buffer);
        if (m_Buffer)
        {
            gl.glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
            gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_Size), m_Copy.get(), GL_STATIC_DRAW);
            gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
            m_Device.GetFrameStats().AddVBOUpload(int64_t(m_Size));
        }
    }
}

bool GLESVBO::MapVertexStream(VertexBufferData& streams)
{
    if (m_Buffer)
        m_Device.GetGL().glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
    // The caller writes into the copy; in static mode the API buffer sees the changes only when
    // UnmapVertexStream uploads them.
    PointIntoCopy(m_Copy.get(), streams);
    m_IsStreamMapped = true;
    return true;
}

int GLESVBO::MapVertexStreamNoUpload(VertexBufferData& streams)
{
    PointIntoCopy(m_Copy.get(), streams);
    m_IsStreamMapped = true;
    // Makes the matching unmap skip its upload, so an API buffer keeps its earlier contents while
    // dynamic draws see the new ones at once.
    m_NoUpload = true;
    return m_Stride;
}

void GLESVBO::UnmapVertexStream()
{
    m_IsStreamMapped = false;
    if (m_NoUpload)
    {
        m_NoUpload = false;
        return;
    }
    GlesApi& gl = m_Device.GetGL();
    if (m_Buffer)
    {
        gl.glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
        // The whole buffer is sent again. Its name and layout are unchanged, so the vertex array
        // objects remain usable.
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_Size), m_Copy.get(), GL_STATIC_DRAW);
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool GLESVBO::GetVertexStreams(VertexBufferData& streams)
{
    // In static mode the channels returned are offsets into the API buffer, not addresses that can
    // be read.
    streams = m_ChannelRecord;
    return true;
}

// --- DynamicGLESVBO ---

DynamicGLESVBO::DynamicGLESVBO(GfxDeviceGLES& device) : m_Device(device)
{
    m_Vertices.resize(kInitialVertexBytes);
    m_Indices.resize(kInitialIndexBytes);
}

bool DynamicGLESVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                              void** outVertices, void** outIndices)
{
    // The shared quad list covers only so many vertices.
    if (renderMode == kDrawQuads && maxVertices > kMaxQuadVertices)
        return false;
    uint32_t stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (channelMask & (1u << channel))
            stride += uint32_t(GetVertexChannelSize(channel));
    // Rounded up to a multiple of 8 bytes: 3 vertices of 12 bytes need 36 and get 40. A request
    // for 0 vertices is sized as 8.
    const size_t needed = (size_t(maxVertices ? maxVertices : 8) * stride + 7) & ~size_t(7);
    // Strips and quads take no indices from the caller, and outIndices is then left untouched.
    const bool wantsIndices = maxIndices != 0 && renderMode != kDrawTriangleStrip && renderMode != kDrawQuads;
    try
    {
        if (m_Vertices.size() < needed)
            m_Vertices.resize(needed);
        if (wantsIndices && m_Indices.size() < size_t(maxIndices) * 2)
            m_Indices.resize(size_t(maxIndices) * 2);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Recorded only after both buffers are large enough, so a refused request does not alter the
    // previous chunk's mask, mode or stride.
    m_ChunkLocked = true;
    m_RenderMode = renderMode;
    m_LastChunkChannelMask = channelMask;
    m_LastChunkStride = stride;
    *outVertices = m_Vertices.data();
    if (wantsIndices)
        *outIndices = m_Indices.data();
    return true;
}

void DynamicGLESVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    m_ChunkLocked = false;
    m_LastChunkVertices = actualVertices;
    m_LastChunkIndices = actualIndices;
    const bool indexed = m_RenderMode == kDrawIndexedTriangles || m_RenderMode == kDrawIndexedTriangleStrip;
    // A zero mask is how DrawChunk knows there is nothing to draw. The index count matters only in
    // the indexed modes, as the others may release with 0.
    if (actualVertices == 0 || (indexed && actualIndices == 0))
    {
        m_LastChunkChannelMask = 0;
        return;
    }
    // These point into the vertex vector, which a later GetChunk may reallocate, so they serve
    // only until the next chunk is requested.
    PointChannels(m_LastChunkChannelMask, m_Vertices.data(), m_ChannelPointers);
}

void DynamicGLESVBO::DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount)
{
    if (m_LastChunkChannelMask == 0)
        return;
    GlesApi& gl = m_Device.GetGL();
    // The chunk lives in client memory; a buffer left bound would turn its addresses into offsets.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    SetupClientArraysGLES(m_Device, channels, m_ChannelPointers, m_LastChunkChannelMask, int(m_LastChunkStride),
                          channels.GetSourceMap() & ~m_LastChunkChannelMask);
    m_Device.PrepareForDraw(false);
    GfxDeviceStats& stats = m_Device.GetFrameStats();
    const int64_t start = stats.BeginDrawTiming();
    switch (m_RenderMode)
    {
    case kDrawIndexedTriangles:
        gl.glDrawElements(GL_TRIANGLES, GLsizei(m_LastChunkIndices), GL_UNSIGNED_SHORT, m_Indices.data());
        break;
    case kDrawTriangleStrip: gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(m_LastChunkVertices)); break;
    case kDrawQuads:
        // Built on the first quad draw and kept. The limit of 65520 vertices gives 16380 quads and
        // 98280 indices, the highest being 65519, which still fits 16 bits.
        if (m_QuadIndices.empty())
        {
            m_QuadIndices.resize(kMaxQuadVertices / 4 * 6);
            for (uint32_t quad = 0; quad < kMaxQuadVertices / 4; ++quad)
            {
                const uint16_t first = uint16_t(quad * 4);
                uint16_t* out = &m_QuadIndices[quad * 6];
                // Two triangles sharing the diagonal from the first to the third corner: quad 1
                // becomes 5, 6, 4 and 6, 7, 4.
                out[0] = uint16_t(first + 1);
                out[1] = uint16_t(first + 2);
                out[2] = first;
                out[3] = uint16_t(first + 2);
                out[4] = uint16_t(first + 3);
                out[5] = first;
            }
        }
        // Six indices per four vertices, so 8 vertices draw 12. The count must be a multiple of 4:
        // 6 vertices would give 9 indices and reach vertex 6, past the released ones.
        gl.glDrawElements(GL_TRIANGLES, GLsizei(m_LastChunkVertices / 2 * 3), GL_UNSIGNED_SHORT, m_QuadIndices.data());
        break;
    case kDrawIndexedTriangleStrip:
        gl.glDrawElements(GL_TRIANGLE_STRIP, GLsizei(m_LastChunkIndices), GL_UNSIGNED_SHORT, m_Indices.data());
        break;
    }
    stats.AddDrawCall(primitiveCount, m_LastChunkVertices, primitiveCount, start);
}
