#pragma once
// Which vertex channel feeds which shader input. A pass builds one for its
// state, the shader parser from explicit bindings, the OpenGL ES 2.0 program
// code from the attributes a program text uses; every draw hands one to its
// vertex buffer, which then sets up exactly the bound streams.

#include <cstddef>
#include <cstdint>

struct VertexBufferData;

// Mesh vertex channels, in the order interleaved data stores them.
enum VertexChannel : int32_t
{
    kVertexChannelNone = -1,
    kVertexChannelVertex = 0,
    kVertexChannelNormal = 1,
    kVertexChannelColor = 2,
    kVertexChannelTexCoord0 = 3,
    kVertexChannelTexCoord1 = 4,
    kVertexChannelTangent = 5,
    kVertexChannelCount = 6
};

// Shader inputs: 1 position, 2 colour, 3 normal, 4 texture coordinates of
// every unit, 5..12 texture coordinates of units 0..7, 13..28 general inputs.
// Input 0 is never bound.
enum ShaderInput : int32_t
{
    kShaderInputNone = 0,
    kShaderInputVertex = 1,
    kShaderInputColor = 2,
    kShaderInputNormal = 3,
    kShaderInputTexCoordAll = 4,
    kShaderInputTexCoord0 = 5, // 5..12
    kShaderInputAttrib0 = 13, // 13..28
    kShaderInputCount = 29
};

class ChannelAssigns
{
public:
    ChannelAssigns() { Init(); }

    // All inputs unbound, both masks empty, direct mapping on.
    void Init();
    // Binds the input to the channel and records both in their masks; direct
    // mapping stays on only while every pair is natural. Inputs or channels
    // outside their ranges are ignored.
    void Bind(int channel, int input);
    // The used-channel mask keeps the channel's bit.
    void Unbind(int input);
    // Binds every input the other binds, in input order.
    void MergeFrom(const ChannelAssigns& other);
    void RecalculateDirectMapping();

    // The channel bound to the input, or -1.
    int GetChannel(int input) const { return IsValidInput(input) ? m_Channels[input] : -1; }
    // Bit i: input i is bound.
    uint32_t GetTargetMap() const { return m_TargetMap; }
    // Bit c: channel c feeds some input.
    uint32_t GetSourceMap() const { return m_SourceMap; }
    bool IsDirectlyWired() const { return m_DirectlyWired; }

private:
    static bool IsValidInput(int input) { return input >= 0 && input < kShaderInputCount; }

    int32_t m_Channels[kShaderInputCount];
    uint32_t m_TargetMap;
    uint32_t m_SourceMap;
    bool m_DirectlyWired;
};

// True exactly for position to 1, normal to 3, colour to 2, the first
// texture coordinates to 5, the second to 6 and the tangent to 7.
bool IsNaturalChannelForInput(int channel, int input);

// "VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT" (any case)
// give 0..5; anything else -1.
int GetVertexChannelByName(const char* name);

// Bytes per vertex of a channel: 12, 12, 4, 8, 8, 16; 0 for no channel.
int GetVertexChannelSize(int channel);

// Vertex count times the sum of the present channels' sizes.
size_t GetInterleavedVertexDataSize(const VertexBufferData& data);
// Writes the present channels vertex by vertex, in channel order, to
// destination (GetInterleavedVertexDataSize bytes) and returns the stride.
// Colours go as their four bytes, red and blue swapped when the capabilities
// ask for it (swapVertexColorRB).
int InterleaveVertexChannels(const VertexBufferData& data, void* destination);
