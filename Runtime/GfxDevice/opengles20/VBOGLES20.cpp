/*
 * Draws meshes from GL buffers and short-lived geometry straight from client memory. Both routes
 * use SetupVertexAttribs, which turns a channel assignment into attribute pointers and records the
 * enabled arrays in the device's mask, so the next setup switches only what differs. GLES2VBO
 * interleaves vertices into its buffers, rotates among three when dynamic, keeps CPU copies for
 * refilling, and caches vertex array objects that must be dropped when what they recorded changes.
 * DynamicGLES2VBO expects GetChunk, then ReleaseChunk, then DrawChunk.
 */
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"

#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// The inputs fed from vertex channels, with their attribute locations.
struct FedInput
{
    // Serves as a bit number too, in the assignment's target map and in the device's mask of
    // enabled arrays.
    int input;
    GLuint location;
};
// Texture coordinate n sits at location 3 + n, and FeedTexGenUnits computes its locations from
// that, so the two must change together.
constexpr FedInput kFedInputs[] = {
    {kShaderInputVertex, 0},        {kShaderInputColor, 1},          {kShaderInputNormal, 2},
    {kShaderInputTexCoord0, 3},     {kShaderInputTexCoord0 + 1, 4},  {kShaderInputTexCoord0 + 2, 5},
    {kShaderInputTexCoord0 + 3, 6}, {kShaderInputTexCoord0 + 4, 7},  {kShaderInputTexCoord0 + 5, 8},
    {kShaderInputTexCoord0 + 6, 9}, {kShaderInputTexCoord0 + 7, 10},
};

struct ChannelFormat
{
    GLint components;
    GLenum type;
};
// Indexed by vertex channel. These formats take 12, 12, 4, 8, 8 and 16 bytes, and
// GetVertexChannelSize has to agree, because strides and offsets are built from it.
constexpr ChannelFormat kChannelFormats[kVertexChannelCount] = {
    {3, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_UNSIGNED_BYTE}, {2, GL_FLOAT}, {2, GL_FLOAT}, {4, GL_FLOAT},
};

constexpr uint32_t Bit(int n)
{
    return 1u << n;
}

int GetStride(uint32_t channelMask)
{
    // Channels lie side by side without padding, so the stride is just the sum of the sizes
    // present.
    int stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (channelMask & Bit(channel))
            stride += GetVertexChannelSize(channel);
    return stride;
}

// Texture coordinates generated from positions or normals: attribute
// 3 + unit for every unit that asks for them.
uint32_t FeedTexGenUnits(GfxDeviceGLES20& device, uint32_t mask, bool fromPositions, const void* channel, int stride)
{
    GlesApi& gl = device.GetGL();
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int units = std::min(caps.maxTextureUnits, int(kMaxSupportedTextureUnitsGLES));
    // The attribute limit can end the loop before the unit limit does: with 8 attributes only
    // units 0 to 4 can be fed.
    for (int unit = 0; unit < units && 3 + unit < caps.gles20.maxVertexAttributes; ++unit)
    {
        const bool generates = fromPositions ? device.UnitUsesPositionTexGen(unit) : device.UnitUsesNormalTexGen(unit);
        if (!generates)
            continue;
        const uint32_t bit = Bit(kShaderInputTexCoord0 + unit);
        // A set bit means the array is already on, fed from an ordinary channel; then only its
        // pointer is replaced.
        if (!(mask & bit))
            gl.glEnableVertexAttribArray(GLuint(3 + unit));
        // Positions and normals are both three floats, so one call serves either source.
        gl.glVertexAttribPointer(GLuint(3 + unit), 3, GL_FLOAT, GL_FALSE, stride, channel);
        mask |= bit;
    }
    // The bits added here let the caller record the generated units together with the ordinary
    // inputs.
    return mask;
}

