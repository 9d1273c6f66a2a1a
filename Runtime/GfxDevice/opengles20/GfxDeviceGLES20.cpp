/*
 * Drives OpenGL ES 2.0 for the engine's device interface: it caches render state and, before a
 * draw, turns it into a program and its uniform values. Many setters only record values or skip GL
 * calls whose result is already in place. PrepareForDraw then takes the active GLSL program or,
 * without one, a generated program looked up by a key built from lighting, fog, alpha-test and
 * texture-unit state. The matrix bindings of the chosen program decide which matrices are computed
 * and uploaded. Lights are converted with the view matrix current at the call, so the view has to
 * be set before them.
 */
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/GfxDevice/opengles20/RenderTextureGLES20.h"
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
GLenum BlendFactorToGL(BlendMode mode)
{
    switch (mode)
    {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendDstColor: return GL_DST_COLOR;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendOneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendDstAlpha: return GL_DST_ALPHA;
    case kBlendOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendSrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
    case kBlendOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    // An unlisted mode counts as one, for source and destination factors alike.
    default: return GL_ONE;
    }
}

GLenum StencilOpToGLES20(StencilOp op)
{
    switch (op)
    {
    case kStencilOpKeep: return GL_KEEP;
    case kStencilOpZero: return GL_ZERO;
    case kStencilOpReplace: return GL_REPLACE;
    // GL_INCR and GL_DECR stop at the ends of the stencil range, so they serve the saturating
    // operations; wrapping needs the separate _WRAP values.
    case kStencilOpIncrSat: return GL_INCR;
    case kStencilOpDecrSat: return GL_DECR;
    case kStencilOpInvert: return GL_INVERT;
    case kStencilOpIncrWrap: return GL_INCR_WRAP;
    case kStencilOpDecrWrap: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

float Clamp01GLES20(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Spreads a scalar over a whole vector slot, so a shader reads the same value from whichever
// component it uses.
Vector4f Replicate(float v)
{
    return Vector4f(v, v, v, v);
}

// The matrices are column-major, so elements 0 to 2 are the image of the x axis and their length
// is the scale along it. It stands for the whole scale only when the scale is uniform.
float LengthOfColumn0(const Matrix4x4f& m)
{
    return std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
}

// Scales the upper 3x3 of m by s.
Matrix4x4f ScaleUpper3x3(Matrix4x4f m, float s)
{
    // Works on the by-value copy, so the caller's matrix is unchanged. Row 3 and column 3 are
    // skipped, which leaves the translation unscaled.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            m.Get(row, column) *= s;
    return m;
}

Matrix4x4f WithoutTranslation(Matrix4x4f m)
{
    // Elements 12 to 14 hold the translation of a column-major matrix. Clearing them leaves a
    // matrix for directions, which must turn with the object but not move with it.
    m[12] = m[13] = m[14] = 0.0f;
    return m;
}

// The object behind the opaque TextureCombiners handle; create, set and delete all cast to this
// type. The stages are borrowed, so deleting a handle frees only this small struct.
struct TextureCombinersGLES20
{
    int count;
    const Prismal::TextureStage* stages; // the shader library keeps them alive
};

// Guards the unit array and also the shifts in the texgen masks, which take the unit number as a
// bit index.
bool IsValidUnit(int unit)
{
    return unit >= 0 && unit < kMaxSupportedTextureUnitsGLES;
}
} // namespace

void TextureUnitStateGLES20::Reset()
{
    // SetTexture compares new binds with this name, so after a reset the old texture no longer
    // counts as bound.
    texture = kUnknownTexture;
    dimension = kTexDimNone;
    colorCombiner = ~0u;
    alphaCombiner = ~0u;
    constantColor = Replicate(-1.0f);
    // This marker never reaches a program key: SetTexture turns it into kTexGenNone on the first
    // bind, and EffectiveTexGen does the same for a unit that has had none.
    texGen = kTexGenUnknown;
    matrix = Matrix4x4f::identity;
    bias = 1000000.0f;
    identityMatrix = true;
    usesPositions = false;
    usesNormals = false;
}

// --- Construction ---

GfxDeviceGLES20* GfxDeviceGLES20::Create(GlesApi& gl, GlesDevicePlatform* platform)
{
    // The probe has to come before the override, which adjusts its results, and both before the
    // constructor, which already reads the caps when it disables the vertex attributes. A null
    // platform selects the default one.
    ProbeGLES20Caps(gl, platform ? *platform : GetDefaultPlatform());
    ApplyGraphicsCapsProbeOverride();
    // Without this, generated programs would be built from the empty texts of the default
    // generator and draw nothing.
    SetFixedFunctionShaderGeneratorGLES20(&GetShaderGeneratorGLES20());
    return new GfxDeviceGLES20(gl, platform);
}

GfxDeviceGLES20::GfxDeviceGLES20(GlesApi& gl, GlesDevicePlatform* platform)
    : GfxDeviceGLESBase(gl, platform, kTextureUploadRulesGLES20)
{
    PrintConsole("Creating OpenGLES2.0 graphics device\n");
    // Issues GL calls as well as setting fields, so the context must be current when the device is
    // constructed.
    ResetCachedState();
    m_Stats.ResetFrameStats();
    m_Renderer = kGfxRendererOpenGLES20;
    m_RenderTexturesUpright = true;
    m_UsesHalfTexelOffset = false;
    SetGlesGpuProgramFactory(&CreateGlslGpuProgramGLES20);
}

// The context must still be current here, because clearing the caches deletes GL shaders.
GfxDeviceGLES20::~GfxDeviceGLES20()
{
    // Generated programs belong to this context; they go with the device.
    ClearFixedFunctionCaches();
}

// --- Cached state ---

void GfxDeviceGLES20::ResetCachedState()
{
    // Runs from the constructor as well as from ReloadResources, so nothing in this method may
    // rely on what the fields held before.
    ForgetSharedCachedState();
    m_LightingEnabled = false;
    m_SeparateSpecular = false;
    m_ConstantColor = UnknownColorGLES();

    for (TextureUnitStateGLES20& unit : m_Units)
        unit.Reset();
    // With no active units the redundancy test in SetTexture fails for every unit, so the first
    // bind of each one reaches GL even if the name is the same.
    m_ActiveTextureUnitCount = 0;

    m_EnabledLightCount = 0;
    // Type 1 is directional, as in SetLight. A light that was never set therefore does not force
    // BuildFixedFunctionState to take the mixed-light path.
    for (int& type : m_LightTypes)
        type = 1;
    m_Transform.Reset();
    m_VertexColorsPresent = true;
    m_ActiveSubProgram = nullptr;
    m_ActiveGlslProgram = nullptr;
    m_ActiveGpuProgram = nullptr;
    m_ActiveProperties = nullptr;
    // Stands for no known program, so the next UseGLProgram calls GL even for the program that was
    // in use before.
    m_CurrentProgram = -1;
    // Render surfaces own their framebuffer objects: nothing to forget here,
    // and a bound render texture keeps its binding.
    m_DynamicVBO.reset();
    // Otherwise SetBlendState and the other state setters could take an object for already applied
    // and return before sending anything to GL.
    m_Applied.OnResetCachedState();

    SetFrontFace();
    DisableVertexAttribs();

    BuiltinShaderParams& values = m_BuiltinParamValues;
    // Relies on the material slots being consecutive from emission to shininess. PrepareForDraw
    // rewrites them only while lighting is on, so these starting values last until the first lit
    // draw.
    for (int slot = kShaderVecFFMatEmission; slot <= kShaderVecFFMatShininess; ++slot)
        values.SetVectorParam(slot, Replicate(1.0f));
    values.SetVectorParam(kShaderVecFFFogColor, Replicate(0.0f));
    values.SetVectorParam(kShaderVecFFFogParams, Replicate(0.0f));
    values.SetVectorParam(kShaderVecFFAlphaTestRef, Replicate(0.0f));
    values.SetVectorParam(kShaderVecFFColor, Replicate(1.0f));
    for (int i = 0; i < kMaxSupportedTextureUnitsGLES; ++i)
        values.SetVectorParam(kShaderVecFFTextureEnvColor0 + i, Replicate(0.0f));
}

// --- State objects ---

const DeviceBlendState* GfxDeviceGLES20::CreateBlendState(const GfxBlendState& state)
{
    // The translation to GL values is done at creation, so SetBlendState only has to hand over
    // ready factors.
    return m_BlendStates.Intern(state, [](DeviceBlendStateGLES20& out) {
        const GfxBlendState& s = out.sourceState;
        out.srcBlend = BlendFactorToGL(s.srcBlend);
        out.dstBlend = BlendFactorToGL(s.dstBlend);
        out.srcBlendAlpha = BlendFactorToGL(s.srcBlendAlpha);
        out.dstBlendAlpha = BlendFactorToGL(s.dstBlendAlpha);
        // With factors one and zero the result is src * 1 + dst * 0, the source itself, so
        // blending can stay off. Both pairs must match: one and zero for colour with another alpha
        // pair still needs blending.
        out.blendEnabled = !(s.srcBlend == kBlendOne && s.dstBlend == kBlendZero && s.srcBlendAlpha == kBlendOne &&
                             s.dstBlendAlpha == kBlendZero);
    });
}

const DeviceDepthState* GfxDeviceGLES20::CreateDepthState(const GfxDepthState& state)
{
    return m_DepthStates.Intern(state, [](DeviceDepthStateGLES20& out) {
        // "Never" keeps the test on and rejects every fragment; only
        // "disabled" switches it off.
        const CompareFunction function = out.sourceState.depthFunc;
        // The off marker shares the field with the real GL functions, so SetDepthState needs a
        // single integer comparison to notice either kind of change.
        out.depthFunc = function == kFuncDisabled ? kGLES20DepthTestOff : int(CompareFunctionToGLES(function));
    });
}

const DeviceStencilState* GfxDeviceGLES20::CreateStencilState(const GfxStencilState& state)
{
    return m_StencilStates.Intern(state, [](DeviceStencilStateGLES20& out) {
        const GfxStencilState& s = out.sourceState;
        out.funcFront = CompareFunctionToGLES(s.stencilFuncFront);
        out.failFront = StencilOpToGLES20(s.stencilFailOpFront);
        out.zFailFront = StencilOpToGLES20(s.stencilZFailOpFront);
        out.passFront = StencilOpToGLES20(s.stencilPassOpFront);
        out.funcBack = CompareFunctionToGLES(s.stencilFuncBack);
        out.failBack = StencilOpToGLES20(s.stencilFailOpBack);
        out.zFailBack = StencilOpToGLES20(s.stencilZFailOpBack);
        out.passBack = StencilOpToGLES20(s.stencilPassOpBack);
    });
}

void GfxDeviceGLES20::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    // The reference belongs to the check: the same state object with a new alphaRef still has to
    // update m_AlphaRef below.
    if (!m_Applied.ShouldApplyBlend(state, alphaRef))
        return;
    const DeviceBlendStateGLES20& blend = *static_cast<const DeviceBlendStateGLES20*>(state);
    const GfxBlendState& desc = blend.sourceState;
    const GraphicsCaps& caps = GetGraphicsCaps();

    // The mask sent to GL depends on the current render target as well as on the state object, so
    // it has to be worked out again when the target changes; SetRenderTargets sees to that.
    int mask = int(desc.renderTargetWriteMask);
    if (!ActiveTargetHasColor())
        mask = 0;
    else if (caps.gles20.needsColorMaskWorkaround && blend.blendEnabled && mask != 0 && mask != kColorWriteAll)
    {
        // The screen is 0 here: a name that is not the shell's, as the
        // surfaces' are.
        const GLuint target = m_RenderTargets.color ? GetSurfaceFramebufferGLES20(*this, m_RenderTargets.color) : 0;
        // Here a partial mask, such as colour without alpha, is widened to all channels. Only
        // blended draws into a target that needs a multisample resolve are affected; an empty mask
        // stays empty.
        if (m_Platform->NeedsMSAAResolveForTarget(target))
            mask = kColorWriteAll;
    }
    ApplyColorWriteMask(mask);
    ApplyBlend(blend.blendEnabled, true, blend.srcBlend, blend.dstBlend, blend.srcBlendAlpha, blend.dstBlendAlpha);

    // The test itself is generated into the fragment shader. PowerVR drivers
    // get no "greater than almost nothing" test: it only costs them.
    int alphaFunc = desc.alphaTest;
    if (caps.gles20.isPowerVR && alphaFunc == kFuncGreater && alphaRef <= 0.01f)
        alphaFunc = kFuncDisabled;
    // These are only recorded. BuildFixedFunctionState puts the function into the program key and
    // PrepareForDraw supplies the reference as a value, so a new reference alone does not need
    // another program.
    m_AlphaFunc = alphaFunc;
    m_AlphaRef = alphaRef;
}

void GfxDeviceGLES20::SetDepthState(const DeviceDepthState* state)
{
    if (!m_Applied.ShouldApplyDepth(state))
        return;
    const DeviceDepthStateGLES20& depth = *static_cast<const DeviceDepthStateGLES20*>(state);
    // m_DepthFunc holds what GL was last given, the off marker, or -1 when nothing is known.
    if (depth.depthFunc != m_DepthFunc)
    {
        if (depth.depthFunc == kGLES20DepthTestOff)
            m_GL.glDisable(GL_DEPTH_TEST);
        else
        {
            m_GL.glDepthFunc(GLenum(depth.depthFunc));
            // Going from one function to another needs only glDepthFunc. The enable is sent when
            // the test was off or its state is unknown.
            if (m_DepthFunc == kGLES20DepthTestOff || m_DepthFunc == -1)
                m_GL.glEnable(GL_DEPTH_TEST);
        }
        m_DepthFunc = depth.depthFunc;
    }
    // Kept outside the function check, since two states can share a function and differ in
    // writing. GL writes no depth while the test is disabled, whatever this flag says.
    ApplyDepthWrite(depth.sourceState.depthWrite);
}

void GfxDeviceGLES20::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (!m_Applied.ShouldApplyStencil(state, stencilRef))
        return;
    const DeviceStencilStateGLES20& stencil = *static_cast<const DeviceStencilStateGLES20*>(state);
    const GfxStencilState& desc = stencil.sourceState;
    ApplyStencilEnable(desc.stencilEnable);
    // Separate faces come with packed depth-stencil; without it both faces
    // take the front values.
    if (GetGraphicsCaps().hasStencil)
    {
        // The reference and the read mask are common to both faces; only the function and the
        // operations differ between front and back.
        m_GL.glStencilFuncSeparate(GL_FRONT, stencil.funcFront, stencilRef, desc.readMask);
        m_GL.glStencilOpSeparate(GL_FRONT, stencil.failFront, stencil.zFailFront, stencil.passFront);
        m_GL.glStencilFuncSeparate(GL_BACK, stencil.funcBack, stencilRef, desc.readMask);
        m_GL.glStencilOpSeparate(GL_BACK, stencil.failBack, stencil.zFailBack, stencil.passBack);
    }
    else
    {
        m_GL.glStencilFunc(stencil.funcFront, stencilRef, desc.readMask);
        m_GL.glStencilOp(stencil.failFront, stencil.zFailFront, stencil.passFront);
    }
    // Unlike the separate calls above, glStencilMask sets the write mask of both faces at once, so
    // it serves either branch.
    m_GL.glStencilMask(desc.writeMask);
}

