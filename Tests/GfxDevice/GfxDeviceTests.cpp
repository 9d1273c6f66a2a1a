/*
 * Exercises the graphics device layer: state interning, the applied-state cache, transforms,
 * immediate mode, statistics, resource reload and the global device. Many tests act on a
 * TestGfxDevice, which logs API calls as strings and finished batches as draws. Such a test
 * empties the log with TakeCalls, acts, and compares what was logged since, so an empty log is a
 * result too: it shows that the cache held a call back. A few tests change process-wide state,
 * such as graphics caps, reload hooks, the clock source or the device factory, and undo that at
 * their end because later tests share it.
 */
#include "Tests/GfxDevice/TestGfxDevice.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using Calls = std::vector<std::string>;

// Every field of every descriptor kind takes part in interning: changing any
// one of them gives a new state object, while an equal descriptor gives the
// same one.
TEST(GfxStateInterning, EqualDescriptorsShareOneObjectAndAnyFieldMakesAnother)
{
    TestGfxDevice device;

    const DeviceBlendState* blend = device.CreateBlendState(GfxBlendState());
    EXPECT_EQ(blend, device.CreateBlendState(GfxBlendState()));
    EXPECT_TRUE(blend->sourceState == GfxBlendState());
    std::vector<std::function<void(GfxBlendState&)>> blendChanges = {
        [](GfxBlendState& s) { s.srcBlend = kBlendSrcAlpha; },
        [](GfxBlendState& s) { s.dstBlend = kBlendOneMinusSrcAlpha; },
        [](GfxBlendState& s) { s.srcBlendAlpha = kBlendZero; },
        [](GfxBlendState& s) { s.dstBlendAlpha = kBlendOne; },
        [](GfxBlendState& s) { s.renderTargetWriteMask = 7; },
        [](GfxBlendState& s) { s.alphaTest = kFuncGreater; },
        [](GfxBlendState& s) { s.alphaToMask = 1; },
    };
    // The comparison is made against the default object alone. That the changed descriptors also
    // differ from one another follows from the total at the end of the test, which would fall
    // below 27 if two of them shared an object.
    for (size_t i = 0; i < blendChanges.size(); ++i)
    {
        // A fresh default descriptor on each pass keeps the difference to exactly one field, so a
        // failure names the field that interning ignored.
        GfxBlendState changed;
        blendChanges[i](changed);
        const DeviceBlendState* other = device.CreateBlendState(changed);
        EXPECT_NE(blend, other) << "blend field " << i;
        EXPECT_EQ(other, device.CreateBlendState(changed)) << "blend field " << i;
    }

    const DeviceDepthState* depth = device.CreateDepthState(GfxDepthState());
    EXPECT_EQ(depth, device.CreateDepthState(GfxDepthState()));
    GfxDepthState noWrite;
    noWrite.depthWrite = 0;
    GfxDepthState lequal;
    lequal.depthFunc = kFuncLEqual;
    EXPECT_NE(depth, device.CreateDepthState(noWrite));
    EXPECT_NE(depth, device.CreateDepthState(lequal));

    const DeviceStencilState* stencil = device.CreateStencilState(GfxStencilState());
    EXPECT_EQ(stencil, device.CreateStencilState(GfxStencilState()));
    // The bound must match the number of cases below. An index without a case would leave the
    // descriptor at its defaults, and EXPECT_NE would then fail. Each case must also pick a value
    // other than the default, for example 254 against a default read mask of 255.
    for (int field = 0; field < 11; ++field)
    {
        GfxStencilState changed;
        switch (field)
        {
        case 0: changed.stencilEnable = 1; break;
        case 1: changed.readMask = 254; break;
        case 2: changed.writeMask = 1; break;
        case 3: changed.stencilFuncFront = kFuncEqual; break;
        case 4: changed.stencilFailOpFront = kStencilOpZero; break;
        case 5: changed.stencilZFailOpFront = kStencilOpReplace; break;
        case 6: changed.stencilPassOpFront = kStencilOpIncrWrap; break;
        case 7: changed.stencilFuncBack = kFuncNever; break;
        case 8: changed.stencilFailOpBack = kStencilOpInvert; break;
        case 9: changed.stencilZFailOpBack = kStencilOpDecrSat; break;
        case 10: changed.stencilPassOpBack = kStencilOpDecrWrap; break;
        }
        EXPECT_NE(stencil, device.CreateStencilState(changed)) << "stencil field " << field;
    }

    const DeviceRasterState* raster = device.CreateRasterState(GfxRasterState());
    EXPECT_EQ(raster, device.CreateRasterState(GfxRasterState()));
    GfxRasterState cullOff, biased, sloped;
    cullOff.cullMode = kCullOff;
    biased.depthBias = 1;
    sloped.slopeScaledDepthBias = -1.0f;
    EXPECT_NE(raster, device.CreateRasterState(cullOff));
    EXPECT_NE(raster, device.CreateRasterState(biased));
    EXPECT_NE(raster, device.CreateRasterState(sloped));

    // 1 + 7 blend, 1 + 2 depth, 1 + 11 stencil, 1 + 3 raster.
    EXPECT_EQ(device.InternedStateCount(), 27u);
}

