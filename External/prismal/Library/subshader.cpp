/*
 * Keeps an ordered list of reference-counted passes that subshaders can share, and derives from it
 * the light-mode mask, the device check and the merged channel bindings. Each list entry stands
 * for one reference: copying and collecting retain, removal and destruction release. IsSupported
 * can remove passes, so a mask or bindings computed before it still describe the longer list.
 */
#include "External/prismal/Library/subshader.h"

#include "External/prismal/Library/pass.h"
#include "Runtime/Utilities/Word.h"

namespace Prismal
{
SubShader::SubShader(const SubShader& other)
    : m_Passes(other.m_Passes), m_ValidPassCount(int(other.m_Passes.size())), m_Tags(other.m_Tags), m_LOD(other.m_LOD),
      m_Channels(other.m_Channels)
{
    for (Pass* pass : m_Passes)
        pass->Retain();
}

SubShader::~SubShader()
{
    for (Pass* pass : m_Passes)
        pass->Release();
}

void SubShader::AddPass(Pass* pass)
{
    m_Passes.push_back(pass);
    ++m_ValidPassCount;
}

void SubShader::ComputeLightModeMask()
{
    int mask = 0;
    bool plainPass = false;
    m_HasForwardAdd = false;
    for (Pass* pass : m_Passes)
    {
        switch (pass->ParseTags())
        {
        case kLightModeAlways: plainPass = true; break;
        case kLightModeVertex: mask |= kLightModeMaskVertex; break;
        case kLightModeVertexLM:
        case kLightModeVertexLMRGBM: mask |= kLightModeMaskVertexLM; break;
        case kLightModeForwardBase: mask |= kLightModeMaskForward; break;
        case kLightModePrePassBase:
        case kLightModePrePassFinal: mask |= kLightModeMaskPrePass; break;
        case kLightModeForwardAdd: m_HasForwardAdd = true; break;
        default: break;
        }
    }
    // Plain passes count only when no pass has set a path bit: plain passes alone give 1 | 4 = 5,
    // while a plain pass beside a ForwardBase pass gives 4.
    if (mask == 0 && plainPass)
        mask = kLightModeMaskVertex | kLightModeMaskForward;
    m_LightModeMask = mask;
}

bool SubShader::IsSupported(const PropertySheet* sheet)
{
    const int lightModeTag = GetShaderTagID("LIGHTMODE");
    for (size_t i = 0; i < m_Passes.size();)
    {
        Pass* pass = m_Passes[i];
        if (pass->IsSupported(sheet))
        {
            ++i;
            continue;
        }
        ShaderTagMap::const_iterator tag = pass->GetTags().find(lightModeTag);
        const std::string mode = tag == pass->GetTags().end() ? std::string() : GetShaderTagName(tag->second);
        if (StrICmp(mode, "SHADOWCASTER") == 0 || StrICmp(mode, "SHADOWCOLLECTOR") == 0)
        {
            // Shadows are optional: the pass stays, undrawn.
            --m_ValidPassCount;
            ++i;
        }
        else if (StrICmp(mode, "VertexLMRGBM") == 0)
        {
            // The plain lightmap pass draws instead.
            pass->Release();
            // The erase moves the next pass into slot i, so i stays where it is; advancing would
            // skip that pass.
            m_Passes.erase(m_Passes.begin() + i);
            --m_ValidPassCount;
        }
        else
            return false;
    }
    return true;
}

void SubShader::ComputeChannels(ChannelAssigns& target, const PropertySheet* sheet)
{
    // Starts empty so that a second call does not keep bindings from the first.
    m_Channels.Init();
    for (Pass* pass : m_Passes)
        pass->ComputeChannels(m_Channels, sheet);
    target.MergeFrom(m_Channels);
}

void SubShader::CollectPassesByName(const std::string& name, SubShader& target) const
{
    for (Pass* pass : m_Passes)
    {
        if (pass->GetName() != name)
            continue;
        // AddPass keeps the reference it is given, so the target needs one of its own.
        pass->Retain();
        target.AddPass(pass);
    }
}
} // namespace Prismal
