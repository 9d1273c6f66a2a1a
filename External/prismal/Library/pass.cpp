#include "External/prismal/Library/pass.h"

#include "External/prismal/Library/programvariants.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace Prismal
{
namespace
{
const char* const kLightModeNames[kLightModeCount] = {
    "ALWAYS",     "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

// How a texture coordinate of the fixed-function pipeline is fed, by the
// texgen mode of the texture bound to it.
void BindTexCoordByTexGen(ChannelAssigns& channels, int unit, int texGen)
{
    switch (texGen)
    {
    case kTexGenSphereMap:
    case kTexGenCubeReflect:
    case kTexGenCubeNormal: channels.Bind(kVertexChannelNormal, kShaderInputNormal); break;
    case kTexGenObject:
        // Generated from the position alone.
        break;
    default:
        // Eye linear, none, or a property nobody declared.
        channels.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0 + unit);
        break;
    }
}
} // namespace

const char* GetLightModeName(int mode)
{
    return mode >= 0 && mode < kLightModeCount ? kLightModeNames[mode] : "";
}

Pass::Pass(Kind kind) : m_Kind(kind)
{
}

Pass::~Pass()
{
    if (m_Combiners)
        GetGfxDevice().DeleteTextureCombiners(m_Combiners);
}

void Pass::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

const ChannelAssigns* Pass::ApplyPass(const PropertySheet* sheet)
{
    if (m_Kind == kGrab)
        return nullptr;
    m_State.Apply(sheet);
    GfxDevice& device = GetGfxDevice();
    if (!device.HasActiveProgram())
        device.SetTextureCombiners(m_Combiners, sheet);
    return &m_Channels;
}

bool Pass::IsSupported(const PropertySheet* sheet)
{
    if (m_Kind == kGrab)
        return false;
    if (!m_State.IsSupported())
        return false;
    if (m_Combiners)
        return true;
    // The stages need the interpolated vertex colour whenever something
    // other than a constant feeds it.
    const bool primaryColor = m_State.lighting || m_State.GetProgram(kProgramSlotVertex) ||
                              m_Channels.GetChannel(kShaderInputColor) >= 0 || m_State.colorMaterial != 0;
    m_Combiners = GetGfxDevice().CreateTextureCombiners(int(m_Stages.size()), m_Stages.data(), sheet, primaryColor,
                                                        m_State.separateSpecular);
    return m_Combiners != nullptr;
}

int Pass::ParseTags()
{
    int lightMode = m_State.lighting ? kLightModeVertex : kLightModeAlways;
    ShaderTagMap::const_iterator it = m_Tags.find(GetShaderTagID("LIGHTMODE"));
    if (it != m_Tags.end())
    {
        const std::string value = GetShaderTagName(it->second);
        lightMode = -1;
        for (int mode = 0; mode < kLightModeCount; ++mode)
            if (StrICmp(value.c_str(), kLightModeNames[mode]) == 0)
                lightMode = mode;
        if (lightMode < 0)
        {
            ErrorString("Invalid lightMode: " + value);
            lightMode = kLightModeAlways;
        }
    }

    uint32_t options = 0;
    it = m_Tags.find(GetShaderTagID("REQUIREOPTIONS"));
    if (it != m_Tags.end() && ToUpper(GetShaderTagName(it->second)).find("SOFTVEGETATION") != std::string::npos)
        options = 1;
    m_Flags = (uint32_t(lightMode) << 16) | options;
    return lightMode;
}

void Pass::ComputeChannels(ChannelAssigns& target, const PropertySheet* sheet)
{
    ProgramVariants* vertex = m_State.GetProgram(kProgramSlotVertex);
    if (m_Channels.GetTargetMap() != 0)
    {
        // The pass's own BindChannels: input 4 stands for every stage's
        // coordinates, which a vertex program reads by its own inputs.
        const int channel = m_Channels.GetChannel(kShaderInputTexCoordAll);
        if (!vertex && channel >= 0)
        {
            for (size_t i = 0; i < m_Stages.size(); ++i)
            {
                TexEnvBinding::DimensionAndTexGen found =
                    TexEnvBinding::GetDimensionAndTexGen(sheet, m_Stages[i].texture);
                if (found.texGen == kTexGenNone)
                    m_Channels.Bind(channel, kShaderInputTexCoord0 + int(i));
            }
        }
        m_Channels.Unbind(kShaderInputTexCoordAll);
    }
    else
    {
        m_Channels.Bind(kVertexChannelVertex, kShaderInputVertex);
        if (m_State.lighting)
            m_Channels.Bind(kVertexChannelNormal, kShaderInputNormal);
        if (m_State.colorMaterial != 0)
            m_Channels.Bind(kVertexChannelColor, kShaderInputColor);
        for (size_t i = 0; i < m_Stages.size(); ++i)
            BindTexCoordByTexGen(m_Channels, int(i),
                                 TexEnvBinding::GetDimensionAndTexGen(sheet, m_Stages[i].texture).texGen);
        ProgramVariants* fragment = m_State.GetProgram(kProgramSlotFragment);
        if (fragment && !vertex)
        {
            for (const SubProgram& variant : fragment->GetVariants())
            {
                const GpuProgramParameters* params = variant.program->GetParams();
                if (!params)
                    continue;
                for (const GpuProgramParameters::TextureParameter& texture : params->GetTextureParams())
                    BindTexCoordByTexGen(m_Channels, texture.index,
                                         TexEnvBinding::GetDimensionAndTexGen(sheet, texture.name).texGen);
            }
        }
    }
    target.MergeFrom(m_Channels);
}
} // namespace Prismal