void GfxDeviceGLES20::SetRasterState(const DeviceRasterState* state)
{
    if (!m_Applied.ShouldApplyRaster(state))
        return;
    ApplyCullAndOffset(state->sourceState);
}

// --- Winding, matrices, lighting ---

void GfxDeviceGLES20::SetProjectionFlipsWinding(bool flag)
{
    // The winding depends on two inputs, this flag and the backface flag of
    // SetNormalizationAndWinding. Each setter sends the front face again only when its change is
    // reported back.
    if (m_Winding.SetProjectionFlips(flag))
        SetFrontFace();
}

void GfxDeviceGLES20::SetNormalizationAndWinding(NormalizationMode mode, bool backface)
{
    // Takes effect at the next draw, when UploadBuiltinMatrices decides whether to rescale the
    // normal and world-to-object matrices.
    m_Normalization = mode;
    if (m_Winding.SetBackface(backface))
        SetFrontFace();
}

void GfxDeviceGLES20::GetModelViewMatrix(float outMatrix[16])
{
    const Matrix4x4f& modelView = m_Transform.GetModelViewMatrix();
    for (int i = 0; i < 16; ++i)
        outMatrix[i] = modelView[i];
}

void GfxDeviceGLES20::SetFixedFunctionLighting(bool on, bool separateSpecular, ColorMaterialMode colorMaterial)
{
    // No GL call is needed: these three values become part of the program key at the next
    // fixed-function draw.
    m_LightingEnabled = on;
    m_SeparateSpecular = separateSpecular;
    m_ColorMaterial = colorMaterial;
}

