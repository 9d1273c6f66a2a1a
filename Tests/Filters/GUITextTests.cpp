// Screen text on the recording device: the screen rect and the drawn quads in
// both placement modes (pixel snapping, the pixel offset, the transform's
// scale, grid fonts, a camera narrower than the window), tab stops, the
// material fallback, refused chunks, over-long texts and matrix saving.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Filters/FontTestSupport.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <cstring>
#include <string>
#include <vector>

namespace renderer_tests
{
namespace
{
// Draws GUI texts into a recording vertex buffer and checks where the glyphs land on a 480 x 320
// window. The buffer keeps the vertices, the indices and the matrices in force at each draw;
// helpers turn these back into pixels, so that the drawn box can be compared with GetScreenRect.
// The fixture puts a fixed-function test device and a render manager in place before each test,
// and builds small fonts with round glyph sizes so that expected positions can be worked out by
// hand.
constexpr Rectf kWindow(0.0f, 0.0f, 480.0f, 320.0f);

// Two identical passes make the number of draws per chunk tell the materials apart: two draws for
// this shader, one for the next.
const char kTwoPassShader[] = R"(Shader "Test/Text Two Passes" {
    Properties { _MainTex ("Font", 2D) = "white" {} }
    SubShader {
        Lighting Off Cull Off ZWrite Off ZTest Always
        BindChannels { Bind "Vertex", vertex Bind "TexCoord", texcoord }
        Pass { SetTexture [_MainTex] { combine texture } }
        Pass { SetTexture [_MainTex] { combine texture } }
    }
})";
const char kOnePassShader[] = R"(Shader "Test/Text One Pass" {
    SubShader { Pass { } }
})";

// Records every chunk (20-byte vertices decoded) and, per draw, the device's
// matrices.
class TextVBO final : public DynamicVBO
{
public:
    // The matrices are copies, because the text restores the device's matrices once it has drawn.
    struct Draw
    {
        uint32_t primitives;
        Matrix4x4f world, view, projection;
    };
    struct Chunk
    {
        uint32_t channelMask = 0, maxVertices = 0, maxIndices = 0;
        RenderMode mode = kDrawIndexedTriangles;
        std::vector<TextMeshVertex> vertices;
        std::vector<uint16_t> indices;
        std::vector<Draw> draws;
    };

    // On refusal the out pointers are left untouched and no chunk is recorded. Otherwise the
    // pointers lead into buffers that the next GetChunk refills, so the data must be written and
    // released before then.
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override
    {
        if (refuse)
            return false;
        chunks.push_back(Chunk{channelMask, maxVertices, maxIndices, renderMode, {}, {}, {}});
        m_Vertices.assign(maxVertices, TextMeshVertex{});
        // Filled with a large index so that one the code forgets to write stands out: in a chunk
        // of 8 vertices, 0xCDCD (52685) makes the at() lookup in DrawnBox throw.
        m_Indices.assign(maxIndices, 0xCDCD);
        *outVertices = m_Vertices.data();
        *outIndices = m_Indices.data();
        return true;
    }
    // Keeps only the part reported as used. The counts may not exceed the sizes requested in
    // GetChunk, and a chunk must have been granted before.
    void ReleaseChunk(uint32_t vertices, uint32_t indices) override
    {
        chunks.back().vertices.assign(m_Vertices.begin(), m_Vertices.begin() + vertices);
        chunks.back().indices.assign(m_Indices.begin(), m_Indices.begin() + indices);
    }
    void DrawChunk(const ChannelAssigns&, uint32_t primitives) override
    {
        // Counted ahead of the early return, so a draw made after a refused chunk is still
        // noticed.
        ++drawCalls;
        if (refuse || chunks.empty())
            return;
        const GfxDevice& device = GetGfxDevice();
        chunks.back().draws.push_back({primitives, Matrix4x4f(device.GetWorldMatrix()),
                                       Matrix4x4f(device.GetViewMatrix()), Matrix4x4f(device.GetProjectionMatrix())});
    }