// Pins the values a descriptor has before a caller touches it. Other tests here lean on them: the
// default write mask of 15 is what appears as glColorMask(15), and the default depthWrite of 1 as
// glDepthMask(1).
TEST(GfxStateInterning, DefaultsAreTheDocumentedOnes)
{
    GfxBlendState blend;
    EXPECT_EQ(blend.srcBlend, kBlendOne);
    EXPECT_EQ(blend.dstBlend, kBlendZero);
    EXPECT_EQ(blend.srcBlendAlpha, kBlendOne);
    EXPECT_EQ(blend.dstBlendAlpha, kBlendZero);
    EXPECT_EQ(blend.renderTargetWriteMask, 15u);
    EXPECT_EQ(blend.alphaTest, kFuncDisabled);
    EXPECT_EQ(blend.alphaToMask, 0);
    GfxDepthState depth;
    EXPECT_EQ(depth.depthWrite, 1);
    EXPECT_EQ(depth.depthFunc, kFuncLess);
    GfxStencilState stencil;
    EXPECT_EQ(stencil.stencilEnable, 0);
    EXPECT_EQ(stencil.readMask, 255);
    EXPECT_EQ(stencil.writeMask, 255);
    EXPECT_EQ(stencil.stencilFuncFront, kFuncAlways);
    EXPECT_EQ(stencil.stencilFuncBack, kFuncAlways);
    EXPECT_EQ(stencil.stencilPassOpBack, kStencilOpKeep);
    GfxRasterState raster;
    EXPECT_EQ(raster.depthBias, 0);
    EXPECT_EQ(raster.slopeScaledDepthBias, 0.0f);
}

// Fixture with one state object of each kind, created but not yet set, so each test starts from a
// device to which it has applied nothing. The device is a member and is constructed before the
// constructor body runs, which is why the body can already create states on it. The pointers come
// from the device's interning and the tests never delete them.
class GfxAppliedStateTest : public testing::Test
{
protected:
    GfxAppliedStateTest()
    {
        GfxBlendState alphaBlend;
        alphaBlend.srcBlend = kBlendSrcAlpha;
        alphaBlend.dstBlend = kBlendOneMinusSrcAlpha;
        blend = device.CreateBlendState(alphaBlend);
        depth = device.CreateDepthState(GfxDepthState());
        stencil = device.CreateStencilState(GfxStencilState());
        raster = device.CreateRasterState(GfxRasterState());
    }
    // The order of these four calls fixes the order of the expected call lists in the tests. The
    // alpha reference 0.5 and stencil reference 3 are part of what the cache compares, so a test
    // that wants a repeat to be silent has to pass the same values.
    void SetAll()
    {
        device.SetBlendState(blend, 0.5f);
        device.SetDepthState(depth);
        device.SetStencilState(stencil, 3);
        device.SetRasterState(raster);
    }

    TestGfxDevice device;
    const DeviceBlendState* blend;
    const DeviceDepthState* depth;
    const DeviceStencilState* stencil;
    const DeviceRasterState* raster;
};