void GfxDeviceGLES20::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                  const float emissive[4], float shininess)
{
    // Ambient, specular and emission get an alpha of 1; only diffuse keeps its own, since
    // fixed-function lighting takes the alpha of the lit colour from the diffuse material.
    m_MatAmbient = Vector4f(ambient[0], ambient[1], ambient[2], 1.0f);
    m_MatDiffuse = Vector4f(diffuse);
    m_MatSpecular = Vector4f(specular[0], specular[1], specular[2], 1.0f);
    m_MatEmission = Vector4f(emissive[0], emissive[1], emissive[2], 1.0f);
    // Maps the 0..1 input to the exponent range 0..128 of fixed-function GL: 0.5 becomes 64, and 2
    // is clamped and becomes 128.
    m_MatShininess = Clamp01GLES20(shininess) * 128.0f;
}

void GfxDeviceGLES20::SetColor(const float color[4])
{
    // The colour is kept for draws without vertex colours and also passed to immediate mode, whose
    // vertices carry a colour each.
    m_ConstantColor = Vector4f(color);
    ImmediateColor(color[0], color[1], color[2], color[3]);
}

void GfxDeviceGLES20::DisableLights(int firstLight)
{
    const int maxLights = GetGraphicsCaps().maxVertexLights;
    // Lights from firstLight on are switched off, so firstLight itself becomes the number of
    // enabled lights, limited to the caps and never negative.
    int count = firstLight < maxLights ? firstLight : maxLights;
    if (count < 0)
        count = 0;
    if (count > 8)
        count = 8;
    m_EnabledLightCount = count;
    // Only four lights have value slots. With firstLight 2, slots 2 and 3 are cleared; from 4
    // upwards the loop does nothing.
    for (int i = count; i < 4; ++i)
    {
        m_BuiltinParamValues.SetVectorParam(kShaderVecLightColor0 + i, Vector4f(0, 0, 0, 0));
        // A black light with w = 0, that is, a directional one. The direction is not zero, so
        // normalising it in a shader stays defined.
        m_BuiltinParamValues.SetVectorParam(kShaderVecLightPosition0 + i, Vector4f(0, 0, 1, 0));
    }
}