void Draw(GfxDeviceGLES20& device, const void* indices, GLenum indexType, uint32_t indexCount, bool isStrip,
          uint32_t primitiveCount, uint32_t vertexCount)
{
    // State is applied before the clock starts, so its cost is not counted in the draw's timing.
    device.PrepareForDraw(false);
    GfxDeviceStats& stats = device.GetFrameStats();
    const int64_t start = stats.BeginDrawTiming();
    device.GetGL().glDrawElements(isStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, GLsizei(indexCount), indexType, indices);
    // A strip of n indices holds n - 2 triangles and a list n / 3, so 12 indices count as 10 or 4.
    // The sum is done in signed 64 bits, so a very short strip does not wrap round.
    const int64_t apiPrimitives = isStrip ? int64_t(indexCount) - 2 : int64_t(indexCount) / 3;
    stats.AddDrawCall(primitiveCount, vertexCount, apiPrimitives, start);
}
} // namespace

// ---------------------------------------------------------------------------
// Shared routines

void SetupVertexAttribs(GfxDeviceGLES20& device, const ChannelAssigns& channels, void* const* channelPointers,
                        int stride, uint32_t missingChannels)
{
    // The caller must have bound the vertex buffer already, or buffer 0 for client memory, because
    // glVertexAttribPointer captures the current GL_ARRAY_BUFFER binding. The remembered mask must
    // also describe the vertex array object now bound, or arrays would be left on or off by
    // mistake.
    GlesApi& gl = device.GetGL();
    const uint32_t previous = device.GetVertexAttribMask();
    uint32_t wanted = 0;
    for (const FedInput& fed : kFedInputs)
    {
        const int channel = channels.GetChannel(fed.input);
        // An input gets an array only if the assignment targets it, it names a real channel and
        // the mesh has that channel. Otherwise its array stays off and the shader reads the
        // attribute's constant value.
        if ((channels.GetTargetMap() & Bit(fed.input)) && channel >= 0 && channel < kVertexChannelCount &&
            !(missingChannels & Bit(channel)))
            wanted |= Bit(fed.input);
    }
    for (const FedInput& fed : kFedInputs)
    {
        const uint32_t bit = Bit(fed.input);
        if (wanted & bit)
        {
            const int channel = channels.GetChannel(fed.input);
            if (!(previous & bit))
                gl.glEnableVertexAttribArray(fed.location);
            // Pointers are set even for arrays already on, since the mask tells which arrays are
            // enabled but not where they point. Colour bytes are normalised, so 255 reaches the
            // shader as 1.0.
            gl.glVertexAttribPointer(fed.location, kChannelFormats[channel].components, kChannelFormats[channel].type,
                                     fed.input == kShaderInputColor ? GL_TRUE : GL_FALSE, stride,
                                     channelPointers[channel]);
        }
        else if (previous & bit)
        {
            // An array left on would keep its old pointer, and the next draw could read past the
            // end of that earlier buffer.
            gl.glDisableVertexAttribArray(fed.location);
        }
    }

    uint32_t mask = wanted;
    // Generated coordinates need their source channel both named by the assignment and present in
    // the mesh; without it the units are not fed.
    const uint32_t sources = channels.GetSourceMap() & ~missingChannels;
    if (device.AnyUnitUsesPositionTexGen() && (sources & Bit(kVertexChannelVertex)))
        mask = FeedTexGenUnits(device, mask, true, channelPointers[kVertexChannelVertex], stride);
    if (device.AnyUnitUsesNormalTexGen() && (sources & Bit(kVertexChannelNormal)))
        mask = FeedTexGenUnits(device, mask, false, channelPointers[kVertexChannelNormal], stride);
    // Generated units are recorded as well, so the next setup knows to switch them off when they
    // are no longer wanted.
    device.SetVertexAttribMask(mask);
}