TEST_F(GfxAppliedStateTest, SettingTheSameStatesAgainMakesNoCall)
{
    SetAll();
    // TakeCalls also empties the log, so the next check sees just the calls of the second SetAll.
    EXPECT_EQ(device.TakeCalls(),
              (Calls{"glColorMask(15)", "blend", "glDepthFunc(2)", "glDepthMask(1)", "stencil(3)", "glCullFace(2)"}));
    SetAll();
    EXPECT_TRUE(device.TakeCalls().empty());

    // A different reference value applies the same object again.
    device.SetBlendState(blend, 0.25f);
    device.SetStencilState(stencil, 4);
    // The colour mask is missing here because it is tracked apart from the blend object: it is
    // still 15, so applying the object again does not send it.
    EXPECT_EQ(device.TakeCalls(), (Calls{"blend", "stencil(4)"}));
}

TEST_F(GfxAppliedStateTest, ResetCachedStateReappliesBlendStencilAndRasterButNotDepth)
{
    SetAll();
    device.ResetCachedState();
    // Throws away the calls of the first SetAll and whatever the reset itself logged, leaving the
    // log to show what the second SetAll sends.
    device.TakeCalls();

    SetAll();
    // The colour mask is sent again although its value did not change, so the reset forgets the
    // mask along with the blend state. No depth call appears, which means that code changing depth
    // settings behind the device's back cannot count on this reset to restore them.
    EXPECT_EQ(device.TakeCalls(), (Calls{"glColorMask(15)", "blend", "stencil(3)", "glCullFace(2)"}));
}

TEST_F(GfxAppliedStateTest, NullStatesAreRememberedAndApplyNothing)
{
    SetAll();
    device.TakeCalls();
    device.SetBlendState(nullptr, 0.5f);
    device.SetDepthState(nullptr);
    device.SetStencilState(nullptr, 3);
    device.SetRasterState(nullptr);
    EXPECT_TRUE(device.TakeCalls().empty());
    // Coming back from null applies the object again.
    device.SetBlendState(blend, 0.5f);
    device.SetDepthState(depth);
    // Setting the depth object after null logs nothing, since its function and write flag equal
    // the values already in force. The blend object is sent, but its mask of 15 is not, for the
    // same reason.
    EXPECT_EQ(device.TakeCalls(), (Calls{"blend"}));
}