    bool refuse = false;
    int drawCalls = 0;
    std::vector<Chunk> chunks;

private:
    std::vector<TextMeshVertex> m_Vertices;
    std::vector<uint16_t> m_Indices;
};

struct LoggedLine
{
    std::string message;
    std::string file;
    uint32_t mode;
};
std::vector<LoggedLine>& Logged()
{
    static std::vector<LoggedLine> lines;
    return lines;
}
void Observe(const LogEntryView& entry)
{
    Logged().push_back({entry.message, entry.file, entry.mode});
}

class GUITextTest : public FontFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the lines below take makeVBO from its device before
        // replacing that device with the fixed-function one.
        FontFixture::SetUp();
        // The fixed-function device, on which the test shaders' passes run.
        fixedFunction.dynamicVBO = &vbo;
        fixedFunction.makeVBO = device.makeVBO;
        SetGfxDevice(&fixedFunction);
        ResetGraphicsCaps();
        manager =
            static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
        objects.push_back(manager->GetInstanceID());
        ManagerTable::Set(kRenderManager, manager);
        manager->SetWindowRect(kWindow, nullptr);
        material = &NewMaterial(kTwoPassShader);
        // The list is static and outlives each test, so it is emptied before the observer starts
        // to fill it.
        Logged().clear();
        SetLogObserver(&Observe);
    }
    void TearDown() override
    {
        SetLogObserver(nullptr);
        ResetGraphicsCaps();
        // The manager is taken out of the table before the base fixture cleans up, so that the
        // table does not keep pointing at an object that may be gone.
        ManagerTable::Set(kRenderManager, nullptr);
        FontFixture::TearDown();
    }

    // The shader has to go through AfterLoad before a material is created from it. The instance
    // IDs of both are added to the fixture's object list.
    Velto::Material& NewMaterial(const char* shaderText)
    {
        std::string error;
        Shader* shader = BuildShader(shaderText, &error);
        EXPECT_NE(shader, nullptr) << error;
        objects.push_back(shader->GetInstanceID());
        shader->AfterLoad(kAfterLoadCreatedAtRuntime);
        Velto::Material* made = Velto::Material::CreateMaterial(*shader, 0);
        objects.push_back(made->GetInstanceID());
        return *made;
    }

    // A pixel font: 'A' and 'B' 10 pixels wide and 10 high (drawn below the
    // pen), a 4-pixel space, lines 10 pixels apart; the two-pass material is
    // its default material.
    Font& TextFont()
    {
        Font& font = NewFont(false, [&](Font& f) {
            for (uint32_t code : {uint32_t('A'), uint32_t('B')})
            {
                CharacterInfo info;
                info.index = code;
                // The negative height makes the glyph reach from the pen at y = 0 down to y = -10.
                info.vert = Rectf(0.0f, 0.0f, 10.0f, -10.0f);
                info.uv = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
                info.width = 10.0f;
                f.m_CharacterRects.push_back(info);
            }
            CharacterInfo space;
            space.index = ' ';
            space.width = 4.0f;
            f.m_CharacterRects.push_back(space);
            f.m_LineSpacing = 10.0f;
            f.m_DefaultMaterial = material;
        });
        return font;
    }

    // The position is a fraction of the viewport: the default of 0.5, 0.5 is pixel (240, 160) in
    // the test window. Anchor 4 centres the text on that point; tests that need it to start there
    // set anchor 0.
    GUIText& NewText(const char* text, Font& font, const Vector3f& position = Vector3f(0.5f, 0.5f, 0.0f))
    {
        Velto::GameObject& gameObject = NewObject("text", {"GUIText"});
        SetLocalPosition(gameObject, position);
        GUIText& element = *gameObject.QueryComponent<GUIText>();
        element.SetText(text);
        element.SetFont(&font);
        element.SetAnchor(4);
        return element;
    }

    // Where a drawn vertex lands, in pixels of a `rect`-sized viewport.
    static Vector2f ToPixels(const TextVBO::Draw& draw, const TextMeshVertex& vertex, const Rectf& rect)
    {
        // Maps clip space from -1..1 to pixels: clip x = 0 on a width of 480 gives 0.5 * 480 =
        // 240. The world matrix is left out, which is valid only while it is the identity during
        // drawing.
        const Vector3f clip = draw.projection.MultiplyPoint3(draw.view.MultiplyPoint3(vertex.position));
        return Vector2f((clip.x + 1.0f) * 0.5f * rect.width, (clip.y + 1.0f) * 0.5f * rect.height);
    }
    // The drawn box (min x, min y, width, height) of a chunk's glyph vertices.
    static Rectf DrawnBox(const TextVBO::Chunk& chunk, const Rectf& rect)
    {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        // Walks the indices rather than the vertices, so only corners that triangles use count
        // towards the box. The at() calls throw if the chunk was never drawn or an index lies
        // outside its vertices.
        for (uint16_t index : chunk.indices)
        {
            const Vector2f p = ToPixels(chunk.draws.at(0), chunk.vertices.at(index), rect);
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        return Rectf(x0, y0, x1 - x0, y1 - y0);
    }

    TextVBO vbo;
    TestGfxDevice fixedFunction{kGfxRendererOpenGLES11};
    RenderManager* manager = nullptr;
    Velto::Material* material = nullptr;
};