void DrawIndexedGLES2(GfxDeviceGLES20& device, GLuint vertexBuffer, GLuint indexBuffer,
                      const VertexBufferData& channelRecord, int stride, const ChannelAssigns& channels,
                      const void* indices, uint32_t indexCount, bool isStrip, uint32_t primitiveCount,
                      uint32_t vertexCount, uint32_t missingChannels, VertexArrayMapGLES20* arrays, int bytesPerIndex)
{
    // Four bytes select 32-bit indices; any other width is drawn as 16-bit.
    const GLenum indexType = bytesPerIndex == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    GlesApi& gl = device.GetGL();
    // Which arrays are enabled is part of the bound vertex array object. This mask describes the
    // default object, so it is put back whenever a cached object was used for the draw.
    const uint32_t rememberedMask = device.GetVertexAttribMask();
    // A binding that wants colours from a mesh without them gets the
    // constant colour, as its colour attribute stays off.
    const bool colorsPresent =
        channels.GetChannel(kShaderInputColor) == kVertexChannelColor && !(missingChannels & Bit(kVertexChannelColor));

    // Stays 0 when no new object is made, which later tells an uncached draw from a cached one.
    GLuint array = 0;
    if (GetGraphicsCaps().gles20.hasVertexArrayObject && arrays && vertexBuffer != 0)
    {
        // The cache key below holds only the source channels. Draws that it could not tell apart,
        // with generated coordinates or other wiring, are therefore kept out of the cache.
        if (!device.AnyUnitUsesPositionTexGen() && !device.AnyUnitUsesNormalTexGen() && channels.IsDirectlyWired())
        {
            const uint32_t key = channels.GetSourceMap();
            auto found = arrays->find(key);
            if (found != arrays->end())
            {
                // The object already holds the attribute pointers and the index buffer binding, so
                // neither the buffers nor the attributes are set up again.
                gl.glBindVertexArrayOES(found->second);
                device.SetVertexColorsPresent(colorsPresent);
                Draw(device, indices, indexType, indexCount, isStrip, primitiveCount, vertexCount);
                // Unbound straight after the draw, since a later index buffer binding or array
                // change would otherwise be written into the cached object.
                gl.glBindVertexArrayOES(0);
                device.SetVertexAttribMask(rememberedMask);
                return;
            }
            gl.glGenVertexArraysOES(1, &array);
            (*arrays)[key] = array;
            // A new object has every array off.
            device.SetVertexAttribMask(0);
        }
        // For a draw that cannot be cached the name is still 0, and this selects the default
        // object.
        gl.glBindVertexArrayOES(array);
    }

    device.SetVertexColorsPresent(colorsPresent);
    // Both bindings come after the object is bound and before the attributes are set: the object
    // records the index buffer from this call, and the vertex buffer through each attribute
    // pointer.
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    SetupVertexAttribs(device, channels, channelRecord.channels, stride, missingChannels);
    Draw(device, indices, indexType, indexCount, isStrip, primitiveCount, vertexCount);
    // Without an object the mask stays as SetupVertexAttribs left it, because it then describes
    // the default object itself.
    if (array)
    {
        gl.glBindVertexArrayOES(0);
        device.SetVertexAttribMask(rememberedMask);
    }
}

void DeleteVertexArrays(GfxDeviceGLES20& device, VertexArrayMapGLES20& arrays)
{
    // Without the extension DrawIndexedGLES2 adds nothing to the maps, so there is nothing to
    // clear.
    if (!GetGraphicsCaps().gles20.hasVertexArrayObject)
        return;
    GlesApi& gl = device.GetGL();
    for (auto& entry : arrays)
    {
        // The index buffer binding belongs to the object, so it is cleared while the object is
        // bound. The default object is bound again before the name is deleted.
        gl.glBindVertexArrayOES(entry.second);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl.glBindVertexArrayOES(0);
        gl.glDeleteVertexArraysOES(1, &entry.second);
    }
    // A name left in the map would be found by a later draw and bound after its deletion.
    arrays.clear();
}

// ---------------------------------------------------------------------------
// GLES2VBO

GLES2VBO::GLES2VBO(GfxDeviceGLES20& device) : m_Device(device)
{
}

