/*
 * Carries out a shader pass: it prepares the device for a draw or, for a grab pass, copies the
 * frame into a pooled texture that later passes sample. A pass is first checked by IsSupported,
 * which also builds the combiner object that ApplyPass later hands to the device. ParseTags packs
 * the tags into the flags word, and ComputeChannels works out which vertex channels the draw must
 * supply. Grab textures live beyond a single pass in two file-level records, which
 * ReleaseGrabTexture or ResetGrabTexture must clear before their identifiers go stale.
 */
#include "External/prismal/Library/pass.h"

#include "External/prismal/Library/programvariants.h"
#include "External/prismal/Library/properties.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Graphics/CurrentCamera.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <cmath>
#include <utility>

namespace Prismal
{
namespace
{
// Indexed by PassLightMode, so the order must follow that enum: ParseTags takes the index of the
// matching name as the mode, and entry 5, "FORWARDADD", has to be kLightModeForwardAdd.
const char* const kLightModeNames[kLightModeCount] = {
    "ALWAYS",     "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

// Grab textures of the current camera's rendering, by instance identifier (a
// texture destroyed elsewhere resolves to null): the unnamed pass's one,
// replaced at each grab, and one per name for the frame.
int32_t gUnnamedGrab = 0;
std::vector<std::pair<FastPropertyName, int32_t>> gNamedGrabs;

// Zero stands for no grab and skips the lookup. An identifier that now belongs to some other kind
// of object gives null through the cast.
RenderTexture* ResolveGrab(int32_t instanceID)
{
    return instanceID ? dynamic_cast<RenderTexture*>(Object::LookupInstanceID(instanceID)) : nullptr;
}

// Floor, unlike a plain cast, also rounds negative values to the nearest pixel: -0.6 becomes
// floor(-0.1) = -1, where truncation would give 0.
int RoundToPixels(float value)
{
    return int(std::floor(value + 0.5f));
}

// How a texture coordinate of the fixed-function pipeline is fed, by the
// texgen mode of the texture bound to it.
void BindTexCoordByTexGen(ChannelAssigns& channels, int unit, int texGen)
{
    // Sphere, reflection and normal maps compute their coordinates from the normal, so they need
    // that channel and no texture coordinate.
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

// The records are cleared even when there is no pool, so no identifier outlives the frame.
void ReleaseGrabTexture()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool)
    {
        pool->ReleaseTempBuffer(ResolveGrab(gUnnamedGrab));
        for (const std::pair<FastPropertyName, int32_t>& grab : gNamedGrabs)
            pool->ReleaseTempBuffer(ResolveGrab(grab.second));
    }
    gUnnamedGrab = 0;
    gNamedGrabs.clear();
}

// With the identifiers forgotten, a later ReleaseGrabTexture has nothing to hand back to a pool
// that was emptied.
void ResetGrabTexture()
{
    gUnnamedGrab = 0;
    gNamedGrabs.clear();
}

const char* GetLightModeName(int mode)
{
    return mode >= 0 && mode < kLightModeCount ? kLightModeNames[mode] : "";
}

Pass::Pass(Kind kind) : m_Kind(kind)
{
}

// Private, so a pass dies only through Release and cannot be put on the stack.
Pass::~Pass()
{
    if (m_Combiners)
        GetGfxDevice().DeleteTextureCombiners(m_Combiners);
}

// The count starts at 1 for the creator. A caller must not touch the pass after giving up its
// reference, since this call may have deleted it.
void Pass::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

const ChannelAssigns* Pass::ApplyPass(const PropertySheet* sheet)
{
    if (m_Kind == kGrab)
    {
        ApplyGrabPass();
        return nullptr;
    }
    m_State.Apply(sheet);
    GfxDevice& device = GetGfxDevice();
    // The texture stages matter only when no program is active, and that is asked after the state
    // block has been applied. m_Combiners is null until IsSupported has made the object.
    if (!device.HasActiveProgram())
        device.SetTextureCombiners(m_Combiners, sheet);
    // Points into the pass, so the result is valid only while the pass lives.
    return &m_Channels;
}

bool Pass::IsSupported(const PropertySheet* sheet)
{
    // Grab textures have the screen's size.
    if (m_Kind == kGrab)
        return RenderTexture::IsEnabled() && GetGraphicsCaps().npotSupport > 0;
    if (!m_State.IsSupported())
        return false;
    // Once made, the object is kept, and later calls look at neither the stages nor the sheet. A
    // failed creation leaves null, so the next call tries again.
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

// Picks a size, gets a buffer from the pool, copies the frame into it, and then publishes it as a
// global texture with a projecting matrix. It gives up early without a current camera or a pool.
void Pass::ApplyGrabPass()
{
    CurrentCameraSource& camera = GetCurrentCameraSource();
    Rectf pixelRect;
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (!camera.GetCurrentCameraPixelRect(pixelRect) || !pool)
        return;

    // An active render texture decides the size of the grab; the camera's pixel rectangle counts
    // only when drawing to the screen.
    RenderTexture* active = RenderTexture::GetActive();
    // A pixel rectangle's sides are never negative: adding a half and
    // truncating rounds them.
    const int width = active ? active->GetWidth() : int(pixelRect.width + 0.5f); // NOLINT(bugprone-incorrect-roundings)
    const int height =
        active ? active->GetHeight() : int(pixelRect.height + 0.5f); // NOLINT(bugprone-incorrect-roundings)

    RenderTexture* texture = nullptr;
    bool fill = true;
    if (!m_GrabTextureName.IsValid())
    {
        // The previous grab goes back before a new buffer is asked for, so the pool can reuse it
        // instead of holding two.
        pool->ReleaseTempBuffer(ResolveGrab(gUnnamedGrab));
        texture = pool->GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32, false, false);
        gUnnamedGrab = texture ? texture->GetInstanceID() : 0;
    }
    else
    {
        bool found = false;
        for (const std::pair<FastPropertyName, int32_t>& grab : gNamedGrabs)
        {
            if (grab.first != m_GrabTextureName)
                continue;
            found = true;
            texture = ResolveGrab(grab.second);
            break;
        }
        // One grab per name and frame: later passes sample the first one.
        if (texture)
            fill = false;
        else
        {
            fill = !found;
            texture = pool->GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32, false, false);
            gNamedGrabs.push_back({m_GrabTextureName, texture ? texture->GetInstanceID() : 0});
        }
    }

