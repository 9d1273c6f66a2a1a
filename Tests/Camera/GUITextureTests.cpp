// GUI textures and GUI texture drawing on the recording device: the screen
// rect, the nine-slice and its pixel snapping, the property sheet (padded
// copies, the mip limit), the colour, every pass with the pixel projection,
// and DrawGUITexture's quad, rows, colour exchange and material.
#include "External/prismal/Library/properties.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Camera/GUITestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace gui_tests
{
namespace
{
// Has the size of the fixture's window. The expected screen rects and the expected pixel
// projection are worked out from these 480 x 320 pixels.
constexpr Rectf kCameraRect(0.0f, 0.0f, 480.0f, 320.0f);

// Compares all 16 elements exactly, with no tolerance, so a matrix that is off in its last bit
// counts as different, and so does one holding a NaN.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The vector holds the scale in x and y and the offset in z and w, so an image that fills its
// texture reads (1, 1, 0, 0).
Vector4f MainTexScaleOffset(const Prismal::PropertySheet& sheet)
{
    return sheet.GetVector(FastPropertyName("_MainTex_ST"));
}

// The (x, y) of the grid's vertices, row by row.
std::vector<Vector2f> Positions(const RecordingGUIVBO::Chunk& chunk)
{
    std::vector<Vector2f> positions;
    for (const Vertex& v : chunk.vertices)
        positions.emplace_back(v.position.x, v.position.y);
    return positions;
}
std::vector<Vector2f> UVs(const RecordingGUIVBO::Chunk& chunk)
{
    std::vector<Vector2f> uvs;
    for (const Vertex& v : chunk.vertices)
        uvs.push_back(v.uv);
    return uvs;
}
// Builds the 16 points row by row, so the point at (column, row) has index 4 * row + column.
// NineSliceIndices counts on the same layout.
std::vector<Vector2f> Grid(const float xs[4], const float ys[4])
{
    std::vector<Vector2f> grid;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            grid.emplace_back(xs[column], ys[row]);
    return grid;
}

// Two triangles for each of the nine cells, 54 indices in all, in the order in which the drawing
// code must write them.
std::vector<uint16_t> NineSliceIndices()
{
    std::vector<uint16_t> indices;
    for (uint16_t row = 0; row < 3; ++row)
        for (uint16_t column = 0; column < 3; ++column)
        {
            // The cell's first corner; b + 4 is the same column one row on. Row 1, column 2 gives
            // b = 6 and the triangles 6, 10, 7 and 7, 10, 11.
            const auto b = uint16_t(4 * row + column);
            for (int index : {b + 0, b + 4, b + 1, b + 1, b + 4, b + 5})
                indices.push_back(uint16_t(index));
        }
    return indices;
}

// Holds its own copies of the texts, so they can be checked after the log call has returned.
struct LoggedError
{
    std::string message;
    std::string file;
};
// The observer is a plain function without state of its own, so the list is a static. It outlives
// a test case, and a case has to clear it before counting.
std::vector<LoggedError>& Errors()
{
    static std::vector<LoggedError> errors;
    return errors;
}
// Keeps every entry it is given, whatever its kind, so a stray message while it is installed
// changes the count.
void ObserveLog(const LogEntryView& entry)
{
    Errors().push_back({entry.message, entry.file});
}

using GUITextureTest = GUITest;

// The size is scale times camera size plus the inset's size. The corner is position times camera
// size, less half the scaled size, plus the inset's corner. In the third case x = 0.25 * 480 - 240
// / 2 + 1 = 1, y = 0 - 160 / 2 + 2 = -78, width = 240 + 3 and height = 160 + 4.
TEST_F(GUITextureTest, ScreenRectIsViewportPlacementPlusInset)
{
    struct Case
    {
        Vector3f position;
        Vector3f scale;
        Rectf inset;
        Rectf rect;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, {-32.0f, -32.0f, 64.0f, 64.0f}, {208.0f, 128.0f, 64.0f, 64.0f}},
        {{0.5f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 480.0f, 320.0f}},
        {{0.25f, 0.0f, 0.0f}, {0.5f, 0.5f, 1.0f}, {1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, -78.0f, 243.0f, 164.0f}},
    };
    GUITexture& element = MakeGUITexture("E", nullptr, Vector3f(0, 0, 0), Rectf(0, 0, 0, 0));
    for (const Case& c : cases)
    {
        TransformOf(element).SetLocalPosition(c.position);
        TransformOf(element).SetLocalScale(c.scale);
        element.SetPixelInset(c.inset);
        const Rectf rect = element.GetScreenRect(kCameraRect);
        EXPECT_FLOAT_EQ(rect.x, c.rect.x);
        EXPECT_FLOAT_EQ(rect.y, c.rect.y);
        EXPECT_FLOAT_EQ(rect.width, c.rect.width);
        EXPECT_FLOAT_EQ(rect.height, c.rect.height);
    }
    // World placement: under a parent at (0.5, 0.5) scaled 2, a child at its
    // parent's origin with scale 0.5 covers the camera rect.
    Velto::GameObject& parent = MakeObject("Parent", {}, Vector3f(0.5f, 0.5f, 0.0f));
    TransformOf(*parent.QueryComponent<Transform>()).SetLocalScale(Vector3f(2.0f, 2.0f, 1.0f));
    // The local position and scale are set after the parenting, so the result does not depend on
    // what SetParent does to them. The world scale is then 2 * 0.5 = 1 and the world position
    // (0.5, 0.5).
    ASSERT_TRUE(TransformOf(element).SetParent(parent.QueryComponent<Transform>(), 0));
    TransformOf(element).SetLocalPosition(Vector3f(0.0f, 0.0f, 0.0f));
    TransformOf(element).SetLocalScale(Vector3f(0.5f, 0.5f, 1.0f));
    element.SetPixelInset(Rectf(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(element.GetScreenRect(kCameraRect), kCameraRect);
}

TEST_F(GUITextureTest, DrawsANineSliceOfWholePixelsWithEveryPassInThePixelProjection)
{
    MakeCamera("Cam");
    Texture2D& texture = MakeTexture(32, 32);
    // A 100 x 40 rect from (10.5, 20.49): it starts at pixel 11 and row 20.
    GUITexture& element = MakeGUITexture("E", &texture, Vector3f(0, 0, 0), Rectf(10.5f, 20.49f, 100.0f, 40.0f));
    element.SetBorders(8, 8, 8, 8);
    // Taken before the draw, for the check at the end that the element puts back the projection,
    // view and world matrices it replaced.
    const SavedDeviceMatrices before = [this] {
        SavedDeviceMatrices saved;
        SaveDeviceMatrices(device, saved);
        return saved;
    }();
    element.Draw(kCameraRect);

    ASSERT_EQ(vbo.chunks.size(), 1u);
    // A reference into vbo.chunks: another draw can grow that vector and leave it dangling, so all
    // checks on it come before any further draw.
    const RecordingGUIVBO::Chunk& chunk = vbo.chunks[0];
    EXPECT_EQ(chunk.channelMask, 0xdu);
    EXPECT_EQ(chunk.mode, DynamicVBO::kDrawIndexedTriangles);
    EXPECT_EQ(chunk.vertexCount, 16u);
    EXPECT_EQ(chunk.indexCount, 54u);
    EXPECT_EQ(chunk.indices, NineSliceIndices());
    // Rows upward: corner cells 8 x 8, the middle row 40 - 16 = 24 high.
    const float xs[4] = {11, 19, 103, 111};
    const float ys[4] = {20, 28, 52, 60};
    // The start is snapped and the size kept: 10.5 becomes 11 and the right edge 11 + 100 = 111.
    // The borders are then counted inward from both edges, giving 19 and 103.
    EXPECT_EQ(Positions(chunk), Grid(xs, ys));
    // An 8 pixel border of a 32 pixel texture is 8 / 32 = 0.25 from either side. The texture is as
    // wide as it is high, so u and v share the array.
    const float us[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    EXPECT_EQ(UVs(chunk), Grid(us, us));
    for (const Vertex& v : chunk.vertices)
        EXPECT_EQ(v.position.z, 0.0f);

    // Both passes, each in the pixel space of the camera rect with no view.
    ASSERT_EQ(chunk.draws.size(), 2u);
    for (const RecordingGUIVBO::Draw& draw : chunk.draws)
    {
        // 54 indices make 18 triangles; the chunk is filled once and drawn again for each pass.
        EXPECT_EQ(draw.primitives, 18u);
        EXPECT_TRUE(SameMatrix(draw.projection, MakePixelOrthoMatrix(Rectf(0, 0, 480, 320))));
        EXPECT_TRUE(SameMatrix(draw.view, Matrix4x4f::identity));
    }
    EXPECT_TRUE(SameMatrix(Matrix4x4f(device.GetProjectionMatrix()), before.projection));
    EXPECT_TRUE(SameMatrix(Matrix4x4f(device.GetViewMatrix()), before.view));
    EXPECT_TRUE(SameMatrix(Matrix4x4f(device.GetWorldMatrix()), before.world));
}

// Halves go up, towards positive infinity, as floor(x + 0.5) does. The case -0.5 tells this from
// rounding halves away from zero, which would give -1.
TEST_F(GUITextureTest, SnapsEdgesToTheNearestPixel)
{
    Texture2D& texture = MakeTexture(4, 4);
    GUITexture& element = MakeGUITexture("E", &texture, Vector3f(0, 0, 0), Rectf(0, 0, 20, 20));
    for (const auto& [x, pixel] : {std::pair{10.5f, 11.0f}, std::pair{10.49f, 10.0f}, std::pair{-0.5f, 0.0f}})
    {
        element.SetPixelInset(Rectf(x, x, 20.0f, 20.0f));
        element.Draw(kCameraRect);
        // Each draw adds a chunk, so the last one belongs to the inset just set.
        const Vertex& first = vbo.chunks.back().vertices[0];
        EXPECT_EQ(first.position.x, pixel) << x;
        EXPECT_EQ(first.position.y, pixel) << x;
    }
}

TEST_F(GUITextureTest, ColourIsPackedAndExchangedWhereTheDeviceAsks)
{
    Texture2D& texture = MakeTexture(4, 4);
    GUITexture& element = MakeGUITexture("E", &texture, Vector3f(0, 0, 0), Rectf(0, 0, 8, 8));
    // Red lies above and blue below the range 0 to 1, so packing has to clamp them to 255 and 0;
    // 0.5 * 255 = 127.5 becomes 128.
    element.SetColor(ColorRGBAf(2.0f, 0.5f, -1.0f, 0.5f));
    element.Draw(kCameraRect);
    // Nothing on the element changes between the two draws, so the flag must be read at draw time
    // and not when the colour is set.
    GetGraphicsCaps().swapVertexColorRB = true;
    element.Draw(kCameraRect);
    ASSERT_EQ(vbo.chunks.size(), 2u);
    for (const Vertex& v : vbo.chunks[0].vertices)
        EXPECT_EQ(v.color, ColorRGBA32(255, 128, 0, 128));
    for (const Vertex& v : vbo.chunks[1].vertices)
        EXPECT_EQ(v.color, ColorRGBA32(0, 128, 255, 128));
    // Clamping and the exchange apply to the vertices alone; the element keeps the colour as it
    // was given.
    EXPECT_EQ(element.GetColor().r, 2.0f);
}

TEST_F(GUITextureTest, ANonPowerOfTwoImageDrawsFromItsPaddedCopyAtItsPixelSize)
{
    Texture2D& padded = MakeTexture(100, 60);
    Texture2D& plain = MakeTexture(64, 32);
    // Each side goes up to the next power of two, 100 to 128 and 60 to 64. The image then covers
    // just 100/128 by 60/64 of the copy, which is the scale the sheet must carry.
    ASSERT_EQ(padded.GetDeviceWidth(), 128);
    ASSERT_EQ(padded.GetDeviceHeight(), 64);
    ASSERT_NE(padded.GetPaddedTextureID(), padded.GetTextureID());
    plain.SetUVScale(0.5f, 1.0f);
    GUITexture& a = MakeGUITexture("A", &padded, Vector3f(0, 0, 0), Rectf(0, 0, 100, 60));
    GUITexture& b = MakeGUITexture("B", &plain, Vector3f(0, 0, 0), Rectf(0, 0, 64, 32));
    a.Draw(kCameraRect);
    b.Draw(kCameraRect);

    ASSERT_NE(a.GetPropertySheet(), nullptr);
    EXPECT_EQ(MainTexScaleOffset(*a.GetPropertySheet()), Vector4f(100.0f / 128.0f, 60.0f / 64.0f, 0.0f, 0.0f));
    const Prismal::TexEnv* env = a.GetPropertySheet()->FindTexEnv(FastPropertyName("_MainTex"));
    ASSERT_NE(env, nullptr);
    // The effective ID is the one the draw binds, so it has to name the padded copy; with the
    // plain texture the scale above would cut off part of the image.
    EXPECT_EQ(env->GetEffectiveTextureID(), padded.GetPaddedTextureID());
    EXPECT_EQ(env->GetUVScale(), Vector2f(100.0f / 128.0f, 60.0f / 64.0f));
    // A power-of-two image: the element's own sheet ignores its UV scale.
    EXPECT_EQ(MainTexScaleOffset(*b.GetPropertySheet()), Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
}

TEST_F(GUITextureTest, TheSheetIsRebuiltWhenTheTextureSizeOrTheMipLimitChanges)
{
    // 5 x 3 pads to 8 x 4: 5/8 and 3/4 at limit 0, 2/4 and 1/2 at limit 1.
    Texture2D& mipped = MakeTexture(5, 3, true);
    Texture2D& unmipped = MakeTexture(5, 3, false);
    GUITexture& a = MakeGUITexture("A", &mipped, Vector3f(0, 0, 0), Rectf(0, 0, 5, 3));
    GUITexture& b = MakeGUITexture("B", &unmipped, Vector3f(0, 0, 0), Rectf(0, 0, 5, 3));
    a.Draw(kCameraRect);
    b.Draw(kCameraRect);
    EXPECT_EQ(MainTexScaleOffset(*a.GetPropertySheet()), Vector4f(0.625f, 0.75f, 0.0f, 0.0f));
    // Kept to tell an untouched sheet from a rebuilt one, which equal values alone would not show.
    const Prismal::PropertySheet* unmippedSheet = b.GetPropertySheet();

    // The limit is static and outlives this case, so it is set back straight after the draws. The
    // sheets can still be read afterwards, since they change only when an element draws.
    Texture::SetMasterTextureLimit(1, false);
    a.Draw(kCameraRect);
    b.Draw(kCameraRect);
    Texture::SetMasterTextureLimit(0, false);
    // At limit 1 the first level in use is 2 x 1 pixels of a 4 x 2 copy, the sides being halved
    // and rounded down. That is why 5/8 turns into 2/4 and not into the same ratio.
    EXPECT_EQ(MainTexScaleOffset(*a.GetPropertySheet()), Vector4f(0.5f, 0.5f, 0.0f, 0.0f));
    // A texture without mip maps has no smaller level to move to, so the limit must leave its
    // sheet alone.
    EXPECT_EQ(b.GetPropertySheet(), unmippedSheet);
    EXPECT_EQ(MainTexScaleOffset(*b.GetPropertySheet()), Vector4f(0.625f, 0.75f, 0.0f, 0.0f));

    // A new data size too.
    ASSERT_TRUE(unmipped.InitTexture(6, 3, kTexFormatRGBA32, 0, 1));
    b.Draw(kCameraRect);
    EXPECT_EQ(MainTexScaleOffset(*b.GetPropertySheet()), Vector4f(0.75f, 0.75f, 0.0f, 0.0f));
}

TEST_F(GUITextureTest, ATextureWithoutPixelsStillDrawsWithASheetAndFiniteUVs)
{
    // A texture of 0 x 0 (a render texture not yet created, say) matches
    // the triple a new element starts with.
    Texture2D& empty = MakeTexture(0, 0);
    GUITexture& element = MakeGUITexture("E", &empty, Vector3f(0, 0, 0), Rectf(0, 0, 10, 10));
    element.Draw(kCameraRect);
    // Comparing the sizes alone would find nothing changed and build no sheet, so a missing sheet
    // has to be a reason to build one too.
    EXPECT_NE(element.GetPropertySheet(), nullptr);
    ASSERT_EQ(vbo.chunks.size(), 1u);
    // The inner UVs are border pixels over texture size; dividing by this size of zero would give
    // an infinity or a NaN.
    for (const Vertex& v : vbo.chunks[0].vertices)
        EXPECT_TRUE(std::isfinite(v.uv.x) && std::isfinite(v.uv.y));
}

TEST_F(GUITextureTest, NothingIsDrawnWithoutTextureOrChunk)
{
    Texture2D& texture = MakeTexture(4, 4);
    GUITexture& none = MakeGUITexture("None", nullptr, Vector3f(0, 0, 0), Rectf(0, 0, 8, 8));
    none.Draw(kCameraRect);
    EXPECT_TRUE(vbo.chunks.empty());
    // The sheet is made on the first draw with a texture, so callers must expect null before that.
    EXPECT_EQ(none.GetPropertySheet(), nullptr);

    GUITexture& element = MakeGUITexture("E", &texture, Vector3f(0, 0, 0), Rectf(0, 0, 8, 8));
    vbo.refuse = true;
    element.Draw(kCameraRect);
    ColorRGBA32 color(128, 128, 128, 128);
    DrawGUITexture(Rectf(0, 0, 8, 8), &texture, color, nullptr);
    // One refusal for the element and one for the free function; the element without a texture did
    // not even ask for a chunk.
    EXPECT_EQ(vbo.refused, 2);
    EXPECT_TRUE(vbo.chunks.empty());
    EXPECT_EQ(vbo.drawsWithoutChunk, 0);
}

TEST_F(GUITextureTest, TheSharedMaterialComesFromTheBuiltinShader)
{
    Velto::Material& material = GetGUITextureMaterial();
    // Repeated calls hand out one cached material, so whatever is set on it is seen by all its
    // users.
    EXPECT_EQ(&GetGUITextureMaterial(), &material);
    ASSERT_NE(material.GetShader(), nullptr);
    EXPECT_STREQ(material.GetShader()->GetName(), "Hidden/Internal-GUITexture");
    EXPECT_EQ(&GetGUITextureShader(), material.GetShader());
    EXPECT_EQ(material.GetObjectFlags(), 13);
    // The clean-up forgets it: the next use makes another.
    GUITexture::CleanupClass();
    EXPECT_NE(&GetGUITextureMaterial(), &material);
    // The clean-up leaves the old material alive, which is why the two addresses must differ and
    // its ID can still be read. It goes on the fixture's list, as the class no longer refers to
    // it.
    objects.push_back(material.GetInstanceID());
}

using DrawGUITextureTest = GUITest;

TEST_F(DrawGUITextureTest, ANullTextureIsAnErrorOfEachCall)
{
    Errors().clear();
    SetLogObserver(&ObserveLog);
    ColorRGBA32 color(1, 2, 3, 4);
    DrawGUITexture(Rectf(0, 0, 8, 8), nullptr, color, nullptr);
    DrawGUITexture(Rectf(0, 0, 8, 8), nullptr, 1, 1, 1, 1, color, nullptr);
    // Removed before the assertions, because a failing ASSERT leaves the function at once and the
    // observer would stay installed for later cases.
    SetLogObserver(nullptr);
    ASSERT_EQ(Errors().size(), 2u);
    for (const LoggedError& error : Errors())
    {
        EXPECT_EQ(error.message, "DrawGUITexture: texture is null");
        EXPECT_EQ(error.file, "Runtime/Camera/RenderLayers/GUITexture.cpp");
    }
    EXPECT_TRUE(vbo.chunks.empty());
}

TEST_F(DrawGUITextureTest, OneQuadWithoutBordersAndRowsFromTheBottomEdgeWithThem)
{
    Texture2D& texture = MakeTexture(32, 32);
    ColorRGBA32 color(10, 20, 30, 40);
    // y runs downward: 20 is the top edge, 60 the bottom one.
    const Rectf rect(10.5f, 20.0f, 100.0f, 40.0f);
    // The left half in u, 0 to 0.5, and the upper half in v, 0.5 to 1.
    const Rectf source(0.0f, 0.5f, 0.5f, 0.5f);
    DrawGUITexture(rect, &texture, source, 0, 0, 0, 0, color, nullptr);
    // The borders are left, right, top and bottom. Top and bottom differ, 4 and 8, so that mixing
    // them up shows.
    DrawGUITexture(rect, &texture, source, 8, 8, 4, 8, color, nullptr);
    ASSERT_EQ(vbo.chunks.size(), 2u);

    const RecordingGUIVBO::Chunk& quad = vbo.chunks[0];
    EXPECT_EQ(quad.channelMask, 0xdu);
    // Vertices 0 and 1 lie on the bottom edge, 2 and 3 on the top one. The triangles follow the
    // nine-slice pattern with a row of two vertices in place of four.
    EXPECT_EQ(quad.indices, std::vector<uint16_t>({0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(Positions(quad), std::vector<Vector2f>({{11, 60}, {111, 60}, {11, 20}, {111, 20}}));
    EXPECT_EQ(UVs(quad), std::vector<Vector2f>({{0, 0.5f}, {0.5f, 0.5f}, {0, 1}, {0.5f, 1}}));
    ASSERT_EQ(quad.draws.size(), 2u);
    EXPECT_EQ(quad.draws[0].primitives, 2u);

    const RecordingGUIVBO::Chunk& sliced = vbo.chunks[1];
    EXPECT_EQ(sliced.vertexCount, 16u);
    EXPECT_EQ(sliced.indices, NineSliceIndices());
    const float xs[4] = {11, 19, 103, 111};
    // The bottom border of 8 takes 60 to 52 and the top one of 4 takes 20 to 24.
    const float ys[4] = {60, 52, 24, 20};
    EXPECT_EQ(Positions(sliced), Grid(xs, ys));
    // Borders are measured in pixels of the whole texture, not of the source rect: 0 + 8/32 and
    // 0.5 - 8/32 meet at 0.25, so the middle column has no width in u. In v they give 0.5 + 8/32 =
    // 0.75 and 1 - 4/32 = 0.875.
    const float us[4] = {0.0f, 0.25f, 0.25f, 0.5f};
    const float vs[4] = {0.5f, 0.75f, 0.875f, 1.0f};
    const std::vector<Vector2f> uvs = UVs(sliced);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uvs[size_t(i)], Vector2f(us[i % 4], vs[i / 4])) << i;
    ASSERT_EQ(sliced.draws.size(), 2u);
    EXPECT_EQ(sliced.draws[0].primitives, 18u);
}

TEST_F(DrawGUITextureTest, TheColourIsExchangedForTheDeviceAndWrittenBack)
{
    Texture2D& texture = MakeTexture(4, 4);
    ColorRGBA32 color(10, 20, 30, 40);
    DrawGUITexture(Rectf(0, 0, 8, 8), &texture, color, nullptr);
    EXPECT_EQ(color, ColorRGBA32(10, 20, 30, 40));
    GetGraphicsCaps().swapVertexColorRB = true;
    DrawGUITexture(Rectf(0, 0, 8, 8), &texture, color, nullptr);
    // The colour is passed by reference and comes back exchanged. Passing the same variable on to
    // another call would exchange red and blue back again, so callers that draw repeatedly must
    // set it anew.
    EXPECT_EQ(color, ColorRGBA32(30, 20, 10, 40));
    ASSERT_EQ(vbo.chunks.size(), 2u);
    EXPECT_EQ(vbo.chunks[0].vertices[0].color, ColorRGBA32(10, 20, 30, 40));
    for (const Vertex& v : vbo.chunks[1].vertices)
        EXPECT_EQ(v.color, ColorRGBA32(30, 20, 10, 40));
}

TEST_F(DrawGUITextureTest, AGivenMaterialGetsTheTextureInItsOwnSheet)
{
    Texture2D& plain = MakeTexture(64, 32);
    plain.SetUVScale(0.5f, 1.0f);
    Texture2D& padded = MakeTexture(100, 60);
    Velto::Material& material = *Velto::Material::CreateMaterial(GetGUITextureShader(), 0);
    objects.push_back(material.GetInstanceID());
    ColorRGBA32 color(128, 128, 128, 128);
    // The shared material lives on from earlier cases of the program, whose
    // devices numbered their textures from 1 as this one does: it is compared
    // with itself, not with this case's texture numbers.
    auto sharedMainTex = [] {
        const Prismal::PropertySheet* shared = GetGUITextureMaterial().GetProperties();
        const Prismal::TexEnv* env = shared ? shared->FindTexEnv(FastPropertyName("_MainTex")) : nullptr;
        // Zero covers both a material without a sheet and a sheet without the texture, so the
        // comparison also holds before the shared material's first draw.
        return env ? env->GetTextureID() : TextureID(0);
    };
    const TextureID sharedBefore = sharedMainTex();

    DrawGUITexture(Rectf(0, 0, 8, 8), &plain, color, &material);
    ASSERT_NE(material.GetProperties(), nullptr);
    // Unlike an element's own sheet, this path takes over the texture's UV scale.
    EXPECT_EQ(MainTexScaleOffset(*material.GetProperties()), Vector4f(0.5f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(material.GetProperties()->FindTexEnv(FastPropertyName("_MainTex"))->GetTextureID(), plain.GetTextureID());
    // The shared material was not touched.
    EXPECT_EQ(sharedMainTex(), sharedBefore);

    // Without a material the texture goes into the shared one, which keeps it after the call.
    DrawGUITexture(Rectf(0, 0, 8, 8), &padded, color, nullptr);
    const Prismal::PropertySheet* sheet = GetGUITextureMaterial().GetProperties();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(MainTexScaleOffset(*sheet), Vector4f(100.0f / 128.0f, 60.0f / 64.0f, 0.0f, 0.0f));
    EXPECT_EQ(sheet->FindTexEnv(FastPropertyName("_MainTex"))->GetEffectiveTextureID(), padded.GetPaddedTextureID());
}
} // namespace
} // namespace gui_tests