// The device must outlive this object, since releasing the buffers calls into its GL interface.
GLES2VBO::~GLES2VBO()
{
    ReleaseBuffers();
}

// The two maps are separate because their objects remember different index bindings: the mesh's
// own index buffer in one, none in the other. Dropping them costs little but time, as the next
// draw builds what it needs.
void GLES2VBO::DeleteAllVertexArrays()
{
    DeleteVertexArrays(m_Device, m_IndexedArrays);
    DeleteVertexArrays(m_Device, m_CustomIndexedArrays);
}

void GLES2VBO::PointIntoCopy(uint8_t* base, VertexBufferData& streams) const
{
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        // The record stores offsets into the buffer dressed as pointers, with 0 meaning that the
        // channel is absent. That works because the vertex data begins after the leading bytes, so
        // no real channel sits at offset 0. Adding the base gives a usable address in the copy or
        // in mapped memory.
        const uintptr_t offset = reinterpret_cast<uintptr_t>(m_ChannelRecord.channels[channel]);
        streams.channels[channel] = offset ? base + offset : nullptr;
    }
    streams.vertexCount = m_ChannelRecord.vertexCount;
}

void GLES2VBO::UpdateVertexData(const VertexBufferData& data)
{
    GlesApi& gl = m_Device.GetGL();
    m_Usage = m_Mode == kVBODynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    const size_t size = GetInterleavedVertexDataSize(data) + kLeadingBytes;
    // A new copy is made each time, as mapping through the API may have freed the last one.
    m_Copy.reset(new uint8_t[size]);
    // The leading bytes go up with the rest, and new leaves them uninitialised.
    std::memset(m_Copy.get(), 0, kLeadingBytes);
    m_Stride = InterleaveVertexChannels(data, m_Copy.get() + kLeadingBytes);

    // The offsets have to follow the layout InterleaveVertexChannels writes: present channels in
    // order, without gaps. After three-float positions the next channel present starts at
    // kLeadingBytes + 12.
    uintptr_t offset = kLeadingBytes;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        m_ChannelRecord.channels[channel] = nullptr;
        if (data.channels[channel])
        {
            m_ChannelRecord.channels[channel] = reinterpret_cast<void*>(offset);
            offset += uintptr_t(GetVertexChannelSize(channel));
        }
    }
    m_ChannelRecord.vertexCount = data.vertexCount;

    GfxDeviceStats& stats = m_Device.GetFrameStats();
    // Every buffer gets the full data, so whichever one the rotation reaches is complete.
    for (int i = 0; i < GetBufferCount(); ++i)
    {
        const bool made = m_VertexBuffers[i] == 0;
        if (made)
            gl.glGenBuffers(1, &m_VertexBuffers[i]);
        gl.glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffers[i]);
        // Storage of the same size is reused.
        if (made || size != m_VertexDataSize)
            gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), m_Copy.get(), m_Usage);
        else
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size), m_Copy.get());
        stats.AddVBOUpload(int64_t(size));
    }
    // Set after the loop, because each buffer compares the new size with the old one to decide
    // whether its storage can be reused.
    m_VertexDataSize = size;
    m_CurrentBuffer = 0;
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Only with buffer mapping can the copy be freed later. MapVertexStreamNoUpload then falls
    // back on this record.
    if (GetGraphicsCaps().gles20.hasMapBuffer)
        m_LastData = data;
    // The offsets, the stride or the buffer names may have changed, and cached objects still hold
    // the earlier ones.
    DeleteAllVertexArrays();
}