void GfxDeviceGLES20::SetLight(int index, const GfxLight& light)
{
    // There are value slots for lights 0 to 3; any other index is ignored.
    if (index < 0 || index > 3)
        return;
    m_LightTypes[index] = light.type;
    BuiltinShaderParams& values = m_BuiltinParamValues;
    values.SetVectorParam(kShaderVecLightColor0 + index, Vector4f(light.color));

    const Matrix4x4f& view = m_Transform.GetViewMatrix();
    const Vector3f position(light.position[0], light.position[1], light.position[2]);
    if (light.type == 1)
    {
        // A direction must not be moved by the camera position, hence MultiplyVector3. It is then
        // negated, so with an identity view (0, -1, 0) is stored as (0, 1, 0, 0). The w of 0 marks
        // a direction, where the branch below stores a point with w = 1.
        const Vector3f direction = view.MultiplyVector3(position);
        values.SetVectorParam(kShaderVecLightPosition0 + index, Vector4f(-direction.x, -direction.y, -direction.z, 0));
    }
    else
    {
        values.SetVectorParam(kShaderVecLightPosition0 + index, Vector4f(view.MultiplyPoint3(position), 1.0f));
    }

    if (light.spotAngle > 0.0f)
    {
        const Vector3f spot =
            view.MultiplyVector3(Vector3f(light.spotDirection[0], light.spotDirection[1], light.spotDirection[2]));
        values.SetVectorParam(kShaderVecLightSpotDirection0 + index, Vector4f(-spot.x, -spot.y, -spot.z, 0));
        // spotAngle is the full cone in degrees. For 60 the half angle is 30, so cosHalf is about
        // 0.866, the cosine of a quarter of the cone is about 0.966, and falloff is about 10. With
        // c the cosine to the cone axis, (c - cosHalf) * falloff then runs from 0 at the edge to 1
        // halfway towards the axis.
        const float radians = light.spotAngle / 360.0f * 2.0f * 3.1415927f;
        const float cosHalf = std::cos(radians / 2.0f);
        const float difference = std::cos(radians / 4.0f) - cosHalf;
        // For a very small angle both cosines can round to the same value; 1 is used then instead
        // of dividing by zero.
        const float falloff = difference != 0.0f ? 1.0f / difference : 1.0f;
        values.SetVectorParam(kShaderVecLightAtten0 + index, Vector4f(cosHalf, falloff, light.quadAtten, 0));
    }
    else
    {
        values.SetVectorParam(kShaderVecLightSpotDirection0 + index, Vector4f(0, 0, 1, 0));
        // No cone: -1 is the smallest possible cosine, so no direction falls outside the limit.
        // The quadratic attenuation sits in z in both branches, so a shader need not tell them
        // apart.
        values.SetVectorParam(kShaderVecLightAtten0 + index, Vector4f(-1, 1, light.quadAtten, 0));
    }
}

void GfxDeviceGLES20::SetAmbient(const float color[4])
{
    m_AmbientLight = Vector4f(color);
    m_BuiltinParamValues.SetVectorParam(kShaderVecLightModelAmbient, m_AmbientLight);
}

void GfxDeviceGLES20::EnableFog(const GfxFogParams& fog)
{
    m_FogParams = fog;
}

void GfxDeviceGLES20::DisableFog()
{
    // Colour, start and end keep their values. PrepareForDraw stops writing the fog slots while
    // the mode is disabled, and the key gets fog mode 0.
    if (m_FogParams.mode != kFogDisabled)
    {
        m_FogParams.mode = kFogDisabled;
        m_FogParams.density = 0.0f;
    }
}

Vector4f GfxDeviceGLES20::ComputeFogParams(const GfxFogParams& fog)
{
    // x and y depend on the density alone and are filled for every mode; z and w stay 0 unless the
    // fog is linear with a usable range.
    Vector4f params(fog.density * 1.2011224f, fog.density * 1.442695f, 0.0f, 0.0f);
    const float range = fog.end - fog.start;
    if (fog.mode == kFogLinear && std::fabs(range) > 0.0001f)
    {
        // Prepares the linear factor as distance * z + w. With start 10 and end 60 the range is
        // 50, so z is -0.02 and w is 1.2: the factor is 1 at distance 10 and 0 at 60. The range
        // check above keeps start and end that nearly coincide out of the division.
        params.z = -1.0f / range;
        params.w = fog.end / range;
    }
    return params;
}

// --- Texture units ---

void GfxDeviceGLES20::UpdateTexGenMasks(int unit)
{
    // One bit for each unit, so the question whether any unit generates coordinates needs no loop.
    // The unit must have been checked by the caller, as it is used as a shift count.
    const uint32_t bit = 1u << unit;
    const TextureUnitStateGLES20& state = m_Units[unit];
    m_PositionTexGenMask = state.usesPositions ? (m_PositionTexGenMask | bit) : (m_PositionTexGenMask & ~bit);
    m_NormalTexGenMask = state.usesNormals ? (m_NormalTexGenMask | bit) : (m_NormalTexGenMask & ~bit);
}

int GfxDeviceGLES20::EffectiveTexGen(int unit) const
{
    // A unit that never had a texture generates nothing.
    const int texGen = m_Units[unit].texGen;
    return texGen == kTexGenUnknown ? kTexGenNone : texGen;
}

const TextureUnitStateGLES20& GfxDeviceGLES20::GetTextureUnitState(int unit) const
{
    // An invalid unit gets the state of unit 0, so the returned reference always points into the
    // array.
    return m_Units[IsValidUnit(unit) ? unit : 0];
}

void GfxDeviceGLES20::SetTexture(int unit, TextureID texture, TextureDimension dim)
{
    if (!IsValidUnit(unit))
        return;
    // Comes before the redundancy check because callers such as SetTextureParams go on to change
    // the texture on the active unit, which must be the right one even when the bind is skipped.
    ActivateTextureUnit(unit);
    TextureUnitStateGLES20& state = m_Units[unit];
    // A unit at or above the active count is bound again even if it holds the same texture: the
    // early return would otherwise skip the code that raises the count to include it.
    if (unit < m_ActiveTextureUnitCount && state.texture == texture)
    {
        m_Stats.AddRedundantTextureBind();
        return;
    }
    if (dim == kTexDim2D)
        m_GL.glBindTexture(GL_TEXTURE_2D, texture);
    else if (dim == kTexDimCUBE)
        m_GL.glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    m_Stats.AddTextureBind();
    if (m_ActiveTextureUnitCount < unit + 1)
        m_ActiveTextureUnitCount = unit + 1;
    state.texture = texture;
    state.dimension = dim;
    // Only the unknown marker is replaced, so a mode that SetTextureTransform set before the first
    // bind survives.
    if (state.texGen == kTexGenUnknown)
        state.texGen = kTexGenNone;
    UpdateTexGenMasks(unit);
}

void GfxDeviceGLES20::SetTextureParams(TextureID texture, TextureDimension dim, TextureFilterMode filter,
                                       TextureWrapMode wrap, int anisoLevel, bool hasMipMap)
{
    if (dim != kTexDim2D && dim != kTexDimCUBE)
        return;
    // GL sets sampling parameters on the bound texture, so it has to be bound first. This goes
    // through unit 0, which afterwards really holds this texture, in GL and in the cache.
    SetTexture(0, texture, dim);
    ApplyTextureSampling(dim == kTexDimCUBE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, filter, wrap, anisoLevel, hasMipMap);
}

void GfxDeviceGLES20::SetTextureBias(int unit, float bias)
{
    if (IsValidUnit(unit))
        m_Units[unit].bias = bias;
}