// Compares exactly, without tolerance: the matrices are expected to be built or restored with the
// very same values, not merely close ones.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

void ExpectRectNear(const Rectf& actual, const Rectf& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.width, expected.width, 1e-3f);
    EXPECT_NEAR(actual.height, expected.height, 1e-3f);
}

TEST_F(GUITextTest, PixelCorrectTextIsCentredOnItsAnchorOnWholePixelsWithEveryPass)
{
    GUIText& text = NewText("AB", TextFont());
    // 20 x 10 pixels around (240, 160).
    ExpectRectNear(text.GetScreenRect(kWindow), Rectf(230.0f, 155.0f, 20.0f, 10.0f));

    // The view is set first because setting it resets the world matrix; in another order the world
    // matrix would lose the value whose restoration is checked at the end.
    fixedFunction.SetViewMatrix(Matrix4x4f::identity.GetPtr());
    Matrix4x4f before;
    before.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    fixedFunction.SetProjectionMatrix(before.GetPtr());
    fixedFunction.SetWorldMatrix(before.GetPtr());
    text.Draw(kWindow);

    ASSERT_EQ(vbo.chunks.size(), 1u);
    const TextVBO::Chunk& chunk = vbo.chunks[0];
    EXPECT_EQ(chunk.channelMask, 9u);
    // Two glyphs take 4 vertices and 6 indices each, which gives 8 and 12, and 2 triangles each,
    // which gives the 4 primitives below.
    EXPECT_EQ(chunk.maxVertices, 8u);
    EXPECT_EQ(chunk.maxIndices, 12u);
    EXPECT_EQ(chunk.mode, DynamicVBO::kDrawIndexedTriangles);
    EXPECT_EQ(chunk.vertices.size(), 8u);
    ASSERT_EQ(chunk.draws.size(), 2u) << "every pass of the first subshader";
    for (const TextVBO::Draw& draw : chunk.draws)
    {
        EXPECT_EQ(draw.primitives, 4u);
        EXPECT_TRUE(SameMatrix(draw.projection, MakePixelOrthoMatrix(Rectf(0.0f, 0.0f, 480.0f, 320.0f))));
        EXPECT_TRUE(SameMatrix(draw.world, Matrix4x4f::identity)) << "setting the view resets the world matrix";
    }
    for (const TextMeshVertex& vertex : chunk.vertices)
    {
        const Vector2f p = ToPixels(chunk.draws[0], vertex, kWindow);
        // The distance to the nearest whole number must be almost zero, so each corner sits on a
        // pixel boundary.
        EXPECT_NEAR(p.x, std::floor(p.x + 0.5f), 1e-3f);
        EXPECT_NEAR(p.y, std::floor(p.y + 0.5f), 1e-3f);
    }
    ExpectRectNear(DrawnBox(chunk, kWindow), Rectf(230.0f, 155.0f, 20.0f, 10.0f));

    EXPECT_TRUE(SameMatrix(Matrix4x4f(fixedFunction.GetProjectionMatrix()), before)) << "matrices restored";
    EXPECT_TRUE(SameMatrix(Matrix4x4f(fixedFunction.GetWorldMatrix()), before));
    EXPECT_TRUE(SameMatrix(Matrix4x4f(fixedFunction.GetViewMatrix()), Matrix4x4f::identity));
}

