/*
 * Keeps the table of which vertex channel feeds each shader input, and packs separate channel
 * arrays into one interleaved buffer. Bind and Unbind update the table together with bit masks and
 * a flag telling whether every bound pair is the natural one. The packing half depends on one
 * channel order shared by the enumeration, the name table, the size table and the output layout,
 * so they must change together.
 */
#include "Runtime/Shaders/ChannelAssigns.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/Word.h"

#include <cstring>

namespace
{
uint32_t ChannelBit(int number)
{
    // Shifting by a negative count or by 32 and more is undefined, so such numbers give an empty
    // mask; all 29 inputs fit.
    return number >= 0 && number < 32 ? (1u << number) : 0u;
}
} // namespace

void ChannelAssigns::Init()
{
    for (int32_t& channel : m_Channels)
        channel = kVertexChannelNone;
    m_TargetMap = 0;
    m_SourceMap = 0;
    // With nothing bound, no pair contradicts the natural mapping.
    m_DirectlyWired = true;
}

void ChannelAssigns::Bind(int channel, int input)
{
    if (!IsValidInput(input) || channel < 0 || channel >= kVertexChannelCount)
        return;
    m_Channels[input] = channel;
    m_TargetMap |= ChannelBit(input);
    m_SourceMap |= ChannelBit(channel);
    // The flag can only fall here: channel 3 on input 5 keeps it, channel 3 on input 6 clears it.
    // Raising it again takes RecalculateDirectMapping or Init.
    if (m_DirectlyWired)
        m_DirectlyWired = IsNaturalChannelForInput(channel, input);
}

void ChannelAssigns::Unbind(int input)
{
    if (!IsValidInput(input))
        return;
    m_TargetMap &= ~ChannelBit(input);
    m_Channels[input] = kVertexChannelNone;
    // The removed pair may have been the only unnatural one, so the remaining ones are checked
    // afresh.
    RecalculateDirectMapping();
}

void ChannelAssigns::MergeFrom(const ChannelAssigns& other)
{
    // Where both bind the same input, the other's channel replaces this one's; inputs the other
    // leaves unbound are untouched.
    for (int input = 0; input < kShaderInputCount; ++input)
        if (other.m_TargetMap & ChannelBit(input))
            Bind(other.m_Channels[input], input);
}

void ChannelAssigns::RecalculateDirectMapping()
{
    m_DirectlyWired = true;
    for (int input = 0; input < kShaderInputCount; ++input)
    {
        // Unbound inputs hold kVertexChannelNone, which is natural for nothing, so without the
        // mask test they would clear the flag.
        if ((m_TargetMap & ChannelBit(input)) && !IsNaturalChannelForInput(m_Channels[input], input))
        {
            m_DirectlyWired = false;
            return;
        }
    }
}

bool IsNaturalChannelForInput(int channel, int input)
{
    switch (channel)
    {
    case kVertexChannelVertex: return input == kShaderInputVertex;
    case kVertexChannelNormal: return input == kShaderInputNormal;
    case kVertexChannelColor: return input == kShaderInputColor;
    case kVertexChannelTexCoord0: return input == kShaderInputTexCoord0;
    case kVertexChannelTexCoord1: return input == kShaderInputTexCoord0 + 1;
    case kVertexChannelTangent: return input == kShaderInputTexCoord0 + 2;
    // Channel -1 ends here. Input 4 and the general inputs from 13 up match no case, so binding
    // them always ends direct mapping.
    default: return false;
    }
}

int GetVertexChannelByName(const char* name)
{
    static const char* const kNames[kVertexChannelCount] = {"VERTEX",   "NORMAL",    "COLOR",
                                                            "TEXCOORD", "TEXCOORD1", "TANGENT"};
    if (!name)
        return kVertexChannelNone;
    // The index found is returned as the channel number, so the names must stay in enumeration
    // order.
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (StrICmp(name, kNames[channel]) == 0)
            return channel;
    return kVertexChannelNone;
}

int GetVertexChannelSize(int channel)
{
    static const int kSizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};
    return channel >= 0 && channel < kVertexChannelCount ? kSizes[channel] : 0;
}

namespace
{
int GetInterleavedStride(const VertexBufferData& data)
{
    int stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (data.channels[channel])
            stride += GetVertexChannelSize(channel);
    return stride;
}
} // namespace

size_t GetInterleavedVertexDataSize(const VertexBufferData& data)
{
    // Both factors are widened before multiplying, so a large mesh does not overflow int; a zero
    // or negative count gives 0.
    return data.vertexCount > 0 ? size_t(data.vertexCount) * size_t(GetInterleavedStride(data)) : 0;
}

int InterleaveVertexChannels(const VertexBufferData& data, void* destination)
{
    const int stride = GetInterleavedStride(data);
    const bool swapRedBlue = GetGraphicsCaps().swapVertexColorRB;
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int32_t vertex = 0; vertex < data.vertexCount; ++vertex)
    {
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            if (!data.channels[channel])
                continue;
            const int size = GetVertexChannelSize(channel);
            // Each source array is read as tightly packed, its step being the channel's own size:
            // the normal of vertex 2 starts at byte 24.
            const uint8_t* in = static_cast<const uint8_t*>(data.channels[channel]) + size_t(vertex) * size_t(size);
            std::memcpy(out, in, size_t(size));
            if (channel == kVertexChannelColor && swapRedBlue)
            {
                // Reading from the source rather than the copied bytes makes a temporary
                // unnecessary: 10 20 30 40 becomes 30 20 10 40.
                out[0] = in[2];
                out[2] = in[0];
            }
            out += size;
        }
    }
    // The stride does not depend on the vertex count, so it is returned even when nothing was
    // written.
    return stride;
}