void GfxDeviceGLES20::SetTextureTransform(int unit, TextureDimension, TexGenMode texGen, bool identity,
                                          const float matrix[16])
{
    if (!IsValidUnit(unit))
        return;
    TextureUnitStateGLES20& state = m_Units[unit];
    state.texGen = texGen;
    // Either the identity flag or a null pointer gives the identity, so matrix may be null
    // whatever the flag says.
    state.matrix = identity || !matrix ? Matrix4x4f::identity : Matrix4x4f(matrix);
    state.identityMatrix = identity;
    // Sorts the modes by the vertex input they are computed from. UnitUsesPositionTexGen and
    // UnitUsesNormalTexGen repeat the same lists, so a new mode has to be added in both places.
    state.usesPositions = texGen == kTexGenObject || texGen == kTexGenEyeLinear;
    state.usesNormals = texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal;
    UpdateTexGenMasks(unit);
}

TextureCombiners* GfxDeviceGLES20::CreateTextureCombiners(int count, const Prismal::TextureStage* texEnvs,
                                                          const Prismal::PropertySheet*, bool, bool)
{
    // Every stage reads its own texture coordinate attribute, 3 + stage.
    if (count < 0 || count + 3 >= GetGraphicsCaps().gles20.maxVertexAttributes)
        return nullptr;
    // Only the pointer to the stages is stored, so the array must outlive the handle.
    return reinterpret_cast<TextureCombiners*>(new TextureCombinersGLES20{count, texEnvs});
}

void GfxDeviceGLES20::DeleteTextureCombiners(TextureCombiners*& combiners)
{
    // Deleting a null handle does nothing, and clearing the caller's pointer makes a second call
    // harmless.
    delete reinterpret_cast<TextureCombinersGLES20*>(combiners);
    combiners = nullptr;
}

void GfxDeviceGLES20::SetTextureCombiners(TextureCombiners* handle, const Prismal::PropertySheet* properties)
{
    const TextureCombinersGLES20* combiners = reinterpret_cast<const TextureCombinersGLES20*>(handle);
    int maxUnits = GetGraphicsCaps().maxTextureUnits;
    if (maxUnits > kMaxSupportedTextureUnitsGLES)
        maxUnits = kMaxSupportedTextureUnitsGLES;
    // A null handle means no stages: the active count becomes 0 and all texgen bits up to maxUnits
    // are cleared below.
    const int stageCount = combiners ? combiners->count : 0;
    // Stages beyond the limit are dropped, so 10 stages on 8 units leave 8 active.
    m_ActiveTextureUnitCount = stageCount < maxUnits ? stageCount : maxUnits;

    const ShaderLibraryBridge& bridge = GetShaderLibraryBridge();
    for (int i = 0; i < m_ActiveTextureUnitCount; ++i)
    {
        TextureStageSetup setup;
        // A stage that could not be applied keeps the unit's earlier colour and combiner words,
        // and the unit still counts as active.
        if (!bridge.ApplyTextureStage(*this, combiners->stages, i, properties, setup))
            continue;
        m_Units[i].constantColor = setup.constantColor;
        m_Units[i].colorCombiner = setup.colorCombiner;
        m_Units[i].alphaCombiner = setup.alphaCombiner;
    }
    for (int i = m_ActiveTextureUnitCount; i < maxUnits; ++i)
    {
        // A unit that is no longer active must not keep its bits, or the device would go on
        // reporting generated coordinates that no stage reads.
        m_PositionTexGenMask &= ~(1u << i);
        m_NormalTexGenMask &= ~(1u << i);
    }
    // Without an active GLSL program PrepareForDraw takes the fixed-function path, which is the
    // one that reads the combiners set here.
    m_ActiveSubProgram = nullptr;
    m_ActiveGlslProgram = nullptr;
    m_ActiveGpuProgram = nullptr;
    ActivateTextureUnit(0);
}

bool GfxDeviceGLES20::UnitUsesPositionTexGen(int unit) const
{
    // While a GLSL program is active its own code produces the coordinates, so the unit's texgen
    // mode does not count.
    if (!IsValidUnit(unit) || unit >= m_ActiveTextureUnitCount || m_ActiveGlslProgram)
        return false;
    const int texGen = m_Units[unit].texGen;
    return texGen == kTexGenObject || texGen == kTexGenEyeLinear;
}

bool GfxDeviceGLES20::UnitUsesNormalTexGen(int unit) const
{
    if (!IsValidUnit(unit) || unit >= m_ActiveTextureUnitCount || m_ActiveGlslProgram)
        return false;
    const int texGen = m_Units[unit].texGen;
    return texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal;
}

bool GfxDeviceGLES20::AnyUnitUsesPositionTexGen() const
{
    return m_PositionTexGenMask != 0 && !m_ActiveGlslProgram;
}

bool GfxDeviceGLES20::AnyUnitUsesNormalTexGen() const
{
    return m_NormalTexGenMask != 0 && !m_ActiveGlslProgram;
}

// --- Programs ---

void GfxDeviceGLES20::SetPrograms(const Prismal::SubProgram* vertexProgram, const Prismal::SubProgram*,
                                  const Prismal::PropertySheet* properties)
{
    // The vertex program stands for the whole GLSL program, so the second argument is not used.
    GpuProgram* program = vertexProgram ? GetShaderLibraryBridge().GetGpuProgram(vertexProgram) : nullptr;
    // The implementation type is tested before the cast. A null program or one of another kind
    // gives null here, and the draw then falls back to the fixed-function path.
    GlslGpuProgramGLES20* glsl = program && program->GetImplType() == kGpuProgramImplGLSL
                                     ? dynamic_cast<GlslGpuProgramGLES20*>(program)
                                     : nullptr;
    // These three are set or cleared together, so testing one of them is enough elsewhere.
    m_ActiveSubProgram = glsl ? vertexProgram : nullptr;
    m_ActiveGlslProgram = glsl;
    m_ActiveGpuProgram = glsl ? program : nullptr;
    // Kept even without a GLSL program, because the fixed-function path also applies its program
    // with these properties.
    m_ActiveProperties = properties;
}

void GfxDeviceGLES20::OnGpuProgramDeleted(GpuProgram* program)
{
    if (!program)
        return;
    // A program released while it is still the active one must not be drawn
    // with afterwards, nor its bindings read.
    if (program == m_ActiveGpuProgram)
    {
        m_ActiveGlslProgram = nullptr;
        m_ActiveGpuProgram = nullptr;
        m_ActiveSubProgram = nullptr;
    }
    // Checked apart from the active program: the last draw may have used a program that has since
    // been replaced, while the matrix bindings still point into its parameters.
    if (program == m_BindingsProgram)
    {
        SetBuiltinMatrixParamBindings(nullptr);
        m_BindingsProgram = nullptr;
    }
}

void GfxDeviceGLES20::UseGLProgram(GLuint program)
{
    // Compares with the last program set through this method, so a direct glUseProgram elsewhere
    // would have to reset m_CurrentProgram.
    if (m_CurrentProgram == int(program))
    {
        m_Stats.AddRedundantProgramChange();
        return;
    }
    m_GL.glUseProgram(program);
    m_Stats.AddProgramChange();
    m_CurrentProgram = int(program);
}