// In OpenGL, glClear obeys the colour and depth write masks, so a clear under a mask of 0 or with
// depth writes off would leave the buffer untouched. The device therefore opens the masks first,
// and must then forget the states whose settings it has overridden, or setting them again would be
// skipped as redundant.
TEST_F(GfxAppliedStateTest, ClearForcesFullColorMaskAndDepthWrites)
{
    GfxBlendState maskedDesc;
    maskedDesc.renderTargetWriteMask = 0;
    const DeviceBlendState* masked = device.CreateBlendState(maskedDesc);
    GfxDepthState readOnlyDesc;
    readOnlyDesc.depthWrite = 0;
    const DeviceDepthState* readOnly = device.CreateDepthState(readOnlyDesc);
    device.SetBlendState(masked, 0.0f);
    device.SetDepthState(readOnly);
    device.TakeCalls();

    const float color[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    // The number in glClear is the flag set: colour is 1 and depth is 2, so both together give 3.
    EXPECT_EQ(device.TakeCalls(), (Calls{"glColorMask(15)", "glDepthMask(1)", "glClear(3)"}));

    // Both states were forgotten: the same objects are applied again.
    device.SetBlendState(masked, 0.0f);
    device.SetDepthState(readOnly);
    // The depth function is not sent, because the clear changed the write flag and left the
    // function alone.
    EXPECT_EQ(device.TakeCalls(), (Calls{"glColorMask(0)", "blend", "glDepthMask(0)"}));

    // With the mask already full, clearing colour keeps the blend state;
    // clearing depth always forgets the depth state.
    device.SetBlendState(blend, 0.0f);
    device.TakeCalls();
    device.Clear(kGfxClearColor, color, 1.0f, 0);
    device.SetBlendState(blend, 0.0f);
    EXPECT_EQ(device.TakeCalls(), (Calls{"glClear(1)"}));
    device.Clear(kGfxClearDepth, color, 1.0f, 0);
    device.SetDepthState(readOnly);
    // Depth writes were off from the read-only state set earlier, so the clear turns them on, and
    // setting the same read-only object afterwards turns them off again.
    EXPECT_EQ(device.TakeCalls(), (Calls{"glDepthMask(1)", "glClear(2)", "glDepthMask(0)"}));
}

// Calls PrepareClear directly, with false saying that the target has no colour buffer. The colour
// flag is dropped from the request, so the colour mask passed in stays 0, while the depth write
// value is updated in place from 0 to 1. The returned actions tell the caller which API calls to
// make.
TEST(GfxClear, TargetWithoutColourClearsOnlyDepth)
{
    GfxAppliedStates applied;
    int mask = 0, depthWrite = 0;
    GfxClearActions actions = PrepareClear(kGfxClearColor | kGfxClearDepth, false, mask, depthWrite, applied);
    EXPECT_EQ(actions.clearFlags, uint32_t(kGfxClearDepth));
    EXPECT_FALSE(actions.setFullColorMask);
    EXPECT_EQ(mask, 0);
    EXPECT_TRUE(actions.setDepthWriteOn);
    EXPECT_EQ(depthWrite, 1);
}

// Covers all four flag combinations, first with the free function and then through the device's
// setters. Two flips cancel out, so (true, true) gives the same winding as (false, false).
TEST(GfxWindingRule, FrontFaceIsClockwiseExactlyWhenBothFlagsAgree)
{
    struct Case
    {
        bool backface, projectionFlips, clockwise;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsFrontFaceClockwise(c.backface, c.projectionFlips), c.clockwise);

        // A new device for each case keeps flags set by the previous case from leaking into this
        // one.
        TestGfxDevice device;
        device.SetNormalizationAndWinding(kNormalizationNormalize, c.backface);
        device.SetProjectionFlipsWinding(c.projectionFlips);
        EXPECT_EQ(device.IsFrontFaceClockwise(), c.clockwise) << c.backface << c.projectionFlips;
    }
}

// Both flags start as false, so setting them to false logs nothing. Turning on the backface flag
// makes the two differ and gives CCW; turning on the projection flag makes them agree again and
// gives CW.
TEST(GfxWindingRule, OnlyAChangedFlagSetsTheFrontFace)
{
    TestGfxDevice device;
    device.SetProjectionFlipsWinding(false);
    device.SetNormalizationAndWinding(kNormalizationDisabled, false);
    EXPECT_TRUE(device.TakeCalls().empty());
    device.SetNormalizationAndWinding(kNormalizationDisabled, true);
    device.SetProjectionFlipsWinding(true);
    EXPECT_EQ(device.TakeCalls(), (Calls{"glFrontFace(CCW)", "glFrontFace(CW)"}));
}

// Callers must set the view before the world, because SetViewMatrix replaces the world matrix with
// identity. The translation set first is lost here and has to be set again before the model-view
// is read.
TEST(GfxTransform, SettingTheViewResetsTheWorldMatrix)
{
    TestGfxDevice device;
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    Matrix4x4f view;
    view.SetScale(Vector3f(2, 2, 2));
    device.SetWorldMatrix(world.GetPtr());
    device.SetViewMatrix(view.GetPtr());
    // 64 bytes are the 16 floats of a matrix. The comparison is bitwise, so the matrix must be
    // stored exactly as given.
    EXPECT_EQ(std::memcmp(device.GetWorldMatrix(), Matrix4x4f::identity.GetPtr(), 64), 0);
    EXPECT_EQ(std::memcmp(device.GetViewMatrix(), view.GetPtr(), 64), 0);

    // The model-view is view times world, following later world changes.
    device.SetWorldMatrix(world.GetPtr());
    float modelView[16];
    device.GetModelViewMatrix(modelView);
    Matrix4x4f expected = view * world;
    EXPECT_EQ(std::memcmp(modelView, expected.GetPtr(), 64), 0);
    // The translation sits in elements 12 to 14. The view scales by 2, so the world offset (1, 2,
    // 3) becomes (2, 4, 6); world times view would have left 1 and 3 here.
    EXPECT_FLOAT_EQ(modelView[12], 2.0f);
    EXPECT_FLOAT_EQ(modelView[14], 6.0f);

    Matrix4x4f projection;
    projection.SetOrtho(0, 320, 0, 480, -1, 1);
    device.SetProjectionMatrix(projection.GetPtr());
    EXPECT_EQ(std::memcmp(device.GetApiProjectionMatrix(), projection.GetPtr(), 64), 0);
}

