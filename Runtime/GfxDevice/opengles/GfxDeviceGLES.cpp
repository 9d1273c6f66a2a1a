/*
 * Drives fixed-function rendering through OpenGL ES 1.1 and remembers much of what it last sent,
 * so that repeated settings cost no API call. ResetCachedState brings the context and those
 * records to a common start; afterwards a record has to change together with the state it mirrors,
 * or a later call is skipped wrongly. Blend, depth and stencil descriptions are translated in the
 * Create calls and sent by the Set calls. Texture stages go through the shader library bridge,
 * which calls back into SetTexture and SetTextureTransform. Texture matrices wait for
 * PrepareForDraw, because generated coordinates depend on the world and view matrices of the draw.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/GlesCapsProbe.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstring>

namespace
{
// While this is null, IsInsideVertexLitLoop answers false and SetTextureCombiners never takes its
// shortcut.
bool (*gVertexLitLoopQuery)() = nullptr;

// A factor the API lacks.
constexpr GLenum kUnsupportedFactor = 0xFFFFFFFFu;

// Source and destination accept different factors in this API, hence two translations: destination
// colour is valid here but not in DestinationFactorToGL, and source colour the other way round.
GLenum SourceFactorToGL(BlendMode mode)
{
    switch (mode)
    {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendDstColor: return GL_DST_COLOR;
    case kBlendOneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendDstAlpha: return GL_DST_ALPHA;
    case kBlendOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendSrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
    case kBlendOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    default: return kUnsupportedFactor; // source colour and one minus source colour
    }
}

GLenum DestinationFactorToGL(BlendMode mode)
{
    switch (mode)
    {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendDstAlpha: return GL_DST_ALPHA;
    case kBlendOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    default: return kUnsupportedFactor; // destination colour, its inverse, saturate
    }
}

// Wrapping requests saturate instead: in an 8-bit stencil buffer a value of 255 stays 255 under
// kStencilOpIncrWrap rather than going to 0.
GLenum StencilOpToGL(StencilOp op)
{
    // OpenGL ES 1.1 has no wrapping increment or decrement.
    switch (op)
    {
    case kStencilOpZero: return GL_ZERO;
    case kStencilOpReplace: return GL_REPLACE;
    case kStencilOpIncrSat:
    case kStencilOpIncrWrap: return GL_INCR;
    case kStencilOpDecrSat:
    case kStencilOpDecrWrap: return GL_DECR;
    case kStencilOpInvert: return GL_INVERT;
    default: return GL_KEEP;
    }
}

// Exact comparison without tolerance, so a slightly different colour is still sent. A NaN
// component never compares equal, which makes the caller send the colour again.
bool SameColor(const Vector4f& a, const float b[4])
{
    return a.x == b[0] && a.y == b[1] && a.z == b[2] && a.w == b[3];
}

struct TextureCombinersGLES
{
    // CreateTextureCombiners accepts 0 up to the unit count, so stage i can use unit i.
    int count;
    const Prismal::TextureStage* stages; // the pass that made the set keeps them alive
};
} // namespace

void SetInsideVertexLitLoopQuery(bool (*query)())
{
    gVertexLitLoopQuery = query;
}

bool IsInsideVertexLitLoop()
{
    return gVertexLitLoopQuery && gVertexLitLoopQuery();
}

void ProbeGLESCaps(GlesApi& gl, const GlesDevicePlatform& platform)
{
    // One input record passes through the render-texture test and then the context probe, so the
    // order of the two calls matters.
    GraphicsCapsProbeInput input;
    input.api = kGraphicsCapsGLES11;
    input.deviceGeneration = platform.GetDeviceGeneration();
    TestRenderTextureFormats(gl, input);
    ProbeGraphicsCapsFromContext(gl, input);

    // Mesa lists GL_OES_vertex_array_object on its OpenGL ES 1.1 contexts but
    // refuses the entry points there: believe the extension only when a
    // vertex array object can be made and bound.
    GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.gles.hasVertexArrayObject)
    {
        // Drains errors left by earlier calls, so the second loop sees only those of the vertex
        // array test. The limit of 16 keeps the loop finite if glGetError goes on reporting, as it
        // can without a current context.
        for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i)
        {
        }
        // Stays 0 if the generate call is refused, which the final check counts as no support.
        GLuint array = 0;
        gl.glGenVertexArraysOES(1, &array);
        gl.glBindVertexArrayOES(array);
        gl.glBindVertexArrayOES(0);
        gl.glDeleteVertexArraysOES(1, &array);
        bool refused = false;
        for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i)
            refused = true;
        caps.gles.hasVertexArrayObject = array != 0 && !refused;
    }
}

// Puts the record into a state that makes the next settings go out: the texture name, combiner
// words and bias take values that ordinary settings do not use. No API call is made, so a caller
// that wants the unit off has to disable it itself.
void TextureUnitStateGLES::Reset()
{
    texture = TextureID(-1);
    enabled = false;
    colorCombiner = ~0u;
    alphaCombiner = ~0u;
    matrix = Matrix4x4f::identity;
    identityMatrix = true;
    // Tells whether the unit's texture matrix in the API is known to be identity. False makes
    // PrepareForDraw load it even when identity is what the unit wants.
    identityLoaded = false;
    texGen = kTexGenUnknown;
    usesPositions = false;
    usesNormals = false;
    bias = 1000000.0f;
}

// --- Construction ---

GfxDeviceGLES* GfxDeviceGLES::Create(GlesApi& gl, GlesDevicePlatform* platform)
{
    // The capabilities must be known before the constructor runs, because ResetCachedState reads
    // the unit count and the vertex array flag. The override follows the probe so that it acts on
    // probed values.
    ProbeGLESCaps(gl, platform ? *platform : GetDefaultPlatform());
    ApplyGraphicsCapsProbeOverride();
    return new GfxDeviceGLES(gl, platform);
}

GfxDeviceGLES::GfxDeviceGLES(GlesApi& gl, GlesDevicePlatform* platform)
    : GfxDeviceGLESBase(gl, platform, kTextureUploadRulesGLES11)
{
    PrintConsole("Creating OpenGLES1.x graphics device\n");
    // Makes GL calls, so the context has to be current when a device is constructed.
    ResetCachedState();
    m_Stats.ResetFrameStats();
    m_Renderer = kGfxRendererOpenGLES11;
    m_RenderTexturesUpright = true;
    m_UsesHalfTexelOffset = false;
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    // Released by hand, so that it goes while the rest of the device still exists; it was made
    // with a reference to this device.
    m_DynamicVBO.reset();
    if (m_Framebuffer)
        m_GL.glDeleteFramebuffersOES(1, &m_Framebuffer);
}

int GfxDeviceGLES::GetTextureUnitCount() const
{
    // Limits the count to the range of unit records. The loops over units rely on this to stay
    // inside m_Units when a driver reports more units than the device tracks.
    const int units = GetGraphicsCaps().maxTextureUnits;
    return units < 0 ? 0 : (units > kMaxTextureUnitsGLES11 ? kMaxTextureUnitsGLES11 : units);
}

const TextureUnitStateGLES& GfxDeviceGLES::GetTextureUnitState(int unit) const
{
    // An index out of range reads the record of unit 0 instead of memory outside the array.
    return m_Units[unit >= 0 && unit < kMaxTextureUnitsGLES11 ? unit : 0];
}

// --- Cached state ---

void GfxDeviceGLES::ResetCachedState()
{
    // 1, 2: everything unknown (the viewport and scissor rectangles zero).
    ForgetSharedCachedState();
    // -1 equals neither 0 nor 1, so the next SetFixedFunctionLighting sends its switch whichever
    // way it goes.
    m_LightingEnabled = -1;
    m_Color = UnknownColorGLES();
    m_ClientActiveTextureUnit = -1;

    // 3: every unit off with its record reset.
    const int units = GetTextureUnitCount();
    // The API is told first, because resetting the records alone would leave texturing enabled on
    // units that DisableUnit then takes for off.
    for (int unit = 0; unit < units; ++unit)
    {
        m_GL.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        m_GL.glDisable(GL_TEXTURE_2D);
    }
    for (TextureUnitStateGLES& unit : m_Units)
        unit.Reset();
    m_GL.glActiveTexture(GL_TEXTURE0);

    // 4: lights off, each unknown.
    for (int light = 0; light < 8; ++light)
    {
        m_GL.glDisable(GL_LIGHT0 + GLenum(light));
        m_Lights[light] = LightCache();
    }
    m_GL.glDisable(GL_LIGHTING);

    // 5, 6.
    m_GL.glHint(GL_FOG_HINT, GL_NICEST);
    m_GL.glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    SetFrontFace();

    // 7: the dynamic buffer is made again on demand.
    m_DynamicVBO.reset();
    // A set applied before the reset must not count as applied afterwards, or the vertex-lit
    // shortcut would leave the units just switched off as they are.
    ForgetAppliedCombiners();

    // 8.
    m_World = m_View = m_Projection = Matrix4x4f::identity;

    // 9, 10.
    DisableClientArrays();
    m_GL.glFogf(GL_FOG_DENSITY, 0.0f);
    m_GL.glDisable(GL_FOG);
    // With this mode recorded, DisableFog returns at once, and the next EnableFog with a real mode
    // sees a change and switches fog on.
    m_FogParams.mode = kFogDisabled;
    m_FogParams.density = 0.0f;

    // 11: the applied state objects stay; only the references are forgotten.
    m_Applied.OnResetCachedState();
}

void GfxDeviceGLES::ForgetAppliedCombiners()
{
    m_AppliedCombiners = nullptr;
    m_AppliedProperties = nullptr;
}

// --- State objects ---

const DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    // Unsupported factors are replaced by GL_ONE and GL_ZERO, which together copy the source, and
    // are flagged. The error is raised by SetBlendState when the state is used, not when it is
    // created.
    return m_BlendStates.Intern(state, [](DeviceBlendStateGLES& out) {
        const GfxBlendState& s = out.sourceState;
        const GLenum src = SourceFactorToGL(s.srcBlend);
        const GLenum dst = DestinationFactorToGL(s.dstBlend);
        out.srcSupported = src != kUnsupportedFactor;
        out.dstSupported = dst != kUnsupportedFactor;
        out.srcBlend = out.srcSupported ? src : GL_ONE;
        out.dstBlend = out.dstSupported ? dst : GL_ZERO;
        // An alpha factor the API lacks is replaced without a flag, so it causes no error message.
        const GLenum srcAlpha = SourceFactorToGL(s.srcBlendAlpha);
        const GLenum dstAlpha = DestinationFactorToGL(s.dstBlendAlpha);
        out.srcBlendAlpha = srcAlpha != kUnsupportedFactor ? srcAlpha : GL_ONE;
        out.dstBlendAlpha = dstAlpha != kUnsupportedFactor ? dstAlpha : GL_ZERO;
        out.alphaFunc = CompareFunctionToGLES(s.alphaTest);
    });
}

const DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    return m_DepthStates.Intern(
        state, [](DeviceDepthStateGLES& out) { out.depthFunc = CompareFunctionToGLES(out.sourceState.depthFunc); });
}

const DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    return m_StencilStates.Intern(state, [](DeviceStencilStateGLES& out) {
        const GfxStencilState& s = out.sourceState;
        out.funcFront = CompareFunctionToGLES(s.stencilFuncFront);
        out.failFront = StencilOpToGL(s.stencilFailOpFront);
        out.zFailFront = StencilOpToGL(s.stencilZFailOpFront);
        out.passFront = StencilOpToGL(s.stencilPassOpFront);
    });
}

void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    // The reference value takes part in the check, because one state object can be set again with
    // another alphaRef.
    if (!m_Applied.ShouldApplyBlend(state, alphaRef))
        return;
    const DeviceBlendStateGLES& blend = *static_cast<const DeviceBlendStateGLES*>(state);
    const GfxBlendState& desc = blend.sourceState;

    // 1. A depth render texture takes no colour.
    ApplyColorWriteMask(ActiveTargetHasColor() ? int(desc.renderTargetWriteMask) : 0);

    // 2, 3. Factors the API lacks draw unblended.
    bool enable = true;
    // The destination is tested first, so a state with two unsupported factors reports only that
    // one.
    if (!blend.dstSupported)
    {
        ErrorString("Blend mode not supported by OpenGLES! Check destination factor");
        enable = false;
    }
    else if (!blend.srcSupported)
    {
        ErrorString("Blend mode not supported by OpenGLES! Check source factor");
        enable = false;
    }
    else if (blend.srcBlend == GL_ONE && blend.dstBlend == GL_ZERO && blend.srcBlendAlpha == GL_ONE &&
             blend.dstBlendAlpha == GL_ZERO)
    {
        // One times the source plus zero times the destination is the source itself, so blending
        // can be off with the same result.
        enable = false;
    }
    // No separate alpha blend here: the alpha factors are only cached.
    ApplyBlend(enable, false, blend.srcBlend, blend.dstBlend, blend.srcBlendAlpha, blend.dstBlendAlpha);

    // 4. PowerVR drivers get no "greater than almost nothing" test: it only
    // costs them.
    CompareFunction function = desc.alphaTest;
    if (GetGraphicsCaps().gles.isPowerVR && function == kFuncGreater && alphaRef <= 0.01f)
        function = kFuncDisabled;
    // Zero means the test is off. It can not be confused with a comparison, as the GL comparison
    // enumerants start at GL_NEVER, 0x0200.
    const int alphaFunc = function == kFuncDisabled ? 0 : int(blend.alphaFunc);
    // A new reference matters only while the test is on. Turning the test on changes the function
    // from 0, so the reference recorded while it was off is never relied on.
    if (alphaFunc != m_AlphaFunc || (alphaFunc != 0 && alphaRef != m_AlphaRef))
    {
        if (alphaFunc == 0)
            m_GL.glDisable(GL_ALPHA_TEST);
        else
        {
            m_GL.glAlphaFunc(GLenum(alphaFunc), alphaRef);
            m_GL.glEnable(GL_ALPHA_TEST);
        }
        m_AlphaFunc = alphaFunc;
        m_AlphaRef = alphaRef;
    }
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    if (!m_Applied.ShouldApplyDepth(state))
        return;
    const DeviceDepthStateGLES& depth = *static_cast<const DeviceDepthStateGLES*>(state);
    // As with the alpha test, zero stands for a disabled depth test.
    const int function = depth.sourceState.depthFunc == kFuncDisabled ? 0 : int(depth.depthFunc);
    if (function != m_DepthFunc)
    {
        if (function == 0)
            m_GL.glDisable(GL_DEPTH_TEST);
        else
        {
            m_GL.glEnable(GL_DEPTH_TEST);
            m_GL.glDepthFunc(GLenum(function));
        }
        m_DepthFunc = function;
    }
    // While GL_DEPTH_TEST is off the API writes no depth, whatever this mask says.
    ApplyDepthWrite(depth.sourceState.depthWrite);
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (!m_Applied.ShouldApplyStencil(state, stencilRef))
        return;
    const DeviceStencilStateGLES& stencil = *static_cast<const DeviceStencilStateGLES*>(state);
    const GfxStencilState& desc = stencil.sourceState;
    // Function, operations and write mask below have no cache of their own and go out even when
    // the test is disabled; ShouldApplyStencil is what filters repeats.
    ApplyStencilEnable(desc.stencilEnable);
    // One face only: the back-face values have nowhere to go.
    m_GL.glStencilFunc(stencil.funcFront, stencilRef, desc.readMask);
    m_GL.glStencilOp(stencil.failFront, stencil.zFailFront, stencil.passFront);
    m_GL.glStencilMask(desc.writeMask);
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    // The winding functions hand back the state they read from m_Applied, which may be null when
    // none was applied. This comparison then ends the call before the state is dereferenced.
    if (state == m_Applied.GetRaster())
        return;
    if (!m_Applied.ShouldApplyRaster(state))
        return;
    ApplyCullAndOffset(state->sourceState);
}

// --- Winding and matrices ---

void GfxDeviceGLES::SetProjectionFlipsWinding(bool flag)
{
    if (!m_Winding.SetProjectionFlips(flag))
        return;
    SetFrontFace();
    // Culling of front or back faces follows the new winding: the raster
    // state goes again, its cull mode forgotten first.
    if (m_CullMode == kCullFront || m_CullMode == kCullBack)
    {
        // The order matters: the current state is read before it is forgotten, and it must be
        // forgotten before SetRasterState, which returns early for a state that still counts as
        // applied.
        const DeviceRasterState* raster = m_Applied.GetRaster();
        m_CullMode = -1;
        m_Applied.ShouldApplyRaster(nullptr);
        SetRasterState(raster);
    }
}

void GfxDeviceGLES::SetNormalizationAndWinding(NormalizationMode mode, bool backface)
{
    // At most one of the two switches is on. GL_RESCALE_NORMAL undoes a uniform scale of the
    // model-view matrix; GL_NORMALIZE brings normals to unit length under other scales too, at a
    // higher cost.
    if (int(mode) != m_Normalization)
    {
        if (mode == kNormalizationDisabled)
        {
            m_GL.glDisable(GL_NORMALIZE);
            m_GL.glDisable(GL_RESCALE_NORMAL);
        }
        else if (mode == kNormalizationScale)
        {
            m_GL.glDisable(GL_NORMALIZE);
            m_GL.glEnable(GL_RESCALE_NORMAL);
        }
        else
        {
            m_GL.glEnable(GL_NORMALIZE);
            m_GL.glDisable(GL_RESCALE_NORMAL);
        }
        m_Normalization = int(mode);
    }
    // An unchanged flag ends the call here. A changed one needs the same forgetting and reapplying
    // of the raster state as in SetProjectionFlipsWinding.
    if (!m_Winding.SetBackface(backface))
        return;
    SetFrontFace();
    if (m_CullMode == kCullFront || m_CullMode == kCullBack)
    {
        const DeviceRasterState* raster = m_Applied.GetRaster();
        m_CullMode = -1;
        m_Applied.ShouldApplyRaster(nullptr);
        SetRasterState(raster);
    }
}

// The API has a single model-view matrix, so the two are multiplied here; a vertex passes through
// m_World first and m_View second. GL_MODELVIEW must be the current matrix mode, which is why
// SetProjectionMatrix and PrepareForDraw switch back to it.
void GfxDeviceGLES::LoadModelView()
{
    const Matrix4x4f modelView = m_View * m_World;
    m_GL.glLoadMatrixf(modelView.GetPtr());
}

void GfxDeviceGLES::SetWorldMatrix(const float matrix[16])
{
    m_World = Matrix4x4f(matrix);
    LoadModelView();
}

// Setting the view discards the world matrix, so the view alone is a complete model-view. Callers
// must therefore set the view first and the world matrix after it.
void GfxDeviceGLES::SetViewMatrix(const float matrix[16])
{
    m_GL.glLoadMatrixf(matrix);
    m_World = Matrix4x4f::identity;
    m_View = Matrix4x4f(matrix);
}

void GfxDeviceGLES::SetProjectionMatrix(const float matrix[16])
{
    m_Projection = Matrix4x4f(matrix);
    m_GL.glMatrixMode(GL_PROJECTION);
    m_GL.glLoadMatrixf(matrix);
    m_GL.glMatrixMode(GL_MODELVIEW);
}

void GfxDeviceGLES::GetModelViewMatrix(float outMatrix[16])
{
    // Asks the API instead of multiplying the stored copies, so the result is the matrix that was
    // really loaded.
    m_GL.glGetFloatv(GL_MODELVIEW_MATRIX, outMatrix);
}

// --- Lighting, material, colour ---

void GfxDeviceGLES::SetFixedFunctionLighting(bool on, bool, ColorMaterialMode colorMaterial)
{
    const int lighting = on ? 1 : 0;
    if (lighting != m_LightingEnabled)
    {
        if (on)
            m_GL.glEnable(GL_LIGHTING);
        else
            m_GL.glDisable(GL_LIGHTING);
        m_LightingEnabled = lighting;
    }
    if (int(colorMaterial) == m_ColorMaterial)
        return;
    if (colorMaterial == kColorMatDisabled)
    {
        m_GL.glDisable(GL_COLOR_MATERIAL);
        // The vertex colours overwrote the material's ambient and diffuse.
        m_MatAmbient = m_MatDiffuse = UnknownColorGLES();
    }
    else
    {
        // GL_COLOR_MATERIAL in this API tracks ambient and diffuse together. Another enabled mode
        // logs the error and then gets that same behaviour.
        if (colorMaterial != kColorMatAmbientAndDiffuse)
            ErrorString("Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!");
        m_GL.glEnable(GL_COLOR_MATERIAL);
    }
    m_ColorMaterial = int(colorMaterial);
}

void GfxDeviceGLES::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                const float emissive[4], float shininess)
{
    // Lighting takes the alpha of its result from the diffuse colour alone. Fixing the other
    // alphas at 1 keeps a difference there from causing a needless call.
    const float ambientOpaque[4] = {ambient[0], ambient[1], ambient[2], 1.0f};
    const float specularOpaque[4] = {specular[0], specular[1], specular[2], 1.0f};
    const float emissiveOpaque[4] = {emissive[0], emissive[1], emissive[2], 1.0f};
    struct
    {
        // A reference, so the assignment in the loop updates the device's own cached member.
        Vector4f& cache;
        const float* value;
        GLenum name;
    } colors[] = {{m_MatAmbient, ambientOpaque, GL_AMBIENT},
                  {m_MatDiffuse, diffuse, GL_DIFFUSE},
                  {m_MatSpecular, specularOpaque, GL_SPECULAR},
                  {m_MatEmission, emissiveOpaque, GL_EMISSION}};
    for (auto& color : colors)
    {
        if (SameColor(color.cache, color.value))
            continue;
        m_GL.glMaterialfv(GL_FRONT_AND_BACK, color.name, color.value);
        color.cache = Vector4f(color.value);
    }
    // Shininess comes as 0 to 1 and GL wants an exponent of 0 to 128: 0.5 is sent as 64, and 2.0
    // is clamped to 1 and sent as 128. Beyond that range GL would reject the value.
    const float clamped = shininess < 0.0f ? 0.0f : (shininess > 1.0f ? 1.0f : shininess);
    if (clamped * 128.0f != m_MatShininess)
    {
        m_GL.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, clamped * 128.0f);
        m_MatShininess = clamped * 128.0f;
    }
    // The colour material overwrites what it tracks with every vertex.
    if (m_ColorMaterial == kColorMatDisabled || m_ColorMaterial == kColorMatAmbientAndDiffuse)
        m_MatAmbient = m_MatDiffuse = UnknownColorGLES();
    else if (m_ColorMaterial == kColorMatEmission)
        m_MatEmission = UnknownColorGLES();
}

void GfxDeviceGLES::SetColor(const float color[4])
{
    if (SameColor(m_Color, color))
        return;
    m_GL.glColor4f(color[0], color[1], color[2], color[3]);
    m_Color = Vector4f(color);
    // Immediate-mode draws read a colour array and not the current GL colour, so the recorder has
    // to be given the new value too.
    ImmediateColor(color[0], color[1], color[2], color[3]);
}

void GfxDeviceGLES::DisableLights(int firstLight)
{
    // With a limit of 8 and firstLight 2, lights 2 to 7 go off while 0 and 1 keep their state. A
    // negative firstLight starts at 0.
    int last = GetGraphicsCaps().maxVertexLights;
    if (last > 8)
        last = 8;
    static const float kBlack[4] = {0, 0, 0, 0};
    for (int light = firstLight < 0 ? 0 : firstLight; light < last; ++light)
    {
        // Only a light recorded as off is skipped; one whose state is unknown after a reset is
        // switched off again.
        if (m_Lights[light].enabled == 0)
            continue;
        m_GL.glLightfv(GL_LIGHT0 + GLenum(light), GL_DIFFUSE, kBlack);
        m_GL.glDisable(GL_LIGHT0 + GLenum(light));
        m_Lights[light].enabled = 0;
    }
}

void GfxDeviceGLES::SetLight(int index, const GfxLight& light)
{
    if (index < 0 || index >= 8)
        return;
    const GLenum name = GL_LIGHT0 + GLenum(index);
    LightCache& cache = m_Lights[index];
    if (cache.enabled != 1)
    {
        m_GL.glEnable(name);
        cache.enabled = 1;
    }
    // A directional light's xyz is where the light travels; the API wants
    // the direction towards the light.
    float position[4] = {light.position[0], light.position[1], light.position[2], light.position[3]};
    // A w of 0 marks a directional light: one travelling down, (0, -1, 0), is sent as (0, 1, 0).
    // Other positions go out unchanged.
    if (light.position[3] == 0.0f)
    {
        position[0] = -position[0];
        position[1] = -position[1];
        position[2] = -position[2];
    }
    // GL transforms the position and the spot direction by the model-view matrix current at this
    // call. They are therefore sent without a cache, since equal numbers under another matrix mean
    // another light, and the matrix for the light's space must be loaded beforehand.
    m_GL.glLightfv(name, GL_POSITION, position);
    if (light.spotAngle != -1.0f)
        m_GL.glLightfv(name, GL_SPOT_DIRECTION, light.spotDirection);
    static const float kBlack[4] = {0, 0, 0, 0};
    m_GL.glLightfv(name, GL_DIFFUSE, light.color);
    m_GL.glLightfv(name, GL_SPECULAR, light.color);
    // Ambient light is supplied once for the scene by SetAmbient, so single lights add none.
    m_GL.glLightfv(name, GL_AMBIENT, kBlack);
    // With the linear term at its default of 0, light is divided by 1 + quadAtten * d * d: a
    // factor of 0.25 at distance 2 gives 1 / 2.
    if (light.quadAtten != cache.quadAtten)
    {
        m_GL.glLightf(name, GL_CONSTANT_ATTENUATION, 1.0f);
        m_GL.glLightf(name, GL_QUADRATIC_ATTENUATION, light.quadAtten);
        cache.quadAtten = light.quadAtten;
    }
    // An angle of -1 means no cone, and a cutoff of 180 makes GL shine in all directions.
    // Otherwise GL wants half the cone: 60 degrees gives a cutoff of 30 and an exponent of 18 - 6
    // = 12. A narrower cone gets a higher exponent and so a steeper falloff.
    if (light.spotAngle != cache.spotAngle)
    {
        if (light.spotAngle == -1.0f)
            m_GL.glLightf(name, GL_SPOT_CUTOFF, 180.0f);
        else
        {
            m_GL.glLightf(name, GL_SPOT_CUTOFF, light.spotAngle * 0.5f);
            m_GL.glLightf(name, GL_SPOT_EXPONENT, 18.0f - light.spotAngle * 0.1f);
        }
        cache.spotAngle = light.spotAngle;
    }
}

void GfxDeviceGLES::SetAmbient(const float color[4])
{
    if (SameColor(m_AmbientLight, color))
        return;
    m_GL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, color);
    m_AmbientLight = Vector4f(color);
}

void GfxDeviceGLES::EnableFog(const GfxFogParams& fog)
{
    // Disabled fog is recorded as a mode of its own, so going from off to on shows up here as a
    // change of mode; that is why enabling GL_FOG belongs in this branch.
    if (fog.mode != m_FogParams.mode)
    {
        GLfixed mode = GL_LINEAR;
        if (fog.mode == kFogExp)
            mode = GL_EXP;
        else if (fog.mode == kFogExp2)
            mode = GL_EXP2;
        // Enumerants go through the fixed-point call as they are, without the 16.16 scaling that
        // numeric values need.
        m_GL.glFogx(GL_FOG_MODE, mode);
        m_GL.glEnable(GL_FOG);
        m_FogParams.mode = fog.mode;
    }
    if (fog.start != m_FogParams.start)
    {
        m_GL.glFogf(GL_FOG_START, fog.start);
        m_FogParams.start = fog.start;
    }
    if (fog.end != m_FogParams.end)
    {
        m_GL.glFogf(GL_FOG_END, fog.end);
        m_FogParams.end = fog.end;
    }
    if (fog.density != m_FogParams.density)
    {
        m_GL.glFogf(GL_FOG_DENSITY, fog.density);
        m_FogParams.density = fog.density;
    }
    // Compared byte by byte, so 0 and -0 count as different; the cost is one extra call.
    if (std::memcmp(fog.color, m_FogParams.color, sizeof(fog.color)) != 0)
    {
        m_GL.glFogfv(GL_FOG_COLOR, fog.color);
        std::memcpy(m_FogParams.color, fog.color, sizeof(fog.color));
    }
}

void GfxDeviceGLES::DisableFog()
{
    if (m_FogParams.mode == kFogDisabled)
        return;
    m_GL.glFogf(GL_FOG_DENSITY, 0.0f);
    m_GL.glDisable(GL_FOG);
    m_FogParams.mode = kFogDisabled;
    // Mirrors the density just sent. If the old value stayed in the record, enabling fog again
    // with that density would leave the API at 0.
    m_FogParams.density = 0.0f;
}

// --- Texture units ---

void GfxDeviceGLES::ActivateClientTextureUnit(int unit)
{
    // The client unit, which selects the coordinate array being set, is separate from the unit
    // chosen by glActiveTexture and therefore has its own record.
    if (unit == m_ClientActiveTextureUnit)
        return;
    m_GL.glClientActiveTexture(GL_TEXTURE0 + GLenum(unit));
    m_ClientActiveTextureUnit = unit;
}

// Holds one bit per unit in each mask, for example 4 for unit 2, set only while the unit is
// enabled and its mode reads that vertex attribute. It has to run after each change of either
// condition, or the masks go stale.
void GfxDeviceGLES::UpdateTexGenMasks(int unit)
{
    const uint32_t bit = 1u << unit;
    const TextureUnitStateGLES& state = m_Units[unit];
    const bool positions = state.enabled && state.usesPositions;
    const bool normals = state.enabled && state.usesNormals;
    m_PositionTexGenMask = positions ? (m_PositionTexGenMask | bit) : (m_PositionTexGenMask & ~bit);
    m_NormalTexGenMask = normals ? (m_NormalTexGenMask | bit) : (m_NormalTexGenMask & ~bit);
}

void GfxDeviceGLES::SetTexture(int unit, TextureID texture, TextureDimension)
{
    if (unit < 0 || unit >= GetTextureUnitCount())
        return;
    // Activated before the check for a redundant bind, so a caller such as SetTextureParams finds
    // the texture on the active unit even when nothing had to be bound.
    ActivateTextureUnit(unit);
    TextureUnitStateGLES& state = m_Units[unit];
    if (state.enabled && state.texture == texture)
    {
        m_Stats.AddRedundantTextureBind();
        return;
    }
    if (!state.enabled)
        m_GL.glEnable(GL_TEXTURE_2D);
    m_GL.glBindTexture(GL_TEXTURE_2D, texture);
    m_Stats.AddTextureBind();
    state.enabled = true;
    state.texture = texture;
    UpdateTexGenMasks(unit);
}

void GfxDeviceGLES::DisableUnit(int unit)
{
    TextureUnitStateGLES& state = m_Units[unit];
    if (!state.enabled)
        return;
    ActivateTextureUnit(unit);
    m_GL.glDisable(GL_TEXTURE_2D);
    // The texture stays bound and recorded. SetTexture also tests this flag, so setting the same
    // texture again switches the unit back on.
    state.enabled = false;
    UpdateTexGenMasks(unit);
}

void GfxDeviceGLES::SetTextureParams(TextureID texture, TextureDimension dim, TextureFilterMode filter,
                                     TextureWrapMode wrap, int anisoLevel, bool hasMipMap)
{
    // Sampling parameters belong to the texture bound to the active unit, so it is bound first.
    // This replaces whatever unit 0 held before.
    SetTexture(0, texture, dim);
    ApplyTextureSampling(GL_TEXTURE_2D, filter, wrap, anisoLevel, hasMipMap);
}

void GfxDeviceGLES::SetTextureBias(int unit, float bias)
{
    if (unit < 0 || unit >= GetTextureUnitCount() || m_Units[unit].bias == bias)
        return;
    // Without the capability the bias is only recorded and sampling does not change.
    if (GetGraphicsCaps().hasMipLevelBias)
    {
        ActivateTextureUnit(unit);
        m_GL.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
    }
    m_Units[unit].bias = bias;
}

// Only records the transform; no GL call is made here, so it may come before the world and view
// matrices of the draw are set.
void GfxDeviceGLES::SetTextureTransform(int unit, TextureDimension, TexGenMode texGen, bool identity,
                                        const float matrix[16])
{
    if (unit < 0 || unit >= GetTextureUnitCount())
        return;
    TextureUnitStateGLES& state = m_Units[unit];
    state.texGen = texGen;
    state.usesPositions = texGen == kTexGenObject || texGen == kTexGenEyeLinear;
    state.usesNormals = texGen == kTexGenSphereMap;
    // A null matrix counts as identity even when the flag says otherwise.
    state.matrix = identity || !matrix ? Matrix4x4f::identity : Matrix4x4f(matrix);
    state.identityMatrix = identity || !matrix;
    UpdateTexGenMasks(unit);
}

// Both modes feed the vertex position in as texture coordinate; they differ in the matrix that
// PrepareForDraw loads.
bool GfxDeviceGLES::UnitUsesPositionTexGen(int unit) const
{
    const TextureUnitStateGLES& state = GetTextureUnitState(unit);
    return state.enabled && (state.texGen == kTexGenObject || state.texGen == kTexGenEyeLinear);
}

bool GfxDeviceGLES::UnitUsesNormalTexGen(int unit) const
{
    const TextureUnitStateGLES& state = GetTextureUnitState(unit);
    return state.enabled && state.texGen == kTexGenSphereMap;
}

// --- Texture combiners ---

TextureCombiners* GfxDeviceGLES::CreateTextureCombiners(int count, const Prismal::TextureStage* texEnvs,
                                                        const Prismal::PropertySheet* properties, bool, bool)
{
    // A null result means that this device can not apply the stages. With two units, for example,
    // a pass of three stages is refused before any stage is looked at.
    if (count < 0 || count > GetTextureUnitCount())
        return nullptr;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const ShaderLibraryBridge& bridge = GetShaderLibraryBridge();
    for (int i = 0; i < count; ++i)
    {
        TextureStageInfo info;
        // A stage the bridge can not describe does not count against the set.
        if (!bridge.DescribeTextureStage(texEnvs, i, properties, info))
            continue;
        if (!IsCombinerWordSupportedGLES11(info.colorCombiner))
            return nullptr;
        if ((info.dimension == kTexDimCUBE && !caps.hasCubemaps) ||
            (info.dimension == kTexDim3D && !caps.has3DTextures))
            return nullptr;
    }
    // The public type serves only as a handle; SetTextureCombiners and DeleteTextureCombiners cast
    // it back to this struct. The caller holds it until DeleteTextureCombiners frees it.
    return reinterpret_cast<TextureCombiners*>(new TextureCombinersGLES{count, texEnvs});
}

void GfxDeviceGLES::DeleteTextureCombiners(TextureCombiners*& combiners)
{
    // The memory may be reused for a later set at the same address, which would then pass for the
    // one already applied.
    if (combiners == m_AppliedCombiners)
        ForgetAppliedCombiners();
    delete reinterpret_cast<TextureCombinersGLES*>(combiners);
    combiners = nullptr;
}

void GfxDeviceGLES::SetTextureCombiners(TextureCombiners* handle, const Prismal::PropertySheet* properties)
{
    // The shortcut needs the same set and the same sheet inside the vertex-lit loop. Elsewhere
    // equal pointers are not enough, because the values in the sheet may have changed since.
    if (!(IsInsideVertexLitLoop() && handle == m_AppliedCombiners && properties == m_AppliedProperties))
    {
        m_AppliedCombiners = handle;
        m_AppliedProperties = properties;
        const TextureCombinersGLES* combiners = reinterpret_cast<const TextureCombinersGLES*>(handle);
        // A null handle counts as zero stages, so the loop switches off every unit.
        const int count = combiners ? combiners->count : 0;
        const int units = GetTextureUnitCount();
        const ShaderLibraryBridge& bridge = GetShaderLibraryBridge();
        for (int unit = 0; unit < units; ++unit)
        {
            if (unit >= count)
            {
                DisableUnit(unit);
                continue;
            }
            TextureStageSetup setup;
            // The bridge binds the stage's texture through this device. On false the unit keeps
            // its earlier texture and combiner.
            if (!bridge.ApplyTextureStage(*this, combiners->stages, unit, properties, setup))
                continue;
            // The texture environment calls below act on the active unit, and the bridge's
            // callbacks need not have left this one active.
            ActivateTextureUnit(unit);
            if (setup.hasConstantColor)
                m_GL.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, setup.constantColor.GetPtr());
            ApplyCombinerWords(unit, setup.colorCombiner, setup.alphaCombiner);
        }
    }
    // Both paths, the shortcut too, end with unit 0 active.
    ActivateTextureUnit(0);
}

// The unit must already be active, as it only selects the record here. Each word is compared with
// the last one recorded for the unit, so colour and alpha can change independently.
void GfxDeviceGLES::ApplyCombinerWords(int unit, uint32_t colorWord, uint32_t alphaWord)
{
    TextureUnitStateGLES& state = m_Units[unit];
    if (colorWord != state.colorCombiner)
    {
        const CombinerSetupGLES setup = GetCombinerSetupGLES(colorWord, false);
        m_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        m_GL.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(setup.combine));
        // The source and operand enumerants are consecutive, so adding i reaches the next
        // argument. A two-argument word leaves the third pair as it was.
        for (int i = 0; i < setup.argumentCount; ++i)
        {
            m_GL.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB + GLenum(i), GLint(setup.source[i]));
            m_GL.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB + GLenum(i), GLint(setup.operand[i]));
        }
        m_GL.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, setup.scale);
        state.colorCombiner = colorWord;
    }
    // A dot3 colour word makes the alpha too. Only two-argument words are
    // operations: in the three-argument form those bits are argument C.
    if (CombinerWordComputesAlpha(colorWord))
    {
        state.alphaCombiner = alphaWord;
        return;
    }
    if (alphaWord == state.alphaCombiner)
        return;
    CombinerSetupGLES setup = GetCombinerSetupGLES(alphaWord, true);
    if (setup.combine == GL_DOT3_RGB || setup.combine == GL_DOT3_RGBA)
    {
        // The API has no dot3 for alpha (it would refuse the whole call and
        // leave the previous pass's combiner): pass the alpha through.
        setup.combine = GL_REPLACE;
        // Replace reads argument 0 alone, so one pair is enough.
        setup.argumentCount = 1;
        setup.source[0] = GL_PREVIOUS;
        setup.operand[0] = GL_SRC_ALPHA;
    }
    m_GL.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GLint(setup.combine));
    for (int i = 0; i < setup.argumentCount; ++i)
    {
        m_GL.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA + GLenum(i), GLint(setup.source[i]));
        m_GL.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA + GLenum(i), GLint(setup.operand[i]));
    }
    m_GL.glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, setup.scale);
    state.alphaCombiner = alphaWord;
}

// --- Programs ---

void GfxDeviceGLES::SetPrograms(const Prismal::SubProgram* vertexProgram, const Prismal::SubProgram* fragmentProgram,
                                const Prismal::PropertySheet*)
{
    // Two null programs are accepted silently, which lets fixed-function passes come through here.
    if (vertexProgram || fragmentProgram)
        ErrorString("Shaders are not supported by OpenGLES!");
}

// --- Drawing ---

void GfxDeviceGLES::PrepareForDraw(bool)
{
    // Brings the texture matrices up to date for the coming draw. It has to run after the world,
    // view and texture transforms are set, because two of the modes multiply the model-view matrix
    // in.
    const int units = GetTextureUnitCount();
    bool textureMode = false;
    for (int unit = 0; unit < units; ++unit)
    {
        TextureUnitStateGLES& state = m_Units[unit];
        if (!state.enabled || state.texGen == kTexGenUnknown)
            continue;
        // Only these two modes can be skipped: their matrix does not depend on the model-view, so
        // an identity loaded earlier is still right.
        if ((state.texGen == kTexGenNone || state.texGen == kTexGenObject) && state.identityMatrix &&
            state.identityLoaded)
            continue;
        ActivateTextureUnit(unit);
        // The matrix mode changes at the first unit that needs a load and goes back after the
        // loop, so a draw with nothing to load makes no call.
        if (!textureMode)
        {
            m_GL.glMatrixMode(GL_TEXTURE);
            textureMode = true;
        }
        switch (state.texGen)
        {
        case kTexGenNone:
        case kTexGenObject:
            if (state.identityMatrix)
                m_GL.glLoadIdentity();
            else
                m_GL.glLoadMatrixf(state.matrix.GetPtr());
            state.identityLoaded = state.identityMatrix;
            // Continues the loop over units, not just the switch, and so steps past the line below
            // that clears identityLoaded.
            continue;
        case kTexGenSphereMap:
        {
            // The normals arrive as coordinates: eye-space normals mapped
            // from [-1, 1] to [0, 1], the object's scale divided out.
            Matrix4x4f modelView = m_View * m_World;
            // Normals are directions, so the translation, held in elements 12 to 14, must not
            // shift them.
            modelView[12] = modelView[13] = modelView[14] = 0.0f;
            const float length =
                std::sqrt(modelView[0] * modelView[0] + modelView[1] * modelView[1] + modelView[2] * modelView[2]);
            // The first column's length is the object's scale, taken as uniform. For a scale of 2,
            // s is 0.25: a normal component of 1 becomes 1 * 2 * 0.25 + 0.5 = 1, and -1 becomes 0.
            const float s = 0.5f / length;
            Matrix4x4f scaleBias;
            scaleBias.SetScale(Vector3f(s, s, 0.0f));
            scaleBias.SetPosition(Vector3f(0.5f, 0.5f, 0.0f));
            // Read from right to left: into eye space, then into the 0 to 1 range, then through
            // the unit's own matrix.
            const Matrix4x4f texture = state.matrix * (scaleBias * modelView);
            m_GL.glLoadMatrixf(texture.GetPtr());
            break;
        }
        case kTexGenEyeLinear:
        {
            // Moves object-space positions into eye space before the unit's own matrix applies.
            const Matrix4x4f texture = state.matrix * (m_View * m_World);
            m_GL.glLoadMatrixf(texture.GetPtr());
            break;
        }
        default:
            m_GL.glLoadIdentity();
            ErrorString("TexGen cube modes are not supported by OpenGLES!");
            break;
        }
        state.identityLoaded = false;
    }
    if (textureMode)
        m_GL.glMatrixMode(GL_MODELVIEW);
}

void GfxDeviceGLES::EnableImmediateArrays()
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(m_Immediate.GetVertices());
    const GLsizei stride = ImmediateModeRecorder::kStride;

    // With no buffer bound, GL reads the pointers below as memory addresses; otherwise it would
    // take them as offsets into the buffer.
    m_GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_GL.glEnableClientState(GL_VERTEX_ARRAY);
    m_GL.glVertexPointer(3, GL_FLOAT, stride, base);
    m_GL.glEnableClientState(GL_NORMAL_ARRAY);
    m_GL.glNormalPointer(GL_FLOAT, stride, base + ImmediateModeRecorder::kNormalOffset);
    m_GL.glEnableClientState(GL_COLOR_ARRAY);
    m_GL.glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + ImmediateModeRecorder::kColorOffset);
    uint32_t mask = kClientArrayVertex | kClientArrayNormal | kClientArrayColor;
    const int units = GetTextureUnitCount();
    for (int unit = 0; unit < units && unit < kMaxImmediateTexCoords; ++unit)
    {
        ActivateClientTextureUnit(unit);
        m_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // A coordinate pair is two floats, 8 bytes, so the pair of unit 1 starts 8 bytes after
        // that of unit 0.
        m_GL.glTexCoordPointer(2, GL_FLOAT, stride, base + ImmediateModeRecorder::kTexCoordOffset + unit * 8);
        mask |= kClientArrayTexCoord0 << unit;
    }
    m_ClientArrayMask = mask;
}

void GfxDeviceGLES::DisableImmediateArrays()
{
    DisableClientArrays();
}

void GfxDeviceGLES::DisableClientArrays()
{
    // Unbound first, because enable flags belong to the bound vertex array object: the calls below
    // would otherwise change that object and not the default arrays.
    if (GetGraphicsCaps().gles.hasVertexArrayObject)
        m_GL.glBindVertexArrayOES(0);
    // Switches the arrays off without looking at m_ClientArrayMask, so the result holds even when
    // the recorded state is out of step, as during a reset.
    m_GL.glDisableClientState(GL_VERTEX_ARRAY);
    m_GL.glDisableClientState(GL_COLOR_ARRAY);
    m_GL.glDisableClientState(GL_NORMAL_ARRAY);
    const int units = GetTextureUnitCount();
    for (int unit = 0; unit < units; ++unit)
    {
        ActivateClientTextureUnit(unit);
        m_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    m_ClientArrayMask = 0;
}

// --- Textures ---

void GfxDeviceGLES::UploadTextureCube(TextureID, const uint8_t*, int, int, TextureFormat, int, uint32_t)
{
    ErrorString("Cube textures are not supported by OpenGLES!");
}

void GfxDeviceGLES::DeleteTexture(TextureID texture)
{
    m_GL.glDeleteTextures(1, &texture);
    const int units = GetTextureUnitCount();
    for (int unit = 0; unit < units; ++unit)
    {
        // GL may give the deleted name to a new texture. A record still holding it would make
        // SetTexture treat that texture as already bound.
        if (m_Units[unit].texture != texture)
            continue;
        m_Units[unit].Reset();
        // Reset cleared the enabled flag, so this takes the unit out of both masks.
        UpdateTexGenMasks(unit);
    }
}

// --- Vertex buffers ---

VBO* GfxDeviceGLES::CreateVBO()
{
    return new GLESVBO(*this);
}

DynamicVBO& GfxDeviceGLES::GetDynamicVBO()
{
    // Made on first use and again after ResetCachedState has dropped it, so callers must not keep
    // the reference across a reset.
    if (!m_DynamicVBO)
        m_DynamicVBO = std::make_unique<DynamicGLESVBO>(*this);
    return *m_DynamicVBO;
}

// --- Render surfaces ---

GLuint GfxDeviceGLES::GetFramebufferObject()
{
    // One framebuffer object is made on demand and kept for the device's life; without
    // render-to-texture support the name stays 0.
    if (!m_Framebuffer && GetGraphicsCaps().hasRenderToTexture)
        m_GL.glGenFramebuffersOES(1, &m_Framebuffer);
    return m_Framebuffer;
}

RenderSurfaceHandle GfxDeviceGLES::MakeColorSurface(TextureID texture, int width, int height,
                                                    RenderTextureFormat format, bool isPowerOfTwo, bool isCube,
                                                    bool useMipMap, int64_t& bytes)
{
    // Called for its effect: the framebuffer object exists before the surface code runs.
    GetFramebufferObject();
    return CreateColorSurfaceGLES(*this, texture, width, height, format, isPowerOfTwo, isCube, useMipMap, bytes);
}

RenderSurfaceHandle GfxDeviceGLES::MakeDepthSurface(TextureID texture, int width, int height,
                                                    DepthBufferFormat depthFormat, bool isPowerOfTwo, int64_t& bytes)
{
    GetFramebufferObject();
    return CreateDepthSurfaceGLES(*this, texture, width, height, depthFormat, isPowerOfTwo, bytes);
}

void GfxDeviceGLES::ReleaseSurface(RenderSurfaceHandle& surface)
{
    if (surface == m_RenderTargets.color || surface == m_RenderTargets.depth)
    {
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        // The device leaves the target before the surface is destroyed, so m_RenderTargets does
        // not keep a handle to a dead surface.
        SetRenderTargets(nullptr, nullptr, -1);
    }
    DestroySurfaceGLES(*this, surface);
}

void GfxDeviceGLES::SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face)
{
    if (color == m_RenderTargets.color && depth == m_RenderTargets.depth && face == m_RenderTargets.face)
        return;
    GetFramebufferObject();
    // Saved before the record is overwritten. Its mipmaps are made again only once the new targets
    // are bound, when drawing into it has ended.
    const RenderSurfaceHandle previous = m_RenderTargets.color;
    BindRenderTargetsGLES(*this, color, depth);
    m_Stats.AddRenderTargetSwitch();
    RegenerateMipMapsGLES(*this, previous);
    m_RenderTargets.color = color;
    m_RenderTargets.depth = depth;
    m_RenderTargets.face = face;
    // The colour write mask depends on whether the target has colour, so the same blend state has
    // to be applied again after a switch.
    m_Applied.ForgetBlend();
}

void GfxDeviceGLES::CopyFramebufferToSurface(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                             int width, int height)
{
    CopyFramebufferToSurfaceGLES(*this, color, depth, x, y, width, height);
}

RenderTextureFormat GfxDeviceGLES::GetDefaultRenderTextureFormat() const
{
    return GetDefaultRenderTextureFormatGLES(*this);
}