TEST_F(GUITextTest, PixelOffsetMovesRectAndDrawingTenPixelsInBothModes)
{
    Font& font = TextFont();
    for (bool pixelCorrect : {true, false})
    {
        SCOPED_TRACE(pixelCorrect ? "pixel correct" : "scaled");
        GUIText& text = NewText("AB", font);
        // A scale of one is set explicitly, because the transform's scale affects the size in
        // scaled mode.
        SetLocalScale(*text.GetGameObject(), Vector3f(1.0f, 1.0f, 1.0f));
        text.SetPixelCorrect(pixelCorrect);
        const Rectf rect = text.GetScreenRect(kWindow);
        vbo.chunks.clear();
        text.Draw(kWindow);
        ASSERT_EQ(vbo.chunks.size(), 1u);
        const Rectf drawn = DrawnBox(vbo.chunks[0], kWindow);

        // The offset is set after the first rect and box were taken, so both serve as the
        // baseline. It counts in pixels even in scaled mode, where positions are fractions of the
        // viewport: 10 must shift the result by 10 pixels, not by 10 viewports.
        text.SetPixelOffset(Vector2f(10.0f, 0.0f));
        Rectf moved = rect;
        moved.x += 10.0f;
        ExpectRectNear(text.GetScreenRect(kWindow), moved);
        vbo.chunks.clear();
        text.Draw(kWindow);
        ASSERT_EQ(vbo.chunks.size(), 1u);
        Rectf drawnMoved = drawn;
        drawnMoved.x += 10.0f;
        ExpectRectNear(DrawnBox(vbo.chunks[0], kWindow), drawnMoved);
    }
}

TEST_F(GUITextTest, ScaledPixelFontTextIsATenthOfTheViewportPerTwentyPixelsAtScaleOne)
{
    GUIText& text = NewText("AB", TextFont());
    text.SetPixelCorrect(false);
    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        // Expected widths are 0.1 * 480 = 48 pixels at scale 1 and 96 at scale 2.
        SetLocalScale(*text.GetGameObject(), Vector3f(scale, scale, 1.0f));
        // 20 pixels x 0.1 x 0.05 = 0.1 of the viewport per unit of scale.
        EXPECT_NEAR(text.GetScreenRect(kWindow).width, 0.1f * scale * 480.0f, 1e-3f);
        vbo.chunks.clear();
        text.Draw(kWindow);
        ASSERT_EQ(vbo.chunks.size(), 1u);
        const TextVBO::Chunk& chunk = vbo.chunks[0];
        ASSERT_FALSE(chunk.draws.empty());
        Matrix4x4f unitOrtho;
        // In scaled mode the projection spans 0 to 1 on both axes, so the box is measured against
        // a 1 x 1 rect and comes out as fractions of the viewport. Its centre must stay at 0.5
        // whatever the scale.
        unitOrtho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        EXPECT_TRUE(SameMatrix(chunk.draws[0].projection, unitOrtho));
        const Rectf box = DrawnBox(chunk, Rectf(0.0f, 0.0f, 1.0f, 1.0f));
        EXPECT_NEAR(box.width, 0.1f * scale, 1e-5f);
        EXPECT_NEAR(box.x + box.width * 0.5f, 0.5f, 1e-5f);
    }
}