// Reading the model-view clears the dirty flags it depends on and leaves the projection flag,
// which belongs to a matrix it does not use. Setting the world raises its flag again, and the next
// read recomputes the product and clears it.
TEST(GfxTransform, ModelViewIsRecomputedOnlyAfterAChange)
{
    GfxTransformState transform;
    transform.GetModelViewMatrix();
    EXPECT_EQ(transform.GetDirtyFlags(), int(GfxTransformState::kProjectionDirty));
    Matrix4x4f world;
    world.SetTranslate(Vector3f(0, 0, 5));
    transform.SetWorldMatrix(world.GetPtr());
    EXPECT_EQ(transform.GetDirtyFlags() & GfxTransformState::kWorldDirty, int(GfxTransformState::kWorldDirty));
    EXPECT_FLOAT_EQ(transform.GetModelViewMatrix()[14], 5.0f);
    EXPECT_EQ(transform.GetDirtyFlags() & GfxTransformState::kWorldDirty, 0);
}

// 252 is divisible by 2, 3 and 4, so a split never cuts a line, triangle or quad in two. A quad
// counts as two triangles: 252 vertices are 63 quads, or 126 primitives. Each strip batch loses
// two vertices to its start, so 300 vertices give 250 + 46 = 296 triangles, not the 298 of one
// unbroken strip; no vertices are repeated across the split. The 504 case checks that an exact
// multiple leaves no empty batch behind.
TEST(GfxImmediateMode, LongBatchesAreSplitAt252Vertices)
{
    struct Case
    {
        GfxPrimitiveType primitive;
        int vertices;
        std::vector<int> batches;
        int64_t primitives;
    };
    const Case cases[] = {
        {kPrimitiveTriangles, 300, {252, 48}, 84 + 16},
        {kPrimitiveQuads, 300, {252, 48}, 126 + 24},
        {kPrimitiveTriangleStrip, 300, {252, 48}, 250 + 46},
        {kPrimitiveLines, 300, {252, 48}, 126 + 24},
        {kPrimitiveTriangles, 252, {252}, 84},
        {kPrimitiveTriangles, 504, {252, 252}, 168},
        {kPrimitiveQuads, 600, {252, 252, 96}, 126 + 126 + 48},
    };
    for (const Case& c : cases)
    {
        TestGfxDevice device;
        device.ImmediateBegin(c.primitive);
        for (int i = 0; i < c.vertices; ++i)
            device.ImmediateVertex(float(i), 0, 0);
        device.ImmediateEnd();

        std::vector<int> batches;
        for (const TestGfxDevice::Draw& draw : device.draws)
        {
            EXPECT_EQ(draw.primitive, c.primitive);
            batches.push_back(draw.vertices);
        }
        EXPECT_EQ(batches, c.batches) << "primitive " << c.primitive << ", " << c.vertices << " vertices";
        const GfxDeviceStats::DrawStats& stats = device.GetFrameStats().GetDrawStats();
        // Each batch counts as its own draw call, while the vertex and primitive totals are summed
        // over the batches.
        EXPECT_EQ(stats.calls, int(c.batches.size()));
        EXPECT_EQ(stats.vertices, c.vertices);
        EXPECT_EQ(stats.primitives, c.primitives);
        EXPECT_EQ(stats.apiPrimitives, c.primitives);
    }
}

