/*
 * Checks the camera settings struct and the free functions that work on it: stored layout, repair
 * of loaded values, the validity test, the pixel rectangle, the matrices and the choice of
 * rendering path. Each test builds its own settings on the stack, so there is no fixture, no
 * shared state and no order between tests. The tables start from default settings and change just
 * the fields a row names, so a new default can shift results well beyond the first test.
 */
#include "Runtime/Camera/CameraSettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Colour channels are scaled by 255 and rounded before comparing, so the check is on the byte
// values and not on how a float happens to hold 49/255.
TEST(CameraSettings, DefaultsAreTheStoredDefaults)
{
    CameraSettings s;
    EXPECT_EQ(s.clearFlags, 1u);
    // (49, 77, 121, 5) in bytes: the "reads (49, 77, 121)" background.
    EXPECT_EQ(std::lround(s.backgroundColor.r * 255.0f), 49);
    EXPECT_EQ(std::lround(s.backgroundColor.g * 255.0f), 77);
    EXPECT_EQ(std::lround(s.backgroundColor.b * 255.0f), 121);
    EXPECT_EQ(std::lround(s.backgroundColor.a * 255.0f), 5);
    EXPECT_EQ(s.normalizedViewportRect, Rectf(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(s.nearClip, 0.3f);
    EXPECT_FLOAT_EQ(s.farClip, 1000.0f);
    EXPECT_FLOAT_EQ(s.fieldOfView, 60.0f);
    EXPECT_FALSE(s.orthographic);
    EXPECT_FLOAT_EQ(s.orthographicSize, 100.0f);
    EXPECT_FLOAT_EQ(s.depth, 0.0f);
    EXPECT_EQ(s.cullingMask.m_Bits, 0xFFFFFFFFu);
    // -1 leaves the choice to the player's setting, as the row {-1, 1, 30, true, 1} of the
    // rendering path test shows.
    EXPECT_EQ(s.renderingPath, -1);
    EXPECT_TRUE(s.targetTexture.IsNull());
}

struct Field
{
    std::string name, type;
};

// Transfer runs against a builder that records each field as a node, so the children of the tree
// come out in the order Transfer names them. Moving, renaming or retyping a field fails here.
TEST(CameraSettings, StoredFieldsKeepTheirOrderTypesAndAlignment)
{
    CameraSettings s;
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.BeginNode("Base", "Camera", &s, 0);
    s.Transfer(builder);
    builder.EndNode();

    const Field expected[] = {
        {"m_ClearFlags", "UInt32"},    {"m_BackGroundColor", "ColorRGBA"}, {"m_NormalizedViewPortRect", "Rectf"},
        {"near clip plane", "float"},  {"far clip plane", "float"},        {"field of view", "float"},
        {"orthographic", "bool"},      {"orthographic size", "float"},     {"m_Depth", "float"},
        {"m_CullingMask", "BitField"}, {"m_RenderingPath", "SInt32"},      {"m_TargetTexture", "PPtr<RenderTexture>"},
    };
    // Fatal on a mismatch, because the loop below advances the iterator once per expected row and
    // would run past the end of a shorter tree.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    auto it = tree.m_Children.begin();
    for (const Field& f : expected)
    {
        EXPECT_EQ(it->m_Name, f.name);
        EXPECT_EQ(it->m_Type, f.type) << f.name;
        if (f.name == "orthographic")
        {
            // Without the flag the float that comes next would start one byte further on instead
            // of four.
            EXPECT_NE(it->m_MetaFlag & kAlignBytesFlag, 0u) << "the byte is followed by padding to 4";
        }
        if (f.name == "m_CullingMask")
        {
            // The mask is stored as a structure around one number, not as a bare integer. The size
            // check is fatal because front() on an empty list is undefined.
            ASSERT_EQ(it->m_Children.size(), 1u);
            EXPECT_EQ(it->m_Children.front().m_Name, "m_Bits");
            EXPECT_EQ(it->m_Children.front().m_Type, "UInt32");
        }
        ++it;
    }
}

TEST(CameraSettings, ValidityRejectsEmptyOffscreenAndCollapsedViews)
{
    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas in the rows can't capture anything.
        void (*edit)(CameraSettings&);
        bool valid;
    } cases[] = {
        {"defaults", [](CameraSettings&) {}, true},
        {"viewport width 0", [](CameraSettings& s) { s.normalizedViewportRect.width = 0; }, false},
        {"viewport height 1e-5", [](CameraSettings& s) { s.normalizedViewportRect.height = 1e-5f; }, false},
        {"viewport beyond x = 1", [](CameraSettings& s) { s.normalizedViewportRect.x = 1.01f; }, false},
        {"viewport left of x = 0", [](CameraSettings& s) { s.normalizedViewportRect.x = -1.5f; }, false},
        {"viewport partly left", [](CameraSettings& s) { s.normalizedViewportRect.x = -0.5f; }, true},
        {"viewport beyond y = 1", [](CameraSettings& s) { s.normalizedViewportRect.y = 1.5f; }, false},
        {"near = far", [](CameraSettings& s) { s.nearClip = s.farClip = 5; }, false},
        {"perspective near 0", [](CameraSettings& s) { s.nearClip = 0; }, false},
        {"orthographic near 0",
         [](CameraSettings& s) {
             // A parallel projection doesn't divide by distance, so a near plane at the eye is
             // usable. In a perspective matrix the depth offset 2fn/(f-n) would become 0 and every
             // depth would land on one value.
             s.orthographic = true;
             s.nearClip = 0;
         },
         true},
        {"orthographic near -5",
         [](CameraSettings& s) {
             s.orthographic = true;
             s.nearClip = -5;
         },
         true},
        {"orthographic size 0",
         [](CameraSettings& s) {
             s.orthographic = true;
             s.orthographicSize = 0;
         },
         false},
        {"negative orthographic size",
         [](CameraSettings& s) {
             // A negative size mirrors the view but still covers an area, here 6 units high. Only
             // 0 collapses it.
             s.orthographic = true;
             s.orthographicSize = -3;
         },
         true},
        {"field of view 0", [](CameraSettings& s) { s.fieldOfView = 0; }, false},
    };
    for (const Case& c : cases)
    {
        CameraSettings s;
        c.edit(s);
        EXPECT_EQ(IsValidToRender(s), c.valid) << c.what;
    }
}

// The path is clamped to its nearest end, 5 to 2 here and -7 to -1 below. Far ends up 0.01 beyond
// the repaired near plane, not beyond the original 0, so near has to be settled before far.
TEST(CameraSettings, ConsistencyRepairsPathNearAndFar)
{
    CameraSettings s;
    s.nearClip = 0.0f;
    s.farClip = 0.005f;
    s.renderingPath = 5;
    CheckConsistency(s);
    EXPECT_FLOAT_EQ(s.nearClip, 0.01f);
    EXPECT_FLOAT_EQ(s.farClip, 0.02f);
    EXPECT_EQ(s.renderingPath, 2);
    EXPECT_TRUE(IsValidToRender(s));

    CameraSettings low;
    low.renderingPath = -7;
    CheckConsistency(low);
    EXPECT_EQ(low.renderingPath, -1);

    // An orthographic camera may keep a near plane at or behind the eye.
    CameraSettings ortho;
    ortho.orthographic = true;
    ortho.nearClip = -2.0f;
    ortho.farClip = 10.0f;
    CheckConsistency(ortho);
    EXPECT_FLOAT_EQ(ortho.nearClip, -2.0f);
    EXPECT_FLOAT_EQ(ortho.farClip, 10.0f);
}

TEST(CameraSettings, LegacyClearFlagsLoadAsTheirNumbers)
{
    // 1 to 4 are kept as they are. 16640 is 16384 + 256 and loads like 16384 alone, while 256 by
    // itself gives 3. 0 has its own result, 4, and the unlisted numbers 5 and 0xFFFFFFFF fall back
    // to 1, the default.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1},     {2, 2},   {3, 3}, {4, 4}, {16640, 2},
                                                   {16384, 2}, {256, 3}, {0, 4}, {5, 1}, {0xFFFFFFFFu, 1}};
    for (auto [stored, loaded] : cases)
        EXPECT_EQ(ConvertLegacyClearFlags(stored), loaded) << stored;
}