// Expects a freshly constructed key. The lighting fields are written only while lighting is on, so
// a reused key would carry over those of an earlier draw.
void GfxDeviceGLES20::BuildFixedFunctionState(FixedFunctionStateGLES20& key, int fogMode) const
{
    if (m_LightingEnabled)
    {
        key.lightingEnabled = 1;
        bool allDirectional = true;
        for (int i = 0; i < m_EnabledLightCount; ++i)
            allDirectional = allDirectional && m_LightTypes[i] == 1;
        // With no lights enabled the loop does not run and this stays 1 with a light count of 0.
        key.onlyDirectionalLights = allDirectional ? 1 : 0;
        // Rounding mixed lights up to a multiple of 4 keeps the number of programs down: three
        // lights with a point light among them give (3 + 3) / 4 * 4 = 4, while three directional
        // ones stay 3. DisableLights sets the value slots past its count to black, so the added
        // light contributes nothing.
        key.lightCount = uint8_t(allDirectional ? m_EnabledLightCount : (m_EnabledLightCount + 3) / 4 * 4);
        key.specularEnabled = m_SeparateSpecular ? 1 : 0;
        if (m_ColorMaterial == kColorMatEmission)
            key.colorMaterialEmission = 1;
        else if (m_ColorMaterial == kColorMatAmbientAndDiffuse)
            key.colorMaterialAmbientDiffuse = 1;
        else if (m_ColorMaterial != kColorMatDisabled)
            ErrorString("Unsupported color material mode");
    }
    // Without vertex colours the generated program reads a uniform instead, which PrepareForDraw
    // fills from m_ConstantColor.
    key.useUniformInsteadOfVertexColor = m_VertexColorsPresent ? 0 : 1;
    key.texUnitCount = m_ActiveTextureUnitCount;
    for (int i = 0; i < m_ActiveTextureUnitCount; ++i)
    {
        key.texUnitCube[i] = m_Units[i].dimension == kTexDimCUBE ? 1 : 0;
        key.texUnitColorCombiner[i] = m_Units[i].colorCombiner;
        key.texUnitAlphaCombiner[i] = m_Units[i].alphaCombiner;
        key.texUnitGen[i] = EffectiveTexGen(i);
    }
    // The range is checked on the int before narrowing; a cast alone would turn 258 into mode 2.
    key.fogMode = uint8_t(fogMode > 0 && fogMode < kFogModeCount ? fogMode : 0);
    // "Always" and "disabled" need no test; "never" stays and discards all.
    key.alphaTest = uint8_t(m_AlphaFunc > kFuncDisabled && m_AlphaFunc < kFuncAlways ? m_AlphaFunc : 0);
}

// Looks up the whole program first and, on a miss, each half under its own order. A key that
// differs from a cached one only in the alpha test misses here but finds its vertex shader, so
// just the fragment shader is compiled before linking.
FixedFunctionProgramGLES20* GfxDeviceGLES20::GetFixedFunctionProgram(const FixedFunctionStateGLES20& key)
{
    auto found = m_FixedFunctionPrograms.find(key);
    if (found != m_FixedFunctionPrograms.end())
        return found->second.get();

    // The generator is asked only on a miss, so installing another one does not change programs or
    // shaders that are already cached.
    const FixedFunctionShaderGeneratorGLES20& generator = GetFixedFunctionShaderGeneratorGLES20();
    auto vertex = m_FixedFunctionVertexShaders.find(key);
    if (vertex == m_FixedFunctionVertexShaders.end())
    {
        // Kept even when it does not compile: the key then keeps drawing
        // nothing instead of compiling again every draw.
        GLuint shader = m_GL.glCreateShader(GL_VERTEX_SHADER);
        (void)CompileGLSLShader(m_GL, shader, kGLSLPrecisionPrefix + generator.GenerateVertexShader(key));
        // The map owns the shader name from here on; ClearFixedFunctionCaches deletes it.
        vertex = m_FixedFunctionVertexShaders.emplace(key, shader).first;
    }
    auto fragment = m_FixedFunctionFragmentShaders.find(key);
    if (fragment == m_FixedFunctionFragmentShaders.end())
    {
        GLuint shader = m_GL.glCreateShader(GL_FRAGMENT_SHADER); // kept like the vertex shader above
        (void)CompileGLSLShader(m_GL, shader,
                                std::string(kGLSLPrecisionPrefix) + kGLSLFragmentPrecisionPrefix +
                                    generator.GenerateFragmentShader(key));
        fragment = m_FixedFunctionFragmentShaders.emplace(key, shader).first;
    }
    auto program = std::make_unique<FixedFunctionProgramGLES20>(*this, vertex->second, fragment->second);
    // The map holds the program by unique_ptr, so the returned pointer stays valid while entries
    // are added and ends with ClearFixedFunctionCaches.
    return m_FixedFunctionPrograms.emplace(key, std::move(program)).first->second.get();
}

void GfxDeviceGLES20::ClearFixedFunctionCaches()
{
    // GL only marks a shader for deletion while it is attached to a program, so the shaders can go
    // before the programs that use them.
    for (auto& entry : m_FixedFunctionVertexShaders)
        m_GL.glDeleteShader(entry.second);
    for (auto& entry : m_FixedFunctionFragmentShaders)
        m_GL.glDeleteShader(entry.second);
    // No bindings program means the bindings came from a generated program, if from any. They
    // point into its parameters and must be dropped before the map is cleared.
    if (!m_BindingsProgram)
        SetBuiltinMatrixParamBindings(nullptr);
    m_FixedFunctionPrograms.clear();
    m_FixedFunctionVertexShaders.clear();
    m_FixedFunctionFragmentShaders.clear();
    // The current program may have been one of them.
    m_CurrentProgram = -1;
}

Matrix4x4f GfxDeviceGLES20::ComputeTextureMatrix(int unit, const Matrix4x4f& modelView) const
{
    // Matrix slots exist for more units than may be active; the rest get the identity, and their
    // old unit state is not read.
    if (unit >= m_ActiveTextureUnitCount)
        return Matrix4x4f::identity;
    const TextureUnitStateGLES20& state = m_Units[unit];
    const int texGen = EffectiveTexGen(unit);
    switch (texGen)
    {
    case kTexGenNone:
    case kTexGenObject: return state.identityMatrix ? Matrix4x4f::identity : state.matrix;
    case kTexGenSphereMap:
    {
        // Takes eye-space normals from -1..1 to 0..1. Dividing by the column length removes the
        // object's scale: at scale 2, s is 0.25, so a component that came out as 2 gives 2 * 0.25
        // + 0.5 = 1.
        const float s = 0.5f / LengthOfColumn0(modelView);
        Matrix4x4f scaleBias;
        scaleBias.SetScale(Vector3f(s, s, 0.0f));
        scaleBias.SetPosition(Vector3f(0.5f, 0.5f, 0.0f));
        // Applied from right to left: the normal is turned into eye space, then scaled and biased,
        // and the unit's own matrix comes last.
        return state.matrix * (scaleBias * WithoutTranslation(modelView));
    }
    // The input is a position here, so the translation of the model-view matrix has to stay.
    case kTexGenEyeLinear: return state.matrix * modelView;
    case kTexGenCubeReflect:
    case kTexGenCubeNormal:
    {
        // Removes the object's scale from the directions used for the cube lookup: a world scale
        // of 2 gives k = 0.5. The length comes from the world matrix, so a scale in the view
        // matrix would remain.
        const float k = 1.0f / LengthOfColumn0(m_Transform.GetWorldMatrix());
        return WithoutTranslation(ScaleUpper3x3(modelView, k));
    }
    default: ErrorString(FormatString("Unknown TexGen mode %d", texGen)); return Matrix4x4f::identity;
    }
}

