#pragma once
// One implementation of a shader: an ordered list of shared passes with tags
// and a level of detail. A shader keeps the subshaders the device can run
// and picks one per rendering path by the light modes of their passes.

#include "External/prismal/Library/shadertags.h"
#include "Runtime/Shaders/ChannelAssigns.h"

#include <string>
#include <vector>

namespace Prismal
{
class Pass;
class PropertySheet;

// Bits of a subshader's light-mode mask, one per rendering path.
enum SubShaderLightModeBits
{
    kLightModeMaskVertex = 1,
    kLightModeMaskVertexLM = 2,
    kLightModeMaskForward = 4,
    kLightModeMaskPrePass = 8
};

class SubShader
{
public:
    SubShader() = default;
    // Shares the passes (one more reference each); the mask and flags are
    // cleared until computed again.
    SubShader(const SubShader& other);
    SubShader& operator=(const SubShader&) = delete;
    // Drops its reference to every pass.
    ~SubShader();

    // Takes the caller's reference.
    void AddPass(Pass* pass);
    // Every pass's tags parsed; a subshader of plain passes only draws in
    // the vertex-lit and the forward path.
    void ComputeLightModeMask();
    // False when a pass the device cannot run makes it unusable. Unsupported
    // shadow passes stay (not drawn); unsupported "VertexLMRGBM" passes go.
    bool IsSupported(const PropertySheet* sheet);
    // The union of the passes' completed bindings, merged into `target`.
    void ComputeChannels(ChannelAssigns& target, const PropertySheet* sheet);
    // Appends every pass named `name` to `target`, sharing it.
    void CollectPassesByName(const std::string& name, SubShader& target) const;

    int GetTotalPassCount() const { return int(m_Passes.size()); }
    // The passes drawn: 0 .. GetValidPassCount() - 1.
    int GetValidPassCount() const { return m_ValidPassCount; }
    Pass* GetPass(int index) const { return m_Passes[index]; }
    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    int GetLOD() const { return m_LOD; }
    void SetLOD(int lod) { m_LOD = lod; }
    const ChannelAssigns& GetChannels() const { return m_Channels; }
    int GetLightModeMask() const { return m_LightModeMask; }
    bool HasForwardAddPass() const { return m_HasForwardAdd; }

private:
    std::vector<Pass*> m_Passes;
    int m_ValidPassCount = 0;
    ShaderTagMap m_Tags;
    int m_LOD = 0;
    ChannelAssigns m_Channels;
    int m_LightModeMask = 0;
    bool m_HasForwardAdd = false;
};
} // namespace Prismal