TEST(CameraSettings, PixelRectIsTheViewportClippedToTheTarget)
{
    // The position scales with the target and so does the size: 0.25 * 320 = 80 and 0.5 * 480 =
    // 240.
    EXPECT_EQ(CalculatePixelRect(Rectf(0.25f, 0.25f, 0.5f, 0.5f), 320, 480), Rectf(80, 120, 160, 240));
    // Before clipping this spans x -160 to 160 and y 240 to 720. The part inside 320 x 480 is 160
    // wide and 240 high.
    EXPECT_EQ(CalculatePixelRect(Rectf(-0.5f, 0.5f, 1, 1), 320, 480), Rectf(0, 240, 160, 240));
    // Wholly off the target: no size, so no pixels.
    Rectf off = CalculatePixelRect(Rectf(1.5f, 0, 1, 1), 320, 480);
    // The left edge is at 480, beyond the target's 320, and the width stops at 0 instead of going
    // negative. The height is clipped on its own and stays full, so the width alone shows that the
    // rectangle is empty.
    EXPECT_EQ(off.width, 0.0f);
    EXPECT_EQ(off.height, 480.0f);
}

TEST(CameraSettings, ProjectionAndViewMatrices)
{
    CameraSettings s;
    s.orthographic = true;
    s.orthographicSize = 5.0f;
    s.nearClip = 1.0f;
    s.farClip = 11.0f;
    // Half height 5, aspect 2: x spans -10..10.
    Matrix4x4f ortho = CalculateProjectionMatrix(s, 2.0f);
    // The point is the upper right corner of the near plane, since the camera looks along -z and
    // near is 1. It maps to 1 in x and y and to -1 in depth, the near end of the clip range.
    EXPECT_FLOAT_EQ(ortho.MultiplyPoint3(Vector3f(10, 5, -1)).x, 1.0f);
    EXPECT_FLOAT_EQ(ortho.MultiplyPoint3(Vector3f(10, 5, -1)).y, 1.0f);
    EXPECT_FLOAT_EQ(ortho.MultiplyPoint3(Vector3f(10, 5, -1)).z, -1.0f);

    s.orthographic = false;
    // Half of 90 degrees has a tangent of 1, so at distance 3 the view reaches 3 up and, with
    // aspect 2, 6 sideways. The point (6, 3, -3) therefore lies on both edges.
    s.fieldOfView = 90.0f;
    Matrix4x4f persp = CalculateProjectionMatrix(s, 2.0f);
    Vector3f edge;
    ASSERT_TRUE(persp.TransformPointProjective(Vector3f(6, 3, -3), edge));
    EXPECT_NEAR(edge.x, 1.0f, 1e-6f);
    EXPECT_NEAR(edge.y, 1.0f, 1e-6f);

    // A camera at (0, 0, 5) without rotation sees the origin 5 units ahead, on -z.
    Matrix4x4f worldToLocal;
    // The translation takes world z 0 to local z -5, and the camera matrix then negates z, which
    // gives 5. x and y pass unchanged.
    worldToLocal.SetTranslate(Vector3f(0, 0, -5));
    Vector3f seen = CalculateWorldToCameraMatrix(worldToLocal).MultiplyPoint3(Vector3f(1, 2, 0));
    EXPECT_EQ(seen, Vector3f(1, 2, 5));
}

TEST(CameraSettings, RenderingPathFollowsThePlayerAndTheDevice)
{
    // The camera's own value wins unless it is -1. Path 2 gives 1 on a capable device, and paths 1
    // and 2 drop to 0 without programs or below shader level 20.
    struct Case
    {
        int32_t camera, player, shaderLevel;
        bool programs;
        int32_t path;
    } cases[] = {
        {2, 0, 30, true, 1}, // the ES 2.0 device: deferred renders forward
        {2, 0, 6, false, 0}, // the ES 1.1 device: vertex-lit
        {1, 0, 30, false, 0}, // a high level without programs
        {1, 0, 19, true, 0}, // programs below level 20
        {1, 0, 20, true, 1}, // level 20 is enough
        {-1, 1, 30, true, 1}, // the player's setting
        {-1, 0, 30, true, 0}, {0, 2, 30, true, 0}, // vertex-lit stays
        {7, 1, 30, true, 7}, // unknown values pass through
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateRenderingPath(c.camera, c.player, c.shaderLevel, c.programs), c.path)
            << c.camera << " " << c.player << " " << c.shaderLevel << " " << c.programs;
}

} // namespace