TEST_F(GUITextTest, GridFontCellsAreDrawnAtTheirPixelSize)
{
    Texture2D& texture = NewTexture(128, 128);
    Font& font = NewFont(true, [&](Font& f) {
        f.m_Texture = &texture;
        f.m_DefaultMaterial = material;
        f.m_LineSpacing = 1.0f;
    });
    GUIText& text = NewText("AB", font);
    text.Draw(kWindow);
    ASSERT_EQ(vbo.chunks.size(), 1u);
    const TextVBO::Chunk& chunk = vbo.chunks[0];
    ASSERT_EQ(chunk.vertices.size(), 8u);
    for (int glyph = 0; glyph < 2; ++glyph)
    {
        // Vertices 0 and 2 of each quad are opposite corners, so their differences give width and
        // height. The absolute value keeps the check independent of the direction in which the
        // quad is laid out.
        const Vector2f a = ToPixels(chunk.draws.at(0), chunk.vertices[size_t(4 * glyph)], kWindow);
        const Vector2f c = ToPixels(chunk.draws.at(0), chunk.vertices[size_t(4 * glyph + 2)], kWindow);
        EXPECT_NEAR(std::fabs(c.x - a.x), 8.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(c.y - a.y), 8.0f, 1e-3f);
    }
    // Two cells of 8 pixels make 16 x 8, centred on (240, 160): 240 - 8 = 232 and 160 - 4 = 156.
    ExpectRectNear(text.GetScreenRect(kWindow), Rectf(232.0f, 156.0f, 16.0f, 8.0f));
}

TEST_F(GUITextTest, ScreenRectUsesTheWindowAndDrawingTheCameraRect)
{
    GUIText& text = NewText("AB", TextFont());
    const Rectf leftHalf(0.0f, 0.0f, 240.0f, 320.0f);
    // The rect passed in is half as wide as the render manager's window, yet the result is centred
    // at 0.5 * 480 = 240. Drawing with the same rect centres at 0.5 * 240 = 120, as checked below.
    const Rectf rect = text.GetScreenRect(leftHalf);
    EXPECT_NEAR(rect.x + rect.width * 0.5f, 240.0f, 1e-3f);
    text.Draw(leftHalf);
    ASSERT_EQ(vbo.chunks.size(), 1u);
    const Rectf drawn = DrawnBox(vbo.chunks[0], leftHalf);
    EXPECT_NEAR(drawn.x + drawn.width * 0.5f, 120.0f, 1e-3f);
    EXPECT_TRUE(
        SameMatrix(vbo.chunks[0].draws.at(0).projection, MakePixelOrthoMatrix(Rectf(0.0f, 0.0f, 240.0f, 320.0f))));
}

TEST_F(GUITextTest, TabStopsAreNotScaledByTheCharacterSize)
{
    // Tab width = 4 x the space's 4 units = 16 layout units; the glyph after
    // the tab starts there although glyphs are drawn at a tenth.
    GUIText& text = NewText("\tA", TextFont());
    // Anchor 0 starts the line at x = 0, so the vertex positions below can be read directly as
    // distances from the start of the line.
    text.SetAnchor(0);
    text.SetPixelCorrect(false);
    text.Draw(kWindow);
    ASSERT_EQ(vbo.chunks.size(), 1u);
    // The tab takes up a quad of its own, so the letter's vertices begin at index 4.
    ASSERT_EQ(vbo.chunks[0].vertices.size(), 8u);
    EXPECT_FLOAT_EQ(vbo.chunks[0].vertices[4].position.x, 16.0f);
    // The glyph is 10 wide and drawn at a tenth, so its far edge is at 16 + 10 * 0.1 = 17. Had the
    // tab been scaled as well, the glyph would start at 1.6.
    EXPECT_FLOAT_EQ(vbo.chunks[0].vertices[5].position.x, 17.0f) << "the glyph itself at a tenth";
}