TEST(GfxImmediateMode, EndWithoutVerticesDrawsAndCountsNothing)
{
    TestGfxDevice device;
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateEnd();
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(device.GetFrameStats().GetDrawStats().calls, 0);

    // A later batch starts empty again.
    device.ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 3; ++i)
        device.ImmediateVertex(0, 0, 0);
    device.ImmediateEnd();
    // The first End used up the vertices, so this second one finds nothing to draw and the count
    // of draws stays at one.
    device.ImmediateEnd();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertices, 3);
}

// Attributes are current values that each vertex copies when it is added, so they have to be set
// before ImmediateVertex. End is not called, which leaves the vertices in the recorder for
// inspection.
TEST(GfxImmediateMode, VerticesCarryTheCurrentAttributesWithColoursClampedToBytes)
{
    TestGfxDevice device;
    LogCapture log;
    device.ImmediateBegin(kPrimitiveTriangles);
    device.ImmediateNormal(0, 1, 0);
    device.ImmediateColor(2.0f, -1.0f, 0.5f, 1.0f);
    device.ImmediateTexCoordAll(0.25f, 0.75f);
    device.ImmediateTexCoord(3, 1.0f, 2.0f);
    // Unit 8 is out of range: the call logs one error and changes no unit, as the loop below
    // confirms.
    device.ImmediateTexCoord(8, 9.0f, 9.0f);
    EXPECT_EQ(log.Count("Invalid unit for texcoord"), 1);
    device.ImmediateVertex(1, 2, 3);

    const ImmediateModeRecorder& immediate = device.GetImmediate();
    ASSERT_EQ(immediate.GetVertexCount(), 1);
    const ImmediateVertex& v = immediate.GetVertices()[0];
    EXPECT_EQ(v.vertex.x, 1.0f);
    EXPECT_EQ(v.vertex.z, 3.0f);
    EXPECT_EQ(v.normal.y, 1.0f);
    // Clamping turns 2.0 into 255 and -1.0 into 0, and 0.5 * 255 = 127.5 is rounded up to 128.
    EXPECT_EQ(v.color, ColorRGBA32(255, 0, 128, 255));
    for (int unit = 0; unit < kMaxImmediateTexCoords; ++unit)
    {
        const float u = unit == 3 ? 1.0f : 0.25f;
        const float w = unit == 3 ? 2.0f : 0.75f;
        EXPECT_EQ(v.texCoords[unit].x, u) << unit;
        EXPECT_EQ(v.texCoords[unit].y, w) << unit;
    }

    // SetColor also sets the immediate colour.
    const float red[4] = {1, 0, 0, 1};
    device.SetColor(red);
    device.ImmediateVertex(0, 0, 0);
    EXPECT_EQ(immediate.GetVertices()[1].color, ColorRGBA32(255, 0, 0, 255));
}

// Quad q starts at vertex 4q and uses the offsets 1, 2, 0 and 2, 3, 0, so both triangles keep the
// winding of the quad. The last base is 1020 = 4 * 255, which makes the table cover 256 quads,
// more than the 63 that a full batch of 252 vertices needs.
TEST(GfxImmediateMode, QuadIndicesDrawEachQuadAsTwoTriangles)
{
    const uint16_t* indices = ImmediateModeRecorder::GetQuadIndices();
    const uint16_t first[6] = {1, 2, 0, 2, 3, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], first[i]);
    const uint16_t last[6] = {1021, 1022, 1020, 1022, 1023, 1020};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[kImmediateQuadIndexCount - 6 + i], last[i]);
}

TEST(GfxDeviceBase, RenderTargetSizeLimitHoldsForEitherSide)
{
    ResetGraphicsCaps();
    // The limit stays in the caps once the override has been applied, so the override can be
    // removed right away and cannot affect a later probe.
    SetGraphicsCapsProbeOverride([](GraphicsCaps& caps) { caps.maxRenderTextureSize = 512; });
    ApplyGraphicsCapsProbeOverride();
    SetGraphicsCapsProbeOverride(nullptr);

    TestGfxDevice device;
    EXPECT_TRUE(device.IsRenderTargetSizeSupported(512, 512, kRTFormatARGB32, kDepthFormat16));
    EXPECT_FALSE(device.IsRenderTargetSizeSupported(513, 1, kRTFormatARGB32, kDepthFormat16));
    EXPECT_FALSE(device.IsRenderTargetSizeSupported(1, 513, kRTFormatARGB32, kDepthFormat16));
    // After the reset the limit is below 256, so even a small target is refused. The caps are
    // shared, so this also removes the limit of 512 for the tests that follow.
    ResetGraphicsCaps();
    EXPECT_FALSE(device.IsRenderTargetSizeSupported(256, 16, kRTFormatARGB32, kDepthFormatNone));
}

