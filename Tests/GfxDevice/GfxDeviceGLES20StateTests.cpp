// The OpenGL ES 2.0 device's cached state, driven through a GL table with
// nothing behind it: only the calls the device makes matter here.
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/Gles20TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using Calls = std::vector<std::string>;

namespace
{
// Each test drives a real device against a recording GL table and then checks which entry points
// were called, in which order. Because the device filters out calls that would repeat a cached
// value, an empty call list is as meaningful a result here as a full one.
class Gles20StateTest : public testing::Test
{
protected:
    Gles20StateTest() : gl(nothing)
    {
        // Capabilities are process-wide, so they are reset first and then filled with fixed limits
        // the tests count on: eight texture units, four vertex lights and packed stencil. This
        // happens before the device is constructed.
        ResetGraphicsCaps();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.maxTextureUnits = caps.maxTextureImageUnits = caps.maxTexCoords = 8;
        caps.maxVertexLights = 4;
        caps.hasStencil = true;
        caps.hasRenderToTexture = true;
        caps.gles20.hasGLSLPrograms = true;
        caps.gles20.maxVertexAttributes = 16;
        device = std::make_unique<GfxDeviceGLES20>(gl);
        // Drops whatever construction recorded, so the first Take() in a test holds only calls
        // that the test itself caused.
        gl.calls.clear();
    }
    ~Gles20StateTest() override
    {
        // The device goes first, while the GL table and the capabilities it was built with are
        // still in place. Resetting the capabilities afterwards keeps one test's changes from
        // reaching the next.
        device.reset();
        ResetGraphicsCaps();
    }

    // The calls made since the last look.
    Calls Take()
    {
        // Copies the names before emptying the log. Arguments are lost with the clear, so a test
        // that wants them has to use Last() or gl.calls before it calls Take().
        Calls names = gl.Names();
        gl.calls.clear();
        return names;
    }
    // Searches backwards, so with repeated calls the newest one wins. The result refers into
    // gl.calls and is good only until the log is cleared or grows.
    const RecordingGlesApi::Call& Last(const std::string& name)
    {
        for (auto it = gl.calls.rbegin(); it != gl.calls.rend(); ++it)
            if (it->name == name)
                return *it;
        // A call with room for any argument index the tests read.
        static RecordingGlesApi::Call none{"", std::vector<GlesCallArg>(10)};
        // ADD_FAILURE marks the test as failed but lets it run on, so the caller still indexes
        // into the returned call. The ten blank arguments keep that in bounds.
        ADD_FAILURE() << "no call to " << name;
        return none;
    }
    const Vector4f& Builtin(int slot) { return device->GetBuiltinParamValues().GetVectorParam(slot); }

    // Members are constructed in declaration order: the recorder is initialised from this table,
    // so the table has to come before it.
    GlesApiDirect nothing; // nothing loaded: every entry point does nothing
    RecordingGlesApi gl;
    std::unique_ptr<GfxDeviceGLES20> device;
};

// Compares component by component and names the one that is off. The tolerance absorbs rounding in
// values that went through matrix or trigonometric work.
void ExpectVector(const Vector4f& actual, const Vector4f& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}
} // namespace