void GfxDeviceGLES20::UploadBuiltinMatrices(const BuiltinMatrixParamBindings& bindings)
{
    const Matrix4x4f& modelView = m_Transform.GetModelViewMatrix();
    const Matrix4x4f& world = m_Transform.GetWorldMatrix();
    const Matrix4x4f& projection = m_Transform.GetProjectionMatrix();
    const float scaleW = m_BuiltinParamValues.GetVectorParam(kShaderVecVeltoScale).w;

    for (int slot = 0; slot < kGLESMatrixCount; ++slot)
    {
        const BuiltinMatrixParamBinding& binding = bindings.params[slot];
        // GL reports a uniform the program does not use as -1. Skipping it here also saves the
        // matrix products and inversions below.
        if (binding.location < 0)
            continue;
        Matrix4x4f value;
        switch (slot)
        {
        case kGLESMatrixMVP: value = projection * modelView; break;
        case kGLESMatrixModelView: value = modelView; break;
        case kGLESMatrixObjectToWorld: value = world; break;
        case kGLESMatrixProjection: value = projection; break;
        case kGLESMatrixWorldToObject:
        {
            // Only the upper 3x3 is rescaled before the inversion. If the world scale is 2 and
            // scaleW is 0.5, that part becomes a pure rotation, and so does that of the inverse.
            const Matrix4x4f scaled = m_Normalization == kNormalizationScale ? ScaleUpper3x3(world, scaleW) : world;
            scaled.InvertAffine(value);
            break;
        }
        case kGLESMatrixTransposeModelView:
            value = modelView;
            value.Transpose();
            break;
        case kGLESMatrixInvTransModelView:
            // The transposed inverse keeps normals perpendicular to their surface even under
            // non-uniform scale.
            modelView.InvertAffine(value);
            value.Transpose();
            break;
        case kGLESMatrixNormalMatrix:
            // Normals must not be translated. With kNormalizationScale they are also rescaled, so
            // at scale 2 a scaleW of 0.5 keeps unit normals at unit length.
            value = WithoutTranslation(modelView);
            if (m_Normalization == kNormalizationScale)
                value = ScaleUpper3x3(value, scaleW);
            break;
        // The slots without a case are taken as texture matrices, with the unit counted from
        // kGLESMatrixTexture0. A new kind of matrix therefore needs its own case above.
        default: value = ComputeTextureMatrix(slot - kGLESMatrixTexture0, modelView); break;
        }
        // The normal matrix is uploaded as 3x3 in any case, the others according to their declared
        // size; GL rejects an upload whose size does not match the uniform.
        if (slot == kGLESMatrixNormalMatrix || (binding.rows == 3 && binding.columns == 3))
        {
            const Matrix3x3f upper(value);
            m_GL.glUniformMatrix3fv(binding.location, 1, GL_FALSE, upper.GetPtr());
        }
        else
        {
            // ES 2.0 accepts only GL_FALSE for the transpose argument, so the matrices have to be
            // column-major in memory.
            m_GL.glUniformMatrix4fv(binding.location, 1, GL_FALSE, value.GetPtr());
        }
    }
}

void GfxDeviceGLES20::PrepareForDraw(bool)
{
    m_Transform.GetModelViewMatrix();
    BuiltinShaderParams& values = m_BuiltinParamValues;
    // Written only for lit draws; an unlit draw leaves the slots at their previous values.
    if (m_LightingEnabled)
    {
        values.SetVectorParam(kShaderVecFFMatEmission, m_MatEmission);
        values.SetVectorParam(kShaderVecFFMatAmbient, m_MatAmbient);
        values.SetVectorParam(kShaderVecFFMatDiffuse, m_MatDiffuse);
        values.SetVectorParam(kShaderVecFFMatSpecular, m_MatSpecular);
        values.SetVectorParam(kShaderVecFFMatShininess, Replicate(m_MatShininess));
    }
    if (m_FogParams.mode >= kFogLinear)
    {
        values.SetVectorParam(kShaderVecFFFogColor, Vector4f(m_FogParams.color));
        values.SetVectorParam(kShaderVecFFFogParams, ComputeFogParams(m_FogParams));
    }
    values.SetVectorParam(kShaderVecFFAlphaTestRef, Replicate(m_AlphaRef));

    const BuiltinMatrixParamBindings* bindings;
    if (!m_ActiveGlslProgram)
    {
        // Needed only here: the constant colour and the stage colours are inputs of generated
        // programs.
        values.SetVectorParam(kShaderVecFFColor, m_ConstantColor);
        for (int i = 0; i < m_ActiveTextureUnitCount; ++i)
            values.SetVectorParam(kShaderVecFFTextureEnvColor0 + i, m_Units[i].constantColor);
        FixedFunctionStateGLES20 key;
        BuildFixedFunctionState(key, m_FogParams.mode);
        FixedFunctionProgramGLES20* program = GetFixedFunctionProgram(key);
        // Falls back to the global properties when SetPrograms supplied none.
        program->Apply(m_ActiveProperties ? m_ActiveProperties : GetShaderLibraryBridge().GetGlobalPropertySheet());
        bindings = &program->GetParams().GetBuiltinParams();
        // Null marks the bindings as those of a generated program, which is how
        // ClearFixedFunctionCaches knows that it must drop them.
        m_BindingsProgram = nullptr;
    }
    else
    {
        // Each fog variant has parameters of its own, so the bindings must come from the variant
        // selected for this draw.
        const int variant = m_ActiveGlslProgram->SelectFogVariant(m_ActiveProperties);
        bindings = &m_ActiveGlslProgram->GetVariantParams(variant).GetBuiltinParams();
        m_BindingsProgram = m_ActiveGpuProgram;
    }
    SetBuiltinMatrixParamBindings(bindings);
    // Uniform uploads go to the program in use, so this has to follow the choice of program above.
    UploadBuiltinMatrices(*bindings);
}

// --- Immediate mode ---