void GLES2VBO::UpdateIndexData(const VertexBufferData& data)
{
    GlesApi& gl = m_Device.GetGL();
    if (!m_IndexBuffer)
    {
        gl.glGenBuffers(1, &m_IndexBuffer);
        // Objects set up before had no index buffer to remember.
        DeleteAllVertexArrays();
    }
    const size_t size = data.indices.GetSize();
    // The copy is reallocated only when the size changes, and empty index data leaves it null.
    if (size != m_IndexDataSize || !m_IndexCopy)
        m_IndexCopy.reset(size ? new uint8_t[size] : nullptr);
    if (size)
        std::memcpy(m_IndexCopy.get(), data.indices.indices, size);
    // This binding would land in a vertex array object if one were bound; DrawIndexedGLES2 goes
    // back to the default object before it returns. The buffer keeps its name across updates, so
    // cached objects that recorded it stay usable.
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size), m_IndexCopy.get(), GL_STATIC_DRAW);
    m_Device.GetFrameStats().AddIBUpload(int64_t(size));
    m_IndexDataSize = size;
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_Indices = data.indices;
    // The kept record points at this object's own copy, so it does not depend on the caller's
    // index array after this call.
    m_Indices.indices = m_IndexCopy.get();
    ReportIndexWidth(m_Indices);
}

void GLES2VBO::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                       uint32_t triangleCount, uint32_t, uint32_t vertexCount, uint32_t missingChannels)
{
    // The test comes before any state change, so a refused width leaves the device as it was.
    if (!CanDrawIndexWidth(m_Indices.bytesPerIndex))
        return;
    // Indices are an offset into the index buffer (the base is 0).
    const void* indices = reinterpret_cast<const void*>(uintptr_t(firstIndexByte));
    DrawIndexedGLES2(m_Device, GetCurrentVertexBuffer(), m_IndexBuffer, m_ChannelRecord, m_Stride, channels, indices,
                     indexCount, isStrip, triangleCount, vertexCount, missingChannels,
                     m_CacheVertexArrays ? &m_IndexedArrays : nullptr, m_Indices.bytesPerIndex);
}

void GLES2VBO::DrawCustomIndexed(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool isStrip,
                                 uint32_t triangleCount, uint32_t, uint32_t, uint32_t vertexCount,
                                 uint32_t missingChannels)
{
    // Index buffer 0 makes glDrawElements read the indices from client memory, and the final 2
    // says they are 16-bit. These draws have their own cache, since an object made for DrawVBO
    // would bring the mesh's index buffer back and turn the pointer into an offset.
    DrawIndexedGLES2(m_Device, GetCurrentVertexBuffer(), 0, m_ChannelRecord, m_Stride, channels, indices, indexCount,
                     isStrip, triangleCount, vertexCount, missingChannels,
                     m_CacheVertexArrays ? &m_CustomIndexedArrays : nullptr, 2);
}

void GLES2VBO::ReleaseBuffers()
{
    GlesApi& gl = m_Device.GetGL();
    // The objects refer to the buffers, so they go first.
    DeleteAllVertexArrays();
    for (GLuint& buffer : m_VertexBuffers)
    {
        if (buffer)
            gl.glDeleteBuffers(1, &buffer);
        // Zeroing the names makes a second release harmless and lets IsVertexBufferLost report the
        // loss. The copies and sizes are kept, so RecreateBuffers can fill new buffers.
        buffer = 0;
    }
    if (m_IndexBuffer)
        gl.glDeleteBuffers(1, &m_IndexBuffer);
    m_IndexBuffer = 0;
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GLES2VBO::RecreateBuffers()
{
    // The old names belong to a context that lost its objects: they are
    // forgotten, never deleted (the new context may have given them out).
    GlesApi& gl = m_Device.GetGL();
    GfxDeviceStats& stats = m_Device.GetFrameStats();
    if (m_VertexDataSize > 0)
    {
        for (int i = 0; i < GetBufferCount(); ++i)
        {
            gl.glGenBuffers(1, &m_VertexBuffers[i]);
            gl.glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffers[i]);
            // After a map through the API the copy is null. The call then only reserves storage of
            // the right size, with undefined contents, and no upload is counted.
            gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_VertexDataSize), m_Copy.get(), m_Usage);
            if (m_Copy)
                stats.AddVBOUpload(int64_t(m_VertexDataSize));
        }
    }
    if (m_IndexDataSize > 0)
    {
        gl.glGenBuffers(1, &m_IndexBuffer);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
        // The index copy is not given up by mapping, so the indices can be restored in full.
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_IndexDataSize), m_IndexCopy.get(), GL_STATIC_DRAW);
        stats.AddIBUpload(int64_t(m_IndexDataSize));
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    DeleteAllVertexArrays();
}