    if (fill && texture)
    {
        Rectf target;
        if (!camera.GetCurrentCameraTargetRect(target))
            target = pixelRect;
        const int x = RoundToPixels(target.x), y = RoundToPixels(target.y);
        // The size is the difference of rounded edges, not a rounded size. With x = 10.4 and width
        // = 100.3 the edges are 10 and 111, giving 101 pixels, so neighbouring rectangles meet
        // without a gap or overlap.
        texture->GrabPixels(x, y, RoundToPixels(target.x + target.width) - x,
                            RoundToPixels(target.y + target.height) - y);
        // The frame buffer is read upside down relative to a render texture.
        const Vector2f texel = texture->GetTexelSize();
        // A negative texel height marks the flipped image. The test for a positive value keeps a
        // buffer that is already marked from being turned back.
        if (!active && texel.y > 0.0f)
            texture->SetTexelSize(texel.x, -texel.y);
    }

    static const PersistentPropertyName kGrabTextureName("_GrabTexture");
    const FastPropertyName kGrabTexture = kGrabTextureName.Get();
    const FastPropertyName name = m_GrabTextureName.IsValid() ? m_GrabTextureName : kGrabTexture;
    if (!texture)
        return;
    texture->SetFilterMode(kTexFilterBilinear);
    Shader::SetGlobalTexture(name, texture);
    PropertySheet* global = GetGlobalPropertySheet();
    TexEnv* env = global ? global->FindTexEnv(name) : nullptr;
    if (!env)
        return;

    // Projects the grab onto each vertex's screen position.
    Matrix4x4f scaleBias;
    for (int i = 0; i < 16; ++i)
        scaleBias[i] = 0.0f;
    // When the target is not upright, y is negated, so the top of clip space (y = 1) lands at -0.5
    // + 0.5 = 0 rather than at 1.
    const bool upright = GetGfxDevice().IsRenderTargetFlipped() || RenderTexture::GetActive();
    scaleBias[0] = 0.5f;
    scaleBias[5] = upright ? 0.5f : -0.5f;
    scaleBias[10] = 0.5f;
    // Together with the 0.5 scales this maps clip space from -1..1 to 0..1: x = -1 gives 0 and x =
    // 1 gives 1 after the divide by w.
    scaleBias[12] = scaleBias[13] = scaleBias[14] = 0.5f;
    scaleBias[15] = 1.0f;
    Matrix4x4f projection;
    if (!camera.GetCurrentCameraProjection(projection))
        projection.SetIdentity();
    // The projection acts first and the scale and bias second. Eye-linear generation supplies the
    // eye-space position this product expects.
    env->SetMatrix(scaleBias * projection);
    env->SetTexGen(kTexGenEyeLinear);
}

// Rebuilds the whole flags word from the tags. FORWARDADD with soft vegetation gives (5 << 16) | 1
// = 0x50001.
int Pass::ParseTags()
{
    // Without a LIGHTMODE tag, a pass with fixed-function lighting counts as a vertex-lit one.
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
            // A misspelt mode falls back to ALWAYS even if the pass has lighting on, since the tag
            // was present.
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

// Works on the pass's own binding first and so changes it. The default binding made by a first
// call is found as an existing one by the next call.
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
                // Only stages without texture generation read the channel; a stage that generates
                // its coordinates is left out.
                if (found.texGen == kTexGenNone)
                    m_Channels.Bind(channel, kShaderInputTexCoord0 + int(i));
            }
        }
        // The "all" input is only a placeholder, so it is removed before the merge whether or not
        // it was expanded.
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
        // A fragment program without a vertex program still gets its coordinates from the
        // fixed-function vertex stage, so each texture it samples needs a matching input.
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