void GfxDeviceGLES20::EnableImmediateArrays()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const uint8_t* base = reinterpret_cast<const uint8_t*>(m_Immediate.GetVertices());
    const GLsizei stride = ImmediateModeRecorder::kStride;

    // With a buffer bound, GL would read the pointers below as offsets into it. The vertices stay
    // in client memory, so the recorder's array must not move or change before the draw.
    m_GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_GL.glEnableVertexAttribArray(0);
    m_GL.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, base);
    m_GL.glEnableVertexAttribArray(2);
    m_GL.glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, base + ImmediateModeRecorder::kNormalOffset);
    m_GL.glEnableVertexAttribArray(1);
    // Colours are four bytes and normalised, so 255 reaches the shader as 1.0.
    m_GL.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + ImmediateModeRecorder::kColorOffset);
    // The bits are shader input numbers, not the attribute locations used in the calls, where
    // position is 0, colour 1, normal 2 and texture coordinates start at 3.
    uint32_t mask = (1u << kShaderInputVertex) | (1u << kShaderInputNormal) | (1u << kShaderInputColor);
    for (int unit = 0; unit < caps.maxTextureUnits && unit < kMaxImmediateTexCoords; ++unit)
    {
        // With 8 attributes, units 0 to 4 take locations 3 to 7 and unit 5 would need location 8,
        // so the loop ends there.
        if (3 + unit >= caps.gles20.maxVertexAttributes)
            break;
        m_GL.glEnableVertexAttribArray(GLuint(3 + unit));
        // Each unit has two floats, 8 bytes, so unit 2 starts 16 bytes after kTexCoordOffset.
        m_GL.glVertexAttribPointer(GLuint(3 + unit), 2, GL_FLOAT, GL_FALSE, stride,
                                   base + ImmediateModeRecorder::kTexCoordOffset + unit * 8);
        mask |= 1u << (kShaderInputTexCoord0 + unit);
    }
    m_VertexAttribMask = mask;

    // Immediate vertices always carry a colour.
    m_VertexColorsPresent = true;
}

void GfxDeviceGLES20::DisableImmediateArrays()
{
    DisableVertexAttribs();
}

void GfxDeviceGLES20::DisableVertexAttribs()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Attribute enables are stored in the bound vertex array object. It is unbound first, so the
    // calls below change the default state and not that object.
    if (caps.gles20.hasVertexArrayObject)
        m_GL.glBindVertexArrayOES(0);
    m_GL.glDisableVertexAttribArray(0);
    m_GL.glDisableVertexAttribArray(2);
    m_GL.glDisableVertexAttribArray(1);
    for (int unit = 0; unit < caps.maxTextureUnits && unit < kMaxSupportedTextureUnitsGLES; ++unit)
    {
        // The same limit as when enabling, since an index past the last attribute is a GL error.
        if (3 + unit >= caps.gles20.maxVertexAttributes)
            break;
        m_GL.glDisableVertexAttribArray(GLuint(3 + unit));
    }
    m_VertexAttribMask = 0;
}

// --- Framebuffers ---

void GfxDeviceGLES20::BindSystemFramebuffer()
{
    // The screen need not be framebuffer 0 on every platform, so its name comes from the platform
    // layer.
    m_GL.glBindFramebuffer(GL_FRAMEBUFFER, m_Platform->GetSystemFramebuffer());
}

RenderTextureFormat GfxDeviceGLES20::GetDefaultRenderTextureFormat() const
{
    const RenderTextureFormat format = GetCurrentColorSurfaceFormat(*this);
    // The range is tested first because the format indexes the support table. An unknown or
    // unsupported format falls back to ARGB32.
    if (format < 0 || format >= kRTFormatCount || !GetGraphicsCaps().supportsRenderTextureFormat[format])
        return kRTFormatARGB32;
    return format;
}

// --- Vertex buffers ---

VBO* GfxDeviceGLES20::CreateVBO()
{
    return new GLES2VBO(*this);
}

DynamicVBO& GfxDeviceGLES20::GetDynamicVBO()
{
    // Created on first use and dropped by ResetCachedState, so a reference to it must not be kept
    // across a reset.
    if (!m_DynamicVBO)
        m_DynamicVBO = std::make_unique<DynamicGLES2VBO>(*this);
    return *m_DynamicVBO;
}

// --- Render surfaces ---

RenderSurfaceHandle GfxDeviceGLES20::MakeColorSurface(TextureID texture, int width, int height,
                                                      RenderTextureFormat format, bool isPowerOfTwo, bool isCube,
                                                      bool useMipMap, int64_t& bytes)
{
    return CreateColorSurfaceGLES20(*this, texture, width, height, format, isPowerOfTwo, isCube, useMipMap, bytes);
}

RenderSurfaceHandle GfxDeviceGLES20::MakeDepthSurface(TextureID texture, int width, int height,
                                                      DepthBufferFormat depthFormat, bool isPowerOfTwo, int64_t& bytes)
{
    return CreateDepthSurfaceGLES20(*this, texture, width, height, depthFormat, isPowerOfTwo, bytes);
}

void GfxDeviceGLES20::ReleaseSurface(RenderSurfaceHandle& surface)
{
    DestroySurfaceGLES20(*this, surface);
}

void GfxDeviceGLES20::SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face)
{
    // After a reported change the applied blend state is forgotten, so the next SetBlendState
    // computes the colour mask for the new target even when the state object is the same.
    if (SetRenderTargetsGLES20(*this, color, depth, face))
        m_Applied.ForgetBlend();
}

// --- Textures ---

void GfxDeviceGLES20::UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size,
                                        TextureFormat format, int mipCount, uint32_t)
{
    UploadTextureCubeGLES20(*this, texture, data, faceDataSize, size, format, mipCount);
}

void GfxDeviceGLES20::DeleteTexture(TextureID texture)
{
    m_GL.glDeleteTextures(1, &texture);
    int units = GetGraphicsCaps().maxTextureUnits;
    if (units > kMaxSupportedTextureUnitsGLES)
        units = kMaxSupportedTextureUnitsGLES;
    // GL may hand out a deleted name again. A unit that still remembered it would make SetTexture
    // skip the bind of the new texture.
    for (int unit = 0; unit < units; ++unit)
        if (m_Units[unit].texture == texture)
            m_Units[unit].Reset();
}

// --- Read-back ---

void GfxDeviceGLES20::CopyFramebufferToSurface(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                               int width, int height)
{
    CopyFramebufferToSurfaceGLES20(*this, color, depth, x, y, width, height);
}

// --- Context loss ---

void GfxDeviceGLES20::ReloadResources()
{
    RunGfxResourceReloadHook(kGfxResourceVertexBuffers);
    ReloadGfxResources(kGfxReloadAll);
    ClearFixedFunctionCaches();
    // Comes last, so that state cached while the resources were reloaded is dropped too and the
    // next setters start from nothing known.
    ResetCachedState();
}