TEST(GfxDeviceBase, BaseOperationsAndInitialState)
{
    TestGfxDevice device;
    EXPECT_EQ(device.GetRenderer(), kGfxRendererOpenGLES20);
    EXPECT_TRUE(device.GetRenderTexturesUpright());
    EXPECT_FALSE(device.UsesHalfTexelOffset());
    EXPECT_EQ(device.GetDefaultRenderTextureFormat(), kRTFormatARGB32);
    EXPECT_EQ(device.GetSurfaceFlags(nullptr), 0u);
    EXPECT_EQ(device.GetBuiltinParamValues().GetVectorParam(kShaderVecLightPosition0 + 2), Vector4f(1, 0, 0, 0));
    for (int i = 0; i < kGLESMatrixCount; ++i)
        EXPECT_EQ(device.GetBuiltinMatrixParamBindings().params[i].location, -1);
    // Texture IDs count up from 1; in OpenGL the name 0 stands for no texture of one's own.
    EXPECT_EQ(device.CreateTextureID(), 1u);
    EXPECT_EQ(device.CreateTextureID(), 2u);
}

namespace
{
// Reload hooks take no arguments, so they reach the test's local vector through this pointer. It
// must be set before a hook runs, because RecordReload does not check it for null.
std::vector<std::string>* gReloadOrder = nullptr;
// Each Kind yields a separate function, which is how a hook without arguments can tell which
// resource it was registered for. Kind indexes the names, so it must stay within 0 to 3.
template <int Kind>
void RecordReload()
{
    const char* names[] = {"vertex buffers", "textures", "shaders", "render textures"};
    gReloadOrder->push_back(names[Kind]);
}
} // namespace

TEST(GfxDeviceBase, ReloadResourcesRebuildsInOrderThenResetsState)
{
    std::vector<std::string> order;
    gReloadOrder = &order;
    SetGfxResourceReloadHook(kGfxResourceVertexBuffers, &RecordReload<0>);
    SetGfxResourceReloadHook(kGfxResourceTextures, &RecordReload<1>);
    SetGfxResourceReloadHook(kGfxResourceShaders, &RecordReload<2>);
    SetGfxResourceReloadHook(kGfxResourceRenderTextures, &RecordReload<3>);

    TestGfxDevice device;
    // The count is taken after construction, so the check measures just the reset made by
    // ReloadResources.
    const int resetsBefore = device.resetCount;
    device.ReloadResources();
    EXPECT_EQ(order, (std::vector<std::string>{"vertex buffers", "textures", "shaders", "render textures"}));
    EXPECT_EQ(device.resetCount, resetsBefore + 1);

    order.clear();
    // The flags are passed with render textures first, yet textures are still rebuilt first: the
    // order is fixed by the reload and not by the caller. Kinds without a flag are skipped.
    ReloadGfxResources(kGfxReloadReleaseRenderTextures | kGfxReloadTextures);
    EXPECT_EQ(order, (std::vector<std::string>{"textures", "render textures"}));

    // The hooks outlive this test while the vector they write to does not, so they are removed
    // before the pointer is cleared. The reload that follows also shows that a null hook is
    // skipped.
    for (int kind = 0; kind < kGfxResourceKindCount; ++kind)
        SetGfxResourceReloadHook(GfxResourceKind(kind), nullptr);
    order.clear();
    device.ReloadResources();
    EXPECT_TRUE(order.empty());
    gReloadOrder = nullptr;
}