bool GLES2VBO::MapVertexStream(VertexBufferData& streams)
{
    GlesApi& gl = m_Device.GetGL();
    m_MappedThroughAPI = false;
    if (m_Mode != kVBODynamic)
    {
        // The one buffer, no rotation: writes go to the kept copy, which
        // unmapping uploads and a device reset refills from.
        if (!m_Copy)
            return false;
        // The caller writes into ordinary memory here; nothing reaches GL until UnmapVertexStream.
        PointIntoCopy(m_Copy.get(), streams);
        m_IsStreamMapped = true;
        return true;
    }

    // Steps through 0, 1, 2 and back to 0, so new vertices go to a buffer other than the one last
    // drawn, which the GPU may still be reading.
    const int next = (m_CurrentBuffer + 1) % 3;
    // A cached object records one vertex buffer and its key does not say which, so after a
    // rotation it could draw old vertices.
    if (next != m_CurrentBuffer)
        m_CacheVertexArrays = false;
    m_CurrentBuffer = next;
    const GLuint buffer = GetCurrentVertexBuffer();
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (buffer == 0 || !GetGraphicsCaps().gles20.hasMapBuffer)
    {
        // Offsets are never handed out as pointers: the copy, or nothing.
        if (!m_Copy)
            return false;
        PointIntoCopy(m_Copy.get(), streams);
    }
    else
    {
        // A null result means the driver could not map the buffer; the stream is then not marked
        // as mapped.
        uint8_t* mapped = static_cast<uint8_t*>(gl.glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
        if (!mapped)
            return false;
        // The memory is mapped for writing only, so the caller must not read vertices back through
        // these pointers.
        PointIntoCopy(mapped, streams);
        // Tells UnmapVertexStream to unmap the buffer instead of uploading a copy.
        m_MappedThroughAPI = true;
        // Writes go straight to the API: the copy is stale from now on.
        m_Copy.reset();
    }
    m_IsStreamMapped = true;
    return true;
}

void GLES2VBO::UnmapVertexStream()
{
    m_IsStreamMapped = false;
    // Ends a MapVertexStreamNoUpload: the flag is used up here and GL is not touched, so the next
    // ordinary map uploads again.
    if (m_NoUpload)
    {
        m_NoUpload = false;
        return;
    }
    GlesApi& gl = m_Device.GetGL();
    const GLuint buffer = GetCurrentVertexBuffer();
    if (buffer)
    {
        // Bound again, because other buffers may have been bound between mapping and unmapping.
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        if (m_MappedThroughAPI)
        {
            gl.glUnmapBufferOES(GL_ARRAY_BUFFER);
            m_Device.GetFrameStats().AddVBOUpload(int64_t(m_VertexDataSize));
        }
        else if (m_Copy)
        {
            // The whole copy goes up, whichever part the caller changed, into storage that
            // UpdateVertexData or RecreateBuffers has already sized.
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_VertexDataSize), m_Copy.get());
            m_Device.GetFrameStats().AddVBOUpload(int64_t(m_VertexDataSize));
        }
    }
    m_MappedThroughAPI = false;
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The return value is the stride: m_Stride when the channels are interleaved in the copy, or 0
// when each channel is a separate array. Writes to the copy do not reach the GL buffer at the
// matching unmap, only with a later upload.
int GLES2VBO::MapVertexStreamNoUpload(VertexBufferData& streams)
{
    m_IsStreamMapped = true;
    m_NoUpload = true;
    if (m_Copy)
    {
        PointIntoCopy(m_Copy.get(), streams);
        return m_Stride;
    }
    // A map freed the copy: the mesh's own separate channels.
    streams = m_LastData;
    return 0;
}