TEST_F(Gles20StateTest, BlendStatesApplyOnlyWhatChanged)
{
    GfxBlendState opaque;
    GfxBlendState alpha;
    alpha.srcBlend = alpha.srcBlendAlpha = kBlendSrcAlpha;
    alpha.dstBlend = alpha.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    GfxBlendState noAlphaWrite = alpha;
    // 14 is 1110 in binary, so only the lowest bit of the mask is off. Everything else matches the
    // alpha state, which lets the later check isolate the colour mask.
    noAlphaWrite.renderTargetWriteMask = 14;
    const DeviceBlendState* opaqueState = device->CreateBlendState(opaque);
    const DeviceBlendState* alphaState = device->CreateBlendState(alpha);

    // (one, zero, one, zero) switches blending off and sets no factors.
    device->SetBlendState(opaqueState, 0.0f);
    EXPECT_EQ(Take(), (Calls{"glColorMask", "glDisable"}));
    device->SetBlendState(opaqueState, 0.0f);
    EXPECT_EQ(Take(), Calls{});

    device->SetBlendState(alphaState, 0.0f);
    // The write mask equals the opaque state's, so no glColorMask is made. The factors are sent
    // before blending is switched on.
    EXPECT_EQ(Take(), (Calls{"glBlendFuncSeparate", "glEnable"}));
    device->SetBlendState(alphaState, 0.5f); // only the reference changed
    EXPECT_EQ(Take(), Calls{});
    // Blending is already on with the same factors, so the differing mask is the only thing sent.
    device->SetBlendState(device->CreateBlendState(noAlphaWrite), 0.5f);
    EXPECT_EQ(Take(), Calls{"glColorMask"});
    device->SetBlendState(opaqueState, 0.5f);
    EXPECT_EQ(Take(), (Calls{"glColorMask", "glDisable"}));

    // A null state is remembered and changes nothing.
    device->SetBlendState(nullptr, 0.5f);
    EXPECT_EQ(Take(), Calls{});
    // The null state left the cached values alone. Going back to the opaque state therefore finds
    // the mask and the disabled blending as they were, and makes no call.
    device->SetBlendState(opaqueState, 0.5f);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(Gles20StateTest, BlendFactorsMapToTheirGLNames)
{
    // Four different factors are used so that a swap between source and destination, or between
    // colour and alpha, would show. GL takes them as source colour, destination colour, source
    // alpha, destination alpha.
    GfxBlendState state;
    state.srcBlend = kBlendDstColor;
    state.dstBlend = kBlendOneMinusSrcColor;
    state.srcBlendAlpha = kBlendSrcAlphaSaturate;
    state.dstBlendAlpha = kBlendOneMinusDstAlpha;
    device->SetBlendState(device->CreateBlendState(state), 0.0f);
    const RecordingGlesApi::Call& call = Last("glBlendFuncSeparate");
    ASSERT_EQ(call.args.size(), 4u);
    EXPECT_EQ(call.args[0].i, GL_DST_COLOR);
    EXPECT_EQ(call.args[1].i, GL_ONE_MINUS_SRC_COLOR);
    EXPECT_EQ(call.args[2].i, GL_SRC_ALPHA_SATURATE);
    EXPECT_EQ(call.args[3].i, GL_ONE_MINUS_DST_ALPHA);
}

TEST_F(Gles20StateTest, AlphaTestIsKeptForTheProgramsAndPowerVRDropsATinyGreaterTest)
{
    GfxBlendState greater;
    greater.alphaTest = kFuncGreater;
    const DeviceBlendState* state = device->CreateBlendState(greater);
    device->SetBlendState(state, 0.005f);
    EXPECT_EQ(device->GetAlphaTestFunction(), kFuncGreater);

    // From here on the same state object gives different results depending on the reference: at
    // 0.006 the greater test is dropped, at 0.5 it is kept.
    GetGraphicsCaps().gles20.isPowerVR = true;
    // The reference differs from the previous 0.005 as well, since setting the same object with
    // the same reference could be skipped as a repeat and never look at the changed capability.
    device->SetBlendState(state, 0.005f + 0.001f);
    EXPECT_EQ(device->GetAlphaTestFunction(), kFuncDisabled);
    device->SetBlendState(state, 0.5f);
    EXPECT_EQ(device->GetAlphaTestFunction(), kFuncGreater);
    EXPECT_EQ(device->GetAlphaTestReference(), 0.5f);
}

TEST_F(Gles20StateTest, DepthTestOffAndNeverAreDistinct)
{
    GfxDepthState off, never, less, lessNoWrite;
    off.depthFunc = kFuncDisabled;
    never.depthFunc = kFuncNever;
    less.depthFunc = kFuncLess;
    // Only the write flag is set here. The function stays at its default, which must equal
    // kFuncLess, because switching from the state before it later costs a single glDepthMask.
    lessNoWrite.depthWrite = 0;

    device->SetDepthState(device->CreateDepthState(off));
    // With the test off the comparison function is irrelevant, so no glDepthFunc is sent, though
    // the write mask still is.
    EXPECT_EQ(Take(), (Calls{"glDisable", "glDepthMask"}));
    // "Never" keeps the test on and rejects everything.
    device->SetDepthState(device->CreateDepthState(never));
    EXPECT_EQ(Last("glDepthFunc").args[0].i, GL_NEVER);
    EXPECT_EQ(Take(), (Calls{"glDepthFunc", "glEnable"}));
    // The test is on already: only the function changes.
    device->SetDepthState(device->CreateDepthState(less));
    EXPECT_EQ(Take(), Calls{"glDepthFunc"});
    device->SetDepthState(device->CreateDepthState(lessNoWrite));
    EXPECT_EQ(Take(), Calls{"glDepthMask"});
    // A second state created from the same description costs nothing, as there is no difference
    // left to send.
    device->SetDepthState(device->CreateDepthState(lessNoWrite));
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(Gles20StateTest, StencilStatesAreAppliedPerObjectAndReference)
{
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    stencil.stencilFuncFront = kFuncEqual;
    stencil.stencilPassOpFront = kStencilOpReplace;
    // Gives the back face a function unlike the front's, so the checks below can tell which face a
    // call was for.
    stencil.stencilFuncBack = kFuncDisabled;
    const DeviceStencilState* state = device->CreateStencilState(stencil);
    device->SetStencilState(state, 3);
    EXPECT_EQ(Take(), (Calls{"glEnable", "glStencilFuncSeparate", "glStencilOpSeparate", "glStencilFuncSeparate",
                             "glStencilOpSeparate", "glStencilMask"}));
    device->SetStencilState(state, 3);
    EXPECT_EQ(Take(), Calls{});
    // A new reference alone resends the whole sequence, unlike the blend state, where a changed
    // reference makes no GL call.
    device->SetStencilState(state, 4);
    // The separate calls appear twice under the same names, so they are read by position: 0 is
    // glEnable, 1 and 2 are the front function and operation, 3 and 4 the back ones. Argument 1 of
    // the function call is the comparison and 2 the reference; argument 3 of the operation call is
    // the depth-pass operation.
    EXPECT_EQ(gl.calls[1].args[1].i, GL_EQUAL);
    EXPECT_EQ(gl.calls[1].args[2].i, 4);
    EXPECT_EQ(gl.calls[2].args[3].i, GL_REPLACE);
    EXPECT_EQ(gl.calls[3].args[1].i, GL_NEVER); // disabled and never both map to GL_NEVER
    Take();

    // Without packed depth-stencil both faces take the front values, whatever
    // the two-sided flag says.
    GetGraphicsCaps().hasStencil = false;
    GetGraphicsCaps().hasTwoSidedStencil = true;
    // The reference moves from 4 to 5 so that the state is applied again under the changed
    // capability. The non-separate calls have no face argument, so every argument index is one
    // lower than above.
    device->SetStencilState(state, 5);
    EXPECT_EQ(Last("glStencilFunc").args[0].i, GL_EQUAL);
    EXPECT_EQ(Last("glStencilFunc").args[1].i, 5);
    EXPECT_EQ(Last("glStencilOp").args[2].i, GL_REPLACE);
    EXPECT_EQ(Take(), (Calls{"glEnable", "glStencilFunc", "glStencilOp", "glStencilMask"}));
    // A default description has stencil off, yet the function, operation and mask are still sent
    // after the glDisable.
    device->SetStencilState(device->CreateStencilState(GfxStencilState()), 0);
    EXPECT_EQ(Take(), (Calls{"glDisable", "glStencilFunc", "glStencilOp", "glStencilMask"}));
}

TEST_F(Gles20StateTest, RasterStatesReachTheValueCaches)
{
    GfxRasterState front, biased;
    front.cullMode = kCullFront;
    biased.cullMode = kCullFront;
    biased.depthBias = 2;
    biased.slopeScaledDepthBias = 1.5f;
    device->SetRasterState(device->CreateRasterState(front));
    // The first pair sets front-face culling. The second pair clears the polygon offset and
    // switches it off, since this state has no bias.
    EXPECT_EQ(Take(), (Calls{"glCullFace", "glEnable", "glPolygonOffset", "glDisable"}));
    device->SetRasterState(device->CreateRasterState(biased));
    // glPolygonOffset takes the slope factor first and the constant units second, the reverse of
    // the order in which the fields are filled above.
    EXPECT_EQ(Last("glPolygonOffset").args[0].f, 1.5);
    EXPECT_EQ(Last("glPolygonOffset").args[1].f, 2.0);
    // Both states cull front faces, so no culling call is repeated and only the offset part is
    // sent.
    EXPECT_EQ(Take(), (Calls{"glPolygonOffset", "glEnable"}));
    device->SetRasterState(device->CreateRasterState(biased));
    EXPECT_EQ(Take(), Calls{});
    device->SetRasterState(nullptr);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(Gles20StateTest, ResetCachedStateForgetsValuesButNotTheAppliedDepthObject)
{
    const DeviceBlendState* blend = device->CreateBlendState(GfxBlendState());
    const DeviceDepthState* depth = device->CreateDepthState(GfxDepthState());
    const DeviceStencilState* stencil = device->CreateStencilState(GfxStencilState());
    const DeviceRasterState* raster = device->CreateRasterState(GfxRasterState());
    // Everything below is set to something first, so that the checks after the reset show what was
    // forgotten and what was kept. Red, for one, must read back as white.
    device->SetBlendState(blend, 0.25f);
    device->SetDepthState(depth);
    device->SetStencilState(stencil, 1);
    device->SetRasterState(raster);
    device->SetTexture(0, 7, kTexDim2D);
    const float red[4] = {1, 0, 0, 1};
    device->SetColor(red);
    Take();

    device->ResetCachedState();
    // -1 lies outside the 0 to 1 range of alpha references, so no ordinary reference can be
    // mistaken for the cached one.
    EXPECT_EQ(device->GetAlphaTestReference(), -1.0f);
    Calls reset = Take();
    ASSERT_FALSE(reset.empty());
    // The reset makes a few real calls of its own: the winding first, then nothing but vertex
    // attribute arrays being switched off. Their number is left open here.
    EXPECT_EQ(reset[0], "glFrontFace");
    for (size_t i = 1; i < reset.size(); ++i)
        EXPECT_EQ(reset[i], "glDisableVertexAttribArray") << i;

    // The depth object is still remembered as applied, so setting it again does nothing. The
    // blend, stencil and raster objects below are all sent anew.
    device->SetDepthState(depth);
    EXPECT_EQ(Take(), Calls{});
    device->SetBlendState(blend, 0.25f);
    EXPECT_EQ(Take(), (Calls{"glColorMask", "glDisable"}));
    device->SetStencilState(stencil, 1);
    EXPECT_FALSE(Take().empty());
    device->SetRasterState(raster);
    EXPECT_FALSE(Take().empty());
    // Units forgot their textures: binding the same one again binds it.
    device->SetTexture(0, 7, kTexDim2D);
    // The active unit was forgotten too, which is why glActiveTexture comes back even though unit
    // 0 was the last one used.
    EXPECT_EQ(Take(), (Calls{"glActiveTexture", "glBindTexture"}));

    // The built-in values of the generated programs start over.
    ExpectVector(Builtin(kShaderVecFFMatDiffuse), Vector4f(1, 1, 1, 1));
    ExpectVector(Builtin(kShaderVecFFMatShininess), Vector4f(1, 1, 1, 1));
    ExpectVector(Builtin(kShaderVecFFColor), Vector4f(1, 1, 1, 1));
    ExpectVector(Builtin(kShaderVecFFFogParams), Vector4f(0, 0, 0, 0));
    ExpectVector(Builtin(kShaderVecFFAlphaTestRef), Vector4f(0, 0, 0, 0));
    ExpectVector(Builtin(kShaderVecFFTextureEnvColor0 + 7), Vector4f(0, 0, 0, 0));
    // Unknown is a different value from kFogDisabled, which is what DisableFog() leaves behind.
    EXPECT_EQ(device->GetFogParams().mode, kFogUnknown);
    EXPECT_TRUE(device->AreVertexColorsPresent());
    EXPECT_EQ(device->GetTextureUnitState(3).bias, 1000000.0f);
}

TEST_F(Gles20StateTest, ClearForcesWriteMasksAndForgetsStates)
{
    GfxBlendState noColor;
    // A mask of zero blocks all colour writes. glClear honours the write masks, so the clear has
    // to open the colour mask itself or the colour buffer would keep its contents.
    noColor.renderTargetWriteMask = 0;
    const DeviceBlendState* blend = device->CreateBlendState(noColor);
    const DeviceDepthState* depth = device->CreateDepthState(GfxDepthState());
    device->SetBlendState(blend, 0.0f);
    device->SetDepthState(depth);
    Take();

    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    device->Clear(kGfxClearColor | kGfxClearDepth | kGfxClearStencil, color, 1.0f, 3);
    // Each mask and clear value is set before the single glClear that uses them. The stencil value
    // 3 needs no mask call here.
    EXPECT_EQ(Take(),
              (Calls{"glColorMask", "glClearColor", "glDepthMask", "glClearDepthf", "glClearStencil", "glClear"}));
    // Both states were forgotten, so setting them again applies them.
    device->SetBlendState(blend, 0.0f);
    // The clear left the colour mask open while this state wants it shut, so the mask is sent.
    // Blending is still cached as off and is not.
    EXPECT_EQ(Take(), Calls{"glColorMask"});
    device->SetDepthState(depth);
    EXPECT_EQ(Take(), Calls{}); // the values are cached as the clear left them

    device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(Last("glClear").args[0].i, GL_COLOR_BUFFER_BIT);
    // A colour-only clear leaves the depth mask and the depth and stencil clear values untouched.
    EXPECT_EQ(Take(), (Calls{"glColorMask", "glClearColor", "glClear"}));
}

TEST_F(Gles20StateTest, TextureBindsSkipTheBoundTextureAndActivateUnitsOnce)
{
    device->SetTexture(0, 5, kTexDim2D);
    EXPECT_EQ(Take(), (Calls{"glActiveTexture", "glBindTexture"}));
    device->SetTexture(0, 5, kTexDim2D);
    EXPECT_EQ(Take(), Calls{});
    // The skipped bind is counted as redundant and not as a state change, so each counter stands
    // at one.
    EXPECT_EQ(device->GetFrameStats().GetRedundantStateChanges().textureBinds, 1);
    EXPECT_EQ(device->GetFrameStats().GetStateChanges().textureBinds, 1);

    device->SetTexture(1, 5, kTexDimCUBE);
    EXPECT_EQ(Last("glBindTexture").args[0].i, GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(Take(), (Calls{"glActiveTexture", "glBindTexture"}));
    // Unit 1 is still the active unit from the call before, so only the bind is needed.
    device->SetTexture(1, 6, kTexDimCUBE);
    EXPECT_EQ(Take(), Calls{"glBindTexture"});
    EXPECT_EQ(device->GetActiveTextureUnitCount(), 2);

    // The active count is the highest unit used plus one, so jumping from unit 1 to unit 5 raises
    // it from 2 to 6. Unit 5 gets a definite "no generation", while unit 3, merely passed over,
    // stays unknown.
    device->SetTexture(5, 9, kTexDim2D);
    EXPECT_EQ(device->GetActiveTextureUnitCount(), 6);
    EXPECT_EQ(device->GetTextureUnitState(5).texGen, kTexGenNone);
    EXPECT_EQ(device->GetTextureUnitState(3).texGen, kTexGenUnknown);
    // With eight units the valid indices are 0 to 7. Indices 8 and -1 are both ignored and leave
    // the active count alone.
    device->SetTexture(8, 9, kTexDim2D); // no such unit
    device->SetTexture(-1, 9, kTexDim2D);
    EXPECT_EQ(device->GetActiveTextureUnitCount(), 6);
    Take();

    // Deleting a texture unbinds it from every unit holding it.
    device->DeleteTexture(5);
    EXPECT_EQ(Take(), Calls{"glDeleteTextures"});
    EXPECT_EQ(device->GetTextureUnitState(0).texture, TextureUnitStateGLES20::kUnknownTexture);
    EXPECT_EQ(device->GetTextureUnitState(1).texture, 6u);
    device->SetTexture(0, 5, kTexDim2D);
    // Unit 5 was the last one activated, so unit 0 has to be selected again before the bind.
    EXPECT_EQ(Take(), (Calls{"glActiveTexture", "glBindTexture"}));
}

TEST_F(Gles20StateTest, TextureTransformsTrackTexGenMasks)
{
    device->SetTexture(0, 1, kTexDim2D);
    device->SetTexture(1, 2, kTexDim2D);
    device->SetTextureTransform(0, kTexDim2D, kTexGenEyeLinear, true, nullptr);
    device->SetTextureTransform(1, kTexDim2D, kTexGenCubeReflect, true, nullptr);
    // Each mask has one bit per unit: eye-linear on unit 0 gives 1 << 0 = 1 among the position
    // modes, cube reflection on unit 1 gives 1 << 1 = 2 among the normal modes.
    EXPECT_EQ(device->GetPositionTexGenMask(), 1u);
    EXPECT_EQ(device->GetNormalTexGenMask(), 2u);
    EXPECT_TRUE(device->UnitUsesPositionTexGen(0));
    EXPECT_FALSE(device->UnitUsesPositionTexGen(1));
    EXPECT_TRUE(device->UnitUsesNormalTexGen(1));
    EXPECT_FALSE(device->UnitUsesNormalTexGen(2)); // beyond the active units
    EXPECT_TRUE(device->AnyUnitUsesPositionTexGen());
    // Turning generation off clears only unit 0's bit in the position mask; unit 1's bit in the
    // normal mask stays.
    device->SetTextureTransform(0, kTexDim2D, kTexGenNone, true, nullptr);
    EXPECT_FALSE(device->AnyUnitUsesPositionTexGen());
    EXPECT_TRUE(device->AnyUnitUsesNormalTexGen());
}

TEST_F(Gles20StateTest, TextureParamsSetSamplingOnTheTexturesOwnTarget)
{
    struct ParamCase
    {
        TextureDimension dim;
        TextureFilterMode filter;
        TextureWrapMode wrap;
        bool mips;
        GLenum target, wrapMode, mag, min;
    };
    // Without mipmaps the minification filter equals the magnification filter. With them, nearest
    // and bilinear pick the nearest mip level and only trilinear blends between levels.
    const ParamCase cases[] = {
        {kTexDim2D, kTexFilterNearest, kTexWrapRepeat, false, GL_TEXTURE_2D, GL_REPEAT, GL_NEAREST, GL_NEAREST},
        {kTexDim2D, kTexFilterBilinear, kTexWrapClamp, false, GL_TEXTURE_2D, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR},
        {kTexDim2D, kTexFilterNearest, kTexWrapRepeat, true, GL_TEXTURE_2D, GL_REPEAT, GL_NEAREST,
         GL_NEAREST_MIPMAP_NEAREST},
        {kTexDimCUBE, kTexFilterBilinear, kTexWrapClamp, true, GL_TEXTURE_CUBE_MAP, GL_CLAMP_TO_EDGE, GL_LINEAR,
         GL_LINEAR_MIPMAP_NEAREST},
        {kTexDim2D, kTexFilterTrilinear, kTexWrapRepeat, true, GL_TEXTURE_2D, GL_REPEAT, GL_LINEAR,
         GL_LINEAR_MIPMAP_LINEAR},
    };
    GetGraphicsCaps().hasAnisoFilter = true;
    GetGraphicsCaps().maxAnisotropy = 4;
    for (const ParamCase& c : cases)
    {
        // Requests an anisotropy of 9 against a limit of 4, so the clamp is exercised in every
        // row.
        device->SetTextureParams(3, c.dim, c.filter, c.wrap, 9, c.mips);
        EXPECT_EQ(Last("glBindTexture").args[0].i, c.target);
        // Copied because Take() empties the log, while the pointer below still needs the calls.
        const std::vector<RecordingGlesApi::Call> calls = gl.calls;
        Take();
        ASSERT_GE(calls.size(), 5u);
        // The sampling calls are the last five, whatever binding came before them: anisotropy
        // first, then wrap S, wrap T, magnification and minification.
        const RecordingGlesApi::Call* params = &calls[calls.size() - 5];
        EXPECT_EQ(params[0].name, "glTexParameterf");
        EXPECT_EQ(params[0].args[1].i, GL_TEXTURE_MAX_ANISOTROPY_EXT);
        EXPECT_EQ(params[0].args[2].f, 4.0); // clamped to the capability
        const GLenum expected[4][2] = {{GL_TEXTURE_WRAP_S, c.wrapMode},
                                       {GL_TEXTURE_WRAP_T, c.wrapMode},
                                       {GL_TEXTURE_MAG_FILTER, c.mag},
                                       {GL_TEXTURE_MIN_FILTER, c.min}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(params[1 + i].args[0].i, c.target);
            EXPECT_EQ(params[1 + i].args[1].i, expected[i][0]);
            EXPECT_EQ(params[1 + i].args[2].i, expected[i][1]);
        }
        // All rows use texture 3. Without forgetting the binding, a row with the same target as
        // the one before would make no glBindTexture for Last() to find.
        device->ResetCachedState();
        Take();
    }
    GetGraphicsCaps().hasAnisoFilter = false;
    device->SetTextureParams(3, kTexDim2D, kTexFilterNearest, kTexWrapRepeat, 9, false);
    // Without the capability the glTexParameterf call disappears and the four integer parameters
    // remain.
    EXPECT_EQ(Take(), (Calls{"glActiveTexture", "glBindTexture", "glTexParameteri", "glTexParameteri",
                             "glTexParameteri", "glTexParameteri"}));
}

TEST_F(Gles20StateTest, ScissorAndWindingCallOnlyOnChange)
{
    device->SetScissorRect(1, 2, 3, 4);
    EXPECT_EQ(Take(), (Calls{"glEnable", "glScissor"}));
    device->SetScissorRect(5, 6, 7, 8);
    // The scissor test is already on, so only the rectangle is sent.
    EXPECT_EQ(Take(), Calls{"glScissor"});
    EXPECT_TRUE(device->IsScissorEnabled());
    int rect[4];
    device->GetScissorRect(rect);
    EXPECT_EQ(rect[2], 7);
    device->DisableScissor();
    device->DisableScissor();
    EXPECT_EQ(Take(), Calls{"glDisable"});

    // No call here means the cached winding already suits this setting. Flipping the backface flag
    // gives GL_CCW, and the projection flip on top of it cancels that and returns to GL_CW.
    device->SetNormalizationAndWinding(kNormalizationNormalize, false);
    EXPECT_EQ(Take(), Calls{});
    device->SetNormalizationAndWinding(kNormalizationNormalize, true);
    EXPECT_EQ(Last("glFrontFace").args[0].i, GL_CCW);
    device->SetProjectionFlipsWinding(true);
    EXPECT_EQ(Last("glFrontFace").args[0].i, GL_CW);
    EXPECT_EQ(Take(), (Calls{"glFrontFace", "glFrontFace"}));
}

TEST_F(Gles20StateTest, LightsAreGivenInViewSpace)
{
    // A view that turns +x into +y and moves the world by (0, 0, -10).
    Matrix4x4f view = Matrix4x4f::identity;
    // Elements are addressed as row, column. A point (x, y, z) becomes (-y, x, z - 10), so (1, 0,
    // 0) turns into (0, 1, -10) as a position and (0, 1, 0) as a direction.
    view.Get(0, 0) = 0;
    view.Get(1, 0) = 1;
    view.Get(0, 1) = -1;
    view.Get(1, 1) = 0;
    view.Get(2, 3) = -10;
    device->SetViewMatrix(view.GetPtr());

    GfxLight directional;
    directional.type = 1;
    directional.position[0] = 1;
    directional.position[3] = 0;
    directional.color[0] = 0.5f;
    device->SetLight(0, directional);
    // The direction (1, 0, 0) rotates to (0, 1, 0) and is stored negated. With w at 0 the
    // translation by -10 plays no part.
    ExpectVector(Builtin(kShaderVecLightPosition0), Vector4f(0, -1, 0, 0));
    ExpectVector(Builtin(kShaderVecLightColor0), Vector4f(0.5f, 0, 0, 0));
    ExpectVector(Builtin(kShaderVecLightSpotDirection0), Vector4f(0, 0, 1, 0));
    ExpectVector(Builtin(kShaderVecLightAtten0), Vector4f(-1, 1, 0, 0));

    GfxLight spot;
    spot.type = 0;
    spot.position[0] = 2;
    spot.spotDirection[0] = 1;
    spot.spotDirection[2] = 0;
    spot.spotAngle = 60.0f;
    spot.quadAtten = 0.25f;
    device->SetLight(3, spot);
    // A position is not negated and does take the translation: (2, 0, 0) becomes (0, 2, -10) with
    // w at 1. The spot direction is rotated and negated like a directional light's.
    ExpectVector(Builtin(kShaderVecLightPosition0 + 3), Vector4f(0, 2, -10, 1));
    ExpectVector(Builtin(kShaderVecLightSpotDirection0 + 3), Vector4f(0, -1, 0, 0));
    // 60 degrees is about 1.047 radians. The attenuation holds the cosine of half the angle, cos
    // 30° = 0.866, then 1 / (cos 15° - cos 30°) = 1 / 0.0999, about 10.01, and then the quadratic
    // term.
    const float r = 60.0f / 360.0f * 2.0f * 3.1415927f;
    ExpectVector(Builtin(kShaderVecLightAtten0 + 3),
                 Vector4f(std::cos(r / 2), 1.0f / (std::cos(r / 4) - std::cos(r / 2)), 0.25f, 0));

    // Index 4 and beyond change nothing.
    GfxLight other = directional;
    // A red value of 9 occurs in no valid light, so finding it in any of the four slots would mean
    // that an out-of-range index had been written somewhere.
    other.color[0] = 9;
    device->SetLight(4, other);
    device->SetLight(-1, other);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(Builtin(kShaderVecLightColor0 + i).x, 9.0f);

    // The argument is the number of lights to keep: light 0 survives, and slots from 1 on are
    // reset to black with a fixed position, so a shader that still reads them adds no light.
    device->DisableLights(1);
    EXPECT_EQ(device->GetEnabledLightCount(), 1);
    ExpectVector(Builtin(kShaderVecLightColor0 + 3), Vector4f(0, 0, 0, 0));
    ExpectVector(Builtin(kShaderVecLightPosition0 + 3), Vector4f(0, 0, 1, 0));
    ExpectVector(Builtin(kShaderVecLightColor0), Vector4f(0.5f, 0, 0, 0));
    device->DisableLights(7);
    EXPECT_EQ(device->GetEnabledLightCount(), 4); // the capability's light count
}

TEST_F(Gles20StateTest, FixedFunctionKeyFollowsTheState)
{
    GfxLight directional, point;
    directional.type = 1;
    point.type = 0;
    device->SetFixedFunctionLighting(true, false, kColorMatAmbientAndDiffuse);
    for (int i = 0; i < 3; ++i)
        device->SetLight(i, directional);
    device->DisableLights(3);
    FixedFunctionStateGLES20 key;
    device->BuildFixedFunctionState(key, kFogUnknown);
    EXPECT_EQ(key.lightingEnabled, 1);
    EXPECT_EQ(key.lightCount, 3);
    EXPECT_EQ(key.onlyDirectionalLights, 1);
    EXPECT_EQ(key.specularEnabled, 0);
    EXPECT_EQ(key.colorMaterialAmbientDiffuse, 1);
    // Unknown fog gives the same key value as no fog, so no fog variant is selected.
    EXPECT_EQ(key.fogMode, 0);

    device->SetLight(2, point);
    FixedFunctionStateGLES20 mixed;
    device->BuildFixedFunctionState(mixed, kFogExp2);
    // Three lights are in use, but once one of them is not directional the key holds 4 instead of
    // the exact count.
    EXPECT_EQ(mixed.lightCount, 4);
    EXPECT_EQ(mixed.onlyDirectionalLights, 0);
    EXPECT_EQ(mixed.fogMode, 3);

    {
        LogCapture log;
        // 3 is cast to the enum to get a mode the key cannot express. It is logged once and leaves
        // both colour material flags at zero.
        device->SetFixedFunctionLighting(true, true, ColorMaterialMode(3));
        FixedFunctionStateGLES20 unsupported;
        device->BuildFixedFunctionState(unsupported, 0);
        EXPECT_EQ(log.Count("Unsupported color material mode"), 1);
        EXPECT_EQ(unsupported.colorMaterialEmission + unsupported.colorMaterialAmbientDiffuse, 0);
    }

    // Lighting off keeps the key's defaults for the lighting fields.
    device->SetFixedFunctionLighting(false, true, kColorMatEmission);
    device->SetVertexColorsPresent(false);
    device->SetTexture(2, 4, kTexDimCUBE);
    FixedFunctionStateGLES20 unlit;
    device->BuildFixedFunctionState(unlit, 0);
    EXPECT_EQ(unlit.lightingEnabled, 0);
    EXPECT_EQ(unlit.lightCount, 0);
    // Specular reads 1 even with lighting off, while the emission flag stays 0 in spite of the
    // mode asked for above.
    EXPECT_EQ(unlit.specularEnabled, 1);
    EXPECT_EQ(unlit.colorMaterialEmission, 0);
    EXPECT_EQ(unlit.useUniformInsteadOfVertexColor, 1);
    // Binding unit 2 alone brings units 0 and 1 into range as well, hence a count of 3.
    EXPECT_EQ(unlit.texUnitCount, 3);
    EXPECT_EQ(unlit.texUnitCube[2], 1);
    // Units brought into range without a texture generate nothing.
    EXPECT_EQ(unlit.texUnitGen[0], kTexGenNone);

    // Alpha tests: "always" and "disabled" need none, "never" discards all.
    struct AlphaCase
    {
        CompareFunction function;
        int keyValue;
    };
    for (AlphaCase c :
         {AlphaCase{kFuncDisabled, 0}, AlphaCase{kFuncAlways, 0}, AlphaCase{kFuncNever, 1}, AlphaCase{kFuncLEqual, 4}})
    {
        GfxBlendState blend;
        blend.alphaTest = c.function;
        device->SetBlendState(device->CreateBlendState(blend), 0.5f);
        // A new key for each case, so that a value left from the case before cannot satisfy the
        // check.
        FixedFunctionStateGLES20 alpha;
        device->BuildFixedFunctionState(alpha, 0);
        EXPECT_EQ(alpha.alphaTest, c.keyValue) << c.function;
    }
}

TEST_F(Gles20StateTest, KeyOrdersSeeOnlyTheirOwnFields)
{
    FixedFunctionStateGLES20 a, b;
    a.texUnitCount = b.texUnitCount = 1;
    b.texUnitColorCombiner[0] = 5;
    FixedFunctionVertexShaderOrder vertexOrder;
    FixedFunctionFragmentShaderOrder fragmentOrder;
    FixedFunctionProgramOrder programOrder;
    // These are less-than orders for use as map keys: two keys count as equal when neither sorts
    // before the other. A colour combiner concerns only the fragment shader, so both keys may
    // share one vertex shader but need separate programs.
    EXPECT_FALSE(vertexOrder(a, b) || vertexOrder(b, a));
    EXPECT_TRUE(fragmentOrder(a, b) || fragmentOrder(b, a));
    EXPECT_TRUE(programOrder(a, b) || programOrder(b, a));

    FixedFunctionStateGLES20 lit = a;
    lit.lightingEnabled = 1;
    // Lighting is the opposite case: it changes the vertex shader and leaves the fragment shader
    // shared.
    EXPECT_TRUE(vertexOrder(a, lit) || vertexOrder(lit, a));
    EXPECT_FALSE(fragmentOrder(a, lit) || fragmentOrder(lit, a));

    // Fields of units beyond the count do not matter.
    FixedFunctionStateGLES20 c = a;
    // Only unit 0 is in use, so leftovers in units 2 and 3 must not split one program into two.
    c.texUnitGen[3] = 4;
    c.texUnitColorCombiner[2] = 1;
    EXPECT_FALSE(programOrder(a, c) || programOrder(c, a));
}

TEST_F(Gles20StateTest, MaterialFogAndCombinerLimits)
{
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float diffuse[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    device->SetFixedFunctionLighting(true, false, kColorMatDisabled);
    device->SetMaterial(ambient, diffuse, ambient, ambient, 2.0f);
    // Material values are read back after PrepareForDraw(), the step that brings the built-in
    // parameters up to date before drawing.
    device->PrepareForDraw(false);
    // Ambient and emission alpha are replaced by 1, while diffuse keeps its own 0.8. The shininess
    // of 2 ends up as 128, the largest exponent fixed-function GL allows, repeated in all four
    // components.
    ExpectVector(Builtin(kShaderVecFFMatAmbient), Vector4f(0.1f, 0.2f, 0.3f, 1.0f));
    ExpectVector(Builtin(kShaderVecFFMatDiffuse), Vector4f(0.5f, 0.6f, 0.7f, 0.8f));
    ExpectVector(Builtin(kShaderVecFFMatEmission), Vector4f(0.1f, 0.2f, 0.3f, 1.0f));
    ExpectVector(Builtin(kShaderVecFFMatShininess), Vector4f(128, 128, 128, 128));

    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.start = fog.end = 5.0f;
    fog.density = 1.0f;
    // With a density of 1 the first two values are 1 / sqrt(ln 2) = 1.2011 and 1 / ln 2 = 1.4427.
    // Equal start and end would divide by zero, so the linear terms are 0 instead.
    ExpectVector(GfxDeviceGLES20::ComputeFogParams(fog), Vector4f(1.2011224f, 1.442695f, 0, 0));
    fog.start = 10.0f;
    fog.end = 30.0f;
    // The linear terms are -1 / (30 - 10) = -0.05 and 30 / 20 = 1.5. Distance * -0.05 + 1.5 gives
    // 1 at the start of 10 and 0 at the end of 30.
    ExpectVector(GfxDeviceGLES20::ComputeFogParams(fog), Vector4f(1.2011224f, 1.442695f, -0.05f, 1.5f));
    fog.mode = kFogExp;
    ExpectVector(GfxDeviceGLES20::ComputeFogParams(fog), Vector4f(1.2011224f, 1.442695f, 0, 0));
    device->EnableFog(fog);
    device->PrepareForDraw(false);
    ExpectVector(Builtin(kShaderVecFFFogParams), Vector4f(1.2011224f, 1.442695f, 0, 0));
    device->DisableFog();
    EXPECT_EQ(device->GetFogParams().mode, kFogDisabled);
    EXPECT_EQ(device->GetFogParams().density, 0.0f);

    // Each stage reads its texture coordinates from attribute 3 + stage.
    GetGraphicsCaps().gles20.maxVertexAttributes = 8;
    EXPECT_EQ(device->CreateTextureCombiners(5, nullptr, nullptr, false, false), nullptr);
    TextureCombiners* combiners = device->CreateTextureCombiners(4, nullptr, nullptr, false, false);
    EXPECT_NE(combiners, nullptr);
    device->DeleteTextureCombiners(combiners);
    // Deletion takes the pointer by reference and clears it, so the caller is not left with a
    // dangling one.
    EXPECT_EQ(combiners, nullptr);
}

TEST_F(Gles20StateTest, TextureCombinersSetUnitsAndSwitchToFixedFunction)
{
    TestShaderLibrary library;
    // Declared after the library it points to, so it is destroyed before it.
    ScopedShaderLibraryBridge scoped(&library);
    TestTextureStage stages[2];
    stages[0].texture = 11;
    stages[0].colorCombiner = 0x1234;
    stages[0].constantColor = Vector4f(0.5f, 0, 0, 1);
    stages[1].texture = 12;
    stages[1].dimension = kTexDimCUBE;
    stages[1].alphaCombiner = 0x99;

    // Unit 4 gets a normal-based generation mode first. This raises the active count to 5 and sets
    // a bit in the normal mask, which the two-stage combiners then have to drop.
    device->SetTexture(4, 40, kTexDim2D);
    device->SetTextureTransform(4, kTexDim2D, kTexGenSphereMap, true, nullptr);
    TextureCombiners* combiners = device->CreateTextureCombiners(2, AsTextureStages(stages), nullptr, false, false);
    Take();
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_EQ(device->GetActiveTextureUnitCount(), 2);
    EXPECT_EQ(device->GetTextureUnitState(0).texture, 11u);
    EXPECT_EQ(device->GetTextureUnitState(0).colorCombiner, 0x1234u);
    EXPECT_EQ(device->GetTextureUnitState(1).alphaCombiner, 0x99u);
    EXPECT_EQ(device->GetTextureUnitState(1).dimension, kTexDimCUBE);
    EXPECT_EQ(device->GetNormalTexGenMask(), 0u); // unit 4 is beyond the stages
    // Unit 0 is the active unit again at the end.
    EXPECT_EQ(Last("glActiveTexture").args[0].i, GL_TEXTURE0);

    // The stage's constant colour becomes visible in the built-in values once the draw is
    // prepared.
    device->PrepareForDraw(false);
    ExpectVector(Builtin(kShaderVecFFTextureEnvColor0), Vector4f(0.5f, 0, 0, 1));
    device->DeleteTextureCombiners(combiners);
}

TEST_F(Gles20StateTest, RefusedRequestsAreLogged)
{
    LogCapture log;
    // The request is refused with a log message. The null data pointer is no obstacle, and the
    // message appears exactly once.
    device->UploadTexture3D(1, nullptr, 4, 4, 4, 4, 1, 0);
    EXPECT_EQ(log.Count("3D textures are not supported by OpenGLES!"), 1);
    // Eight is the first index past the valid range of 0 to 7.
    device->ImmediateTexCoord(8, 0, 0);
    EXPECT_EQ(log.Count("Invalid unit for texcoord"), 1);
}