TEST_F(GUITextTest, NothingIsDrawnForAnEmptyTextOrARefusedChunk)
{
    GUIText& text = NewText("", TextFont());
    text.Draw(kWindow);
    EXPECT_TRUE(vbo.chunks.empty());
    EXPECT_EQ(text.GetScreenRect(kWindow), Rectf(0.0f, 0.0f, 0.0f, 0.0f));

    text.SetText("AB");
    // With the chunk refused there is nothing to draw, so no draw call may follow, and the
    // projection must be the same afterwards as before.
    vbo.refuse = true;
    const Matrix4x4f projection(fixedFunction.GetProjectionMatrix());
    text.Draw(kWindow);
    EXPECT_EQ(vbo.drawCalls, 0);
    EXPECT_TRUE(SameMatrix(Matrix4x4f(fixedFunction.GetProjectionMatrix()), projection));
}

TEST_F(GUITextTest, FontAndMaterialFallBackToTheFontsDefaultMaterial)
{
    Velto::Material& onePass = NewMaterial(kOnePassShader);
    Font& font = TextFont();
    GUIText& text = NewText("AB", font);
    // The element has no material yet, so the pair holds the one the font was built with. A
    // material set on the element takes precedence, and clearing it brings the font's back.
    EXPECT_EQ(text.GetFontAndMaterial(), std::make_pair(&font, material));
    text.SetMaterial(&onePass);
    EXPECT_EQ(text.GetFontAndMaterial(), std::make_pair(&font, &onePass));
    text.Draw(kWindow);
    ASSERT_EQ(vbo.chunks.size(), 1u);
    EXPECT_EQ(vbo.chunks[0].draws.size(), 1u) << "the element's own material";

    text.SetMaterial(PPtr<Velto::Material>());
    text.Draw(kWindow);
    ASSERT_EQ(vbo.chunks.size(), 2u);
    EXPECT_EQ(vbo.chunks[1].draws.size(), 2u) << "the font's default material";
}

TEST_F(GUITextTest, AnOverLongTextIsCutToWhatSixteenBitIndicesReachAndLoggedOnce)
{
    // One hundred characters more than the limit, so the text has to be cut.
    GUIText& text = NewText(std::string(GUIText::kMaxTextUnits + 100, 'A').c_str(), TextFont());
    text.SetAnchor(0);
    text.Draw(kWindow);
    text.Draw(kWindow);
    ASSERT_EQ(vbo.chunks.size(), 2u);
    // 16250 characters of 4 vertices each make 65000, so the largest index is 64999 and still fits
    // in 16 bits, whose highest value is 65535.
    EXPECT_EQ(vbo.chunks[0].maxVertices, 65000u);
    EXPECT_EQ(vbo.chunks[0].vertices.size(), 65000u);
    uint16_t largest = 0;
    for (uint16_t index : vbo.chunks[0].indices)
        largest = std::max(largest, index);
    EXPECT_EQ(largest, 64999);
    int errors = 0;
    for (const LoggedLine& line : Logged())
        if (line.message.find("shows only the first 16250") != std::string::npos)
        {
            ++errors;
            EXPECT_NE(line.message.find("'text'"), std::string::npos) << line.message;
            EXPECT_EQ(line.file, "Runtime/Camera/RenderLayers/GUIText");
        }
    // Two draws of the same text give one message, which names the game object so that the text
    // can be found.
    EXPECT_EQ(errors, 1);
    // Measured on the same units as drawn: 16250 glyphs of 10 pixels.
    EXPECT_NEAR(text.GetScreenRect(kWindow).width, 162500.0f, 1e-3f);
}
} // namespace
} // namespace renderer_tests