// Reports no vertex data, with a null first channel and a count of 0, and hands out the index
// record, whose pointer leads to the kept copy.
bool GLES2VBO::GetVertexStreams(VertexBufferData& streams)
{
    streams.channels[0] = nullptr;
    streams.vertexCount = 0;
    streams.indices = m_Indices;
    return true;
}

bool GLES2VBO::IsVertexBufferLost() const
{
    // The name is 0 before the first upload and again after ReleaseBuffers.
    return GetCurrentVertexBuffer() == 0;
}

// ---------------------------------------------------------------------------
// DynamicGLES2VBO

DynamicGLES2VBO::DynamicGLES2VBO(GfxDeviceGLES20& device) : m_Device(device)
{
    // The starting room is 32 KB of vertices and 8096 bytes, or 4048 indices. If an allocation
    // fails, its capacity is 0 and the first GetChunk tries again through Grow.
    m_Vertices = static_cast<uint8_t*>(std::malloc(0x8000));
    m_VertexCapacity = m_Vertices ? 0x8000 : 0;
    m_Indices = static_cast<uint8_t*>(std::malloc(8096));
    m_IndexCapacity = m_Indices ? 8096 : 0;
}

DynamicGLES2VBO::~DynamicGLES2VBO()
{
    std::free(m_Vertices);
    std::free(m_Indices);
}

namespace
{
// Grows a buffer (never shrinks it); false when the memory cannot be had.
bool Grow(uint8_t*& buffer, size_t& capacity, size_t needed)
{
    if (needed <= capacity && buffer)
        return true;
    // A failed realloc leaves the old block alone, so buffer and capacity still match. At least
    // one byte is asked for, because a size of zero may free the block and return null.
    void* grown = std::realloc(buffer, std::max<size_t>(needed, 1));
    if (!grown)
        return false;
    buffer = static_cast<uint8_t*>(grown);
    capacity = needed;
    return true;
}
} // namespace

bool DynamicGLES2VBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                               void** outVertices, void** outIndices)
{
    // The pointers handed out last only until the next GetChunk, since growing can move the
    // memory.
    m_ChunkLocked = true;
    m_RenderMode = renderMode;
    m_LastChunkChannelMask = channelMask;
    m_LastChunkStride = uint32_t(GetStride(channelMask));
    // A caller that gives no vertex count gets room for 8.
    const uint32_t vertices = maxVertices ? maxVertices : 8;
    // Rounded up to a multiple of 8 bytes: 3 vertices of 12 bytes need 36 and get 40.
    const size_t needed = (size_t(vertices) * m_LastChunkStride + 7) & ~size_t(7);
    // The shared quad list names no vertex beyond its 65520.
    const bool refused = renderMode == kDrawQuads && vertices > kMaxQuadVertices;
    if (refused || !Grow(m_Vertices, m_VertexCapacity, needed))
    {
        m_ChunkLocked = false;
        // An empty mask makes DrawChunk return at once, so a draw after a failed request does not
        // reuse the previous chunk.
        m_LastChunkChannelMask = 0;
        return false;
    }
    m_ReservedVertices = vertices;
    m_ReservedIndices = 0;
    *outVertices = m_Vertices;
    // Strips are drawn without indices and quads use the shared list, so for these modes
    // *outIndices is left untouched even if indices were asked for.
    if (maxIndices == 0 || renderMode == kDrawTriangleStrip || renderMode == kDrawQuads)
        return true;
    // Indices are 16-bit, two bytes each.
    if (!Grow(m_Indices, m_IndexCapacity, size_t(maxIndices) * 2))
    {
        m_ChunkLocked = false;
        m_LastChunkChannelMask = 0;
        return false;
    }
    m_ReservedIndices = maxIndices;
    *outIndices = m_Indices;
    return true;
}