// A texture bind counts as a render state change too, so one bind and one other change give 2,
// while a redundant bind goes to its own counter. The shorter AddDrawCall takes its primitive
// count as the API count as well, and the longer one passes it separately: 10 + 4 = 14 primitives
// but 10 + 2 = 12 API primitives. Surface bytes describe memory still held, so a new frame does
// not clear them.
TEST(GfxDeviceStatsTest, FrameResetClearsTheCountersButKeepsSurfaceBytes)
{
    GfxDeviceStats stats;
    stats.AddTextureBind();
    stats.AddRedundantTextureBind();
    stats.AddStateChange();
    stats.AddDrawCall(10, 30, 0);
    stats.AddDrawCall(4, 6, 2, 0);
    stats.ChangeRenderSurfaceBytes(4096);
    EXPECT_EQ(stats.GetStateChanges().renderState, 2);
    EXPECT_EQ(stats.GetStateChanges().textureBinds, 1);
    EXPECT_EQ(stats.GetRedundantStateChanges().textureBinds, 1);
    EXPECT_EQ(stats.GetDrawStats().calls, 2);
    EXPECT_EQ(stats.GetDrawStats().primitives, 14);
    EXPECT_EQ(stats.GetDrawStats().apiPrimitives, 12);

    stats.ResetFrameStats();
    EXPECT_EQ(stats.GetStateChanges().renderState, 0);
    EXPECT_EQ(stats.GetRedundantStateChanges().renderState, 0);
    EXPECT_EQ(stats.GetDrawStats().calls, 0);
    EXPECT_EQ(stats.GetRenderSurfaceBytes(), 4096);
}

// Each Step moves the clock by 0.25 s and ticks are nanoseconds, so one step is 250000000. One
// step passes between the start and end of the draw, and two while the timer runs, which gives
// 500000000 in total.
TEST(GfxDeviceStatsTest, TheStatisticsClockAddsElapsedEngineTime)
{
    SteppedClockSource clock(0.25);
    ScopedClockSource scope(clock);
    GetTimeSinceStartup();

    GfxDeviceStats stats;
    clock.Step();
    stats.SetTimerRunning(true);
    int64_t start = stats.BeginDrawTiming();
    clock.Step();
    stats.AddDrawCall(1, 3, start);
    EXPECT_EQ(stats.GetDrawStats().drawTicks, 250000000);
    clock.Step();
    stats.SetTimerRunning(false);
    EXPECT_EQ(stats.GetTimerTotalTicks(), 500000000);

    // Stopped: draws are not timed.
    clock.Step();
    stats.AddDrawCall(1, 3, stats.BeginDrawTiming());
    EXPECT_EQ(stats.GetDrawStats().drawTicks, 250000000);
}

namespace
{
// Remembers the device the factory made, so the test can check that the global device is that very
// object. It is not cleared on destruction, so it may be compared only before DestroyGfxDevice.
TestGfxDevice* gFactoryDevice = nullptr;
GfxDevice* MakeTestDevice()
{
    // OpenGL ES 1.1 differs from the renderer a TestGfxDevice reports by default, so the renderer
    // check cannot pass by accident.
    return gFactoryDevice = new TestGfxDevice(kGfxRendererOpenGLES11);
}
GfxDevice* MakeNoDevice()
{
    return nullptr;
}
} // namespace

// Having no factory and having a factory that returns null are both ordinary failures:
// initialization returns false and no global device exists. A later attempt with a working factory
// still succeeds.
TEST(GfxDeviceGlobal, InitializeUsesThePlatformFactory)
{
    SetPlatformGfxDeviceFactory(nullptr);
    EXPECT_FALSE(InitializeGfxDevice());
    EXPECT_FALSE(IsGfxDevice());
    SetPlatformGfxDeviceFactory(&MakeNoDevice);
    EXPECT_FALSE(InitializeGfxDevice());
    EXPECT_FALSE(IsGfxDevice());

    SetPlatformGfxDeviceFactory(&MakeTestDevice);
    ASSERT_TRUE(InitializeGfxDevice());
    ASSERT_TRUE(IsGfxDevice());
    EXPECT_EQ(&GetGfxDevice(), gFactoryDevice);
    EXPECT_EQ(GetGfxDevice().GetRenderer(), kGfxRendererOpenGLES11);
    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
    SetPlatformGfxDeviceFactory(nullptr);
}