void DynamicGLES2VBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    m_ChunkLocked = false;
    // Never more than GetChunk reserved: the draw reads this much memory.
    m_LastChunkVertices = std::min(actualVertices, m_ReservedVertices);
    m_LastChunkIndices = std::min(actualIndices, m_ReservedIndices);
    const bool indexed = m_RenderMode == kDrawIndexedTriangles || m_RenderMode == kDrawIndexedTriangleStrip;
    // Strips and quads need no indices from the caller, so an index count of 0 voids only the
    // indexed modes.
    if (m_LastChunkVertices == 0 || (indexed && m_LastChunkIndices == 0))
    {
        m_LastChunkChannelMask = 0;
        return;
    }
    // The caller must have written the vertices in this layout: present channels in order, without
    // gaps. With three-float positions and byte colours the pointers are 0 and 12 bytes in, and
    // the stride is 16.
    uint8_t* channel = m_Vertices;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        m_ChannelPointers[c] = nullptr;
        if (m_LastChunkChannelMask & Bit(c))
        {
            m_ChannelPointers[c] = channel;
            channel += GetVertexChannelSize(c);
        }
    }
}

void DynamicGLES2VBO::DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount)
{
    // Covers a refused GetChunk and a chunk released empty alike.
    if (m_LastChunkChannelMask == 0)
        return;
    GlesApi& gl = m_Device.GetGL();
    // With buffer 0 bound, GL takes attribute and index pointers as client addresses; with a real
    // buffer it would read them as offsets.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_Device.SetVertexColorsPresent((m_LastChunkChannelMask & Bit(kVertexChannelColor)) != 0);
    m_Device.PrepareForDraw(false);
    // Channels the assignment names but the chunk lacks are passed as missing, which keeps
    // SetupVertexAttribs from using their null pointers.
    SetupVertexAttribs(m_Device, channels, m_ChannelPointers, int(m_LastChunkStride),
                       channels.GetSourceMap() & ~m_LastChunkChannelMask);

    GfxDeviceStats& stats = m_Device.GetFrameStats();
    const int64_t start = stats.BeginDrawTiming();
    const GLsizei indexCount = GLsizei(m_LastChunkIndices);
    switch (m_RenderMode)
    {
    case kDrawIndexedTriangles: gl.glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, m_Indices); break;
    case kDrawTriangleStrip: gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(m_LastChunkVertices)); break;
    // The chunk holds four vertices per quad and no indices. Ten vertices draw 2 quads through 12
    // indices, and the last two vertices are ignored.
    case kDrawQuads:
    {
        // The list is built on the first quad draw and then kept. For 65520 vertices it covers
        // 16380 quads with 98280 indices.
        if (m_QuadIndices.empty())
        {
            m_QuadIndices.resize(kMaxQuadVertices / 4 * 6);
            for (uint32_t quad = 0; quad < kMaxQuadVertices / 4; ++quad)
            {
                // The last quad starts at 65516 and ends at 65519, so every index fits in 16 bits.
                const uint16_t first = uint16_t(quad * 4);
                // Vertices 0 to 3 become the triangles 1 2 0 and 2 3 0, which share the diagonal
                // from 0 to 2 and wind the same way.
                const uint16_t indices[6] = {uint16_t(first + 1), uint16_t(first + 2), first,
                                             uint16_t(first + 2), uint16_t(first + 3), first};
                std::copy(indices, indices + 6, m_QuadIndices.begin() + quad * 6);
            }
        }
        // Whole quads only: no index names a vertex past the chunk.
        gl.glDrawElements(GL_TRIANGLES, GLsizei(m_LastChunkVertices / 4 * 6), GL_UNSIGNED_SHORT, m_QuadIndices.data());
        break;
    }
    case kDrawIndexedTriangleStrip:
        gl.glDrawElements(GL_TRIANGLE_STRIP, indexCount, GL_UNSIGNED_SHORT, m_Indices);
        break;
    }
    // The primitive count is taken from the caller as given, while the vertex count is the one
    // ReleaseChunk limited.
    stats.AddDrawCall(primitiveCount, m_LastChunkVertices, start);
}
