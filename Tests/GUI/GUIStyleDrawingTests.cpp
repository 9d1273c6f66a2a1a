// GUI styles drawing and measuring on the recording device: every GUI texture
// draw is recorded as its quad's bounds, colour, vertex count and the clip
// rectangle at that moment, every text mesh draw as the text material's
// colour and the view matrix it was drawn with. The built-in resources file
// holds the GUI shaders; the text uses a pixel font made here (advances a 5,
// b 6, space 3, line spacing 10).
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GUI/GUIRegistration.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/TestGfxDevice.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The missing-font test looks for this as a substring of the logged messages, so it must follow
// the wording of the message character for character.
const char kNoFont[] = "Couldn't load default font or font material!";

// What reached the device, in order.
struct Drawn
{
    // Tells which fields hold data. A texture draw fills rect, color and vertices, a text draw
    // fills textColor and view, and both fill clip. The other fields keep their defaults, so a
    // test has to know the kind before it reads them.
    bool text = false;
    // Textures: the bounds of the quad's vertices (x, y, width, height).
    Rectf rect;
    ColorRGBA32 color;
    int vertices = 0;
    // Texts: the text material's colour and the view matrix.
    ColorRGBAf textColor;
    Matrix4x4f view;
    Rectf clip;
};

// One log shared by both recorders and the tests, so its order is the order of drawing across
// textures and texts. Being static it outlives a single test: SetUp clears it, and a test that
// draws in several rounds has to clear it between them.
std::vector<Drawn>& Log()
{
    static std::vector<Drawn> log;
    return log;
}

// The drawing code fills a chunk through an untyped pointer, so the order and size of these fields
// must match the vertices it writes. If they drift apart, the bounds and colours read back in
// ReleaseChunk are meaningless.
struct GUIVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};

// Lends its own memory to the drawing code and reads the written vertices back when the chunk is
// released. Nothing is rendered; the log entry is the whole result of a draw.
class RecordingDynamicVBO final : public DynamicVBO
{
public:
    // The stride argument is ignored, because the memory is laid out as GUIVertex. The pointers
    // handed out hold until the next call, when assign may reallocate both vectors, so one chunk
    // can be open at a time.
    bool GetChunk(uint32_t, uint32_t maxVertices, uint32_t maxIndices, RenderMode, void** outVertices,
                  void** outIndices) override
    {
        // Assigning instead of resizing wipes the previous chunk, so a vertex left unwritten shows
        // up as zeros and not as data of an earlier draw.
        m_Vertices.assign(maxVertices, GUIVertex());
        m_Indices.assign(maxIndices, 0);
        *outVertices = m_Vertices.data();
        *outIndices = m_Indices.data();
        return true;
    }
    // Turns the finished chunk into one log entry. The loop stops at actualVertices because the
    // rest of the buffer is spare room filled with zeros, which would pull the bounds towards the
    // origin.
    void ReleaseChunk(uint32_t actualVertices, uint32_t) override
    {
        Drawn d;
        d.vertices = int(actualVertices);
        // The bounds start inside out, far beyond any coordinate used here, so the first vertex
        // sets all four. A chunk released with no vertices keeps them and is logged with a width
        // and height of about -2e9, which no expected rectangle matches.
        float x0 = 1e9f;
        float y0 = 1e9f;
        float x1 = -1e9f;
        float y1 = -1e9f;
        for (uint32_t i = 0; i < actualVertices; ++i)
        {
            x0 = std::min(x0, m_Vertices[i].position.x);
            x1 = std::max(x1, m_Vertices[i].position.x);
            y0 = std::min(y0, m_Vertices[i].position.y);
            y1 = std::max(y1, m_Vertices[i].position.y);
        }
        d.rect = Rectf(x0, y0, x1 - x0, y1 - y0);
        // The first vertex stands for the whole quad, which is enough while a draw gives all its
        // vertices one tint. The check keeps an empty chunk from reading a vertex that may not
        // exist.
        d.color = actualVertices ? m_Vertices[0].color : ColorRGBA32();
        // Read at this moment because a style puts the previous clip rectangle back once it has
        // drawn; after the call the narrowed one is gone.
        d.clip = GUI::GetClipRect();
        Log().push_back(d);
    }
    // The entry was already made on release. Logging here too would count each quad twice and
    // break the tests that compare the size of the log.
    void DrawChunk(const ChannelAssigns&, uint32_t) override {}

private:
    std::vector<GUIVertex> m_Vertices;
    std::vector<uint16_t> m_Indices;
};

// A mesh buffer that records each draw as a text draw.
class RecordingMeshVBO final : public VBO
{
public:
    // Vertex data is dropped, so a text's glyph quads never reach the log. What the tests can
    // check of a text draw is its colour, matrix and clip, and the mesh itself through the
    // generator cache.
    void UpdateVertexData(const VertexBufferData&) override {}
    void UpdateIndexData(const VertexBufferData&) override {}
    // Both draw entry points lead to Record, so a text counts as one draw whichever of them the
    // mesh code picks.
    void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        Record();
    }
    void DrawCustomIndexed(const ChannelAssigns&, const void*, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
        Record();
    }
    bool MapVertexStream(VertexBufferData&) override { return false; }
    void UnmapVertexStream() override {}
    int MapVertexStreamNoUpload(VertexBufferData&) override { return 0; }
    bool GetVertexStreams(VertexBufferData&) override { return false; }
    bool IsVertexBufferLost() const override { return false; }
    size_t GetVertexDataSize() const override { return 0; }

private:
    // Takes the state from the globals because the draw call does not carry it. It has to run
    // inside the draw: the text material is shared and the view matrix is put back afterwards. The
    // text material must exist by then, as it is used without a null test.
    static void Record()
    {
        Drawn d;
        d.text = true;
        d.textColor = GUI::GetTextMaterial()->GetColor(FastPropertyName("_Color"));
        d.view = Matrix4x4f(GetGfxDevice().GetViewMatrix());
        d.clip = GUI::GetClipRect();
        Log().push_back(d);
    }
};

// Widens each char to one 16-bit unit without decoding anything, so it is right for the plain
// ASCII texts used here and not for UTF-8 sequences.
std::vector<uint16_t> Units(const std::string& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

// Builds a font with glyphs for 'a', 'b' and the space, without a texture. The caller owns the
// result: NewFont puts it on the fixture's clean-up list, while the resource provider hands it on
// to the builder.
Font* MakePixelFont(float lineSpacing = 10.0f)
{
    auto* font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault));
    font->ResetToDefaults();
    font->m_GridFont = false;
    font->m_LineSpacing = lineSpacing;
    // The three advances differ, so an expected width shows which characters were counted: "aa" is
    // 10, "ab" is 11 and "aa bb" is 10 + 3 + 12 = 25.
    for (auto [code, advance] : {std::pair<uint32_t, float>{'a', 5.0f}, {'b', 6.0f}, {' ', 3.0f}})
    {
        CharacterInfo info;
        info.index = code;
        // The quad is as wide as the advance and 8 high, with a negative height. It is lower than
        // the line spacing of 10, so the line heights expected in the tests come from the spacing
        // and not from the glyph.
        info.vert = Rectf(0.0f, 0.0f, advance, -8.0f);
        info.uv = Rectf(float(code) / 256.0f, 0.0f, 1.0f / 256.0f, 1.0f);
        info.width = advance;
        font->m_CharacterRects.push_back(info);
    }
    // Comes last, as after a real load, when the flags and character rectangles are in place. A
    // test that changes m_GridFont afterwards has to call it again.
    font->AfterLoad(kAfterLoadFromFile);
    return font;
}

// Gives each test a device that records, a resources file written on the spot and a list of
// objects to destroy. Derived fixtures choose the font: none, a pixel font of the test's own, or a
// built-in one.
class GUIStyleDrawing : public testing::Test
{
protected:
    // Set before SetUp: the resources file also holds the built-in font.
    bool withBuiltinFont = false;

    // The order matters. Classes are registered before objects are created, the device and its
    // buffers are in place before textures and shaders are made, and the providers are registered
    // before the resources file is written from them. The path is remapped before the resource
    // manager opens the file.
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterGUIClasses);
        Log().clear();
        SetGfxDevice(&device);
        ResetGraphicsCaps();
        device.dynamicVBO = &dynamicVBO;
        // A new buffer for each request, as each mesh needs its own. The fixture keeps no pointer
        // to it, so releasing it is up to whoever asked.
        device.makeVBO = [] { return new RecordingMeshVBO(); };
        Prismal::InitializeGlobalProperties();
        InitializeBuiltinTextures();
        GUI::ResetGlobals();
        persistent.reset(new PathNamePersistentManager(0, 2));
        persistent->EnsureMinimumFileInstanceID();

        std::string error;
        for (const auto& [file, text] : GetBuiltinShaderSources())
        {
            // With 0 as the start position rfind can match at the beginning alone, which makes
            // this a prefix test. Other built-in shaders are left out, since building them would
            // add work and nothing for these tests.
            if (file.rfind("Internal-GUITexture", 0) != 0)
                continue;
            // The provider captures a copy of its own, because it is kept beyond this pass of the
            // loop and the loop's reference would dangle. A structured binding cannot be captured
            // directly before C++20 either.
            const std::string source = text;
            ASSERT_TRUE(RegisterBuiltinResourceProvider(
                file, "Shader",
                [source] {
                    std::string ignored;
                    return static_cast<Object*>(BuildShader(source, &ignored));
                },
                &error))
                << error;
        }
        if (withBuiltinFont)
        {
            // The spacing of 12 instead of the usual 10 lets a test tell this font from one made
            // by NewFont through the line height alone.
            ASSERT_TRUE(RegisterBuiltinResourceProvider(
                "Arial.ttf", "Font", [] { return static_cast<Object*>(MakePixelFont(12.0f)); }, &error))
                << error;
        }
        const std::string path = folder.Path() + "/velto default resources";
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        // The resource manager asks for a fixed file name; the remap leads that name to the file
        // just written in the temporary folder, so nothing installed on the machine is read.
        persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        GetBuiltinResourceManager().InitializeResources();
        // Set after ResetGlobals, so that the reset cannot undo it. It is larger than the
        // rectangles the tests draw, the widest being 300, so a draw is cut only where a test sets
        // a smaller clip itself.
        GUI::SetClipRect(Rectf(0.0f, 0.0f, 1000.0f, 1000.0f));
    }
    // Takes things down from user to provider. The text cache goes first, while its fonts, its
    // meshes and the device still exist, then the GUI's globals, the test's objects, the resources
    // and the built-in textures. The device goes last, because destroying meshes and textures may
    // still call it.
    void TearDown() override
    {
        TextMeshGenerator2::Flush();
        GUI::ResetGlobals();
        for (Object* object : objects)
            Object::Destroy(object);
        ClearBuiltinResourceProviders();
        persistent.reset();
        CleanupBuiltinTextures();
        Prismal::CleanupGlobalProperties();
        device.makeVBO = nullptr;
        ResetGraphicsCaps();
        SetGfxDevice(nullptr);
    }

    // The font is destroyed in TearDown, so a test must not destroy it itself. The same holds for
    // textures from NewTexture.
    Font* NewFont(float lineSpacing = 10.0f)
    {
        Font* font = MakePixelFont(lineSpacing);
        objects.push_back(font);
        return font;
    }
    Texture2D* NewTexture(int width, int height)
    {
        auto* texture =
            static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
        texture->ResetToDefaults();
        // A plain expectation and not an assertion, because gtest's fatal assertions need a
        // function returning void and this one returns the texture.
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
        objects.push_back(texture);
        return texture;
    }
    // A style with the test font.
    GUIStyle TextStyle()
    {
        GUIStyle style;
        // Null unless the fixture is GUIStyleWithFont, whose SetUp makes the font. In the other
        // fixtures such a style falls back to the default font.
        style.m_Font = font;
        return style;
    }
    // The units are stored in the fixture so that the pointer given to UTF16String holds until the
    // test is over. When the outer vector grows it moves the inner ones, and a moved vector keeps
    // its buffer, so strings made earlier stay valid.
    UTF16String Text(const std::string& text)
    {
        texts.push_back(Units(text));
        return UTF16String(texts.back().data(), int32_t(texts.back().size()));
    }
    // Copies the texture draws out in drawing order. The copies are independent of the log, so a
    // test may clear it and still use them. TextDraws does the same for texts.
    static std::vector<Drawn> Textures()
    {
        std::vector<Drawn> result;
        for (const Drawn& d : Log())
            if (!d.text)
                result.push_back(d);
        return result;
    }
    static std::vector<Drawn> TextDraws()
    {
        std::vector<Drawn> result;
        for (const Drawn& d : Log())
            if (d.text)
                result.push_back(d);
        return result;
    }
    // The translation sits in the last column, in rows 0 and 1. For a text draw it is the point at
    // which the style placed the text.
    static Vector2f Translation(const Matrix4x4f& m) { return Vector2f(m.Get(0, 3), m.Get(1, 3)); }

    TestGfxDevice device;
    RecordingDynamicVBO dynamicVBO;
    std::unique_ptr<PersistentManager> persistent;
    TempFolder folder;
    std::vector<Object*> objects;
    std::vector<std::vector<uint16_t>> texts;
    Font* font = nullptr;
};

class GUIStyleWithFont : public GUIStyleDrawing
{
protected:
    void SetUp() override
    {
        // The base has to run first: the font is created through the object model, which exists
        // only once it has started.
        GUIStyleDrawing::SetUp();
        font = NewFont();
    }
};

class GUIStyleWithBuiltinFont : public GUIStyleDrawing
{
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which reads the flag while it registers the providers.
        // Set later, the file would already be written without the font.
        withBuiltinFont = true;
        GUIStyleDrawing::SetUp();
    }
};

// Compares exactly and field by field, so a failure names the value that is off. That suits
// rectangles made of whole pixels; a value with a rounding error would need a tolerance.
void ExpectRect(const Rectf& expected, const Rectf& actual)
{
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.width, actual.width);
    EXPECT_EQ(expected.height, actual.height);
}
} // namespace

TEST_F(GUIStyleWithFont, DrawSnapsEdgesWhileTheSelectionDrawSnapsEachValue)
{
    GUIStyle style = TextStyle();
    style.m_Normal.background = NewTexture(8, 8);
    const Rectf r(10.4f, 10.4f, 20.2f, 20.2f);
    style.Draw(r, UTF16String(), nullptr, false, false, false, false);
    style.DrawWithTextSelection(r, UTF16String(), nullptr, false, false, false, false, false, 0, 0,
                                ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
    const std::vector<Drawn> drawn = Textures();
    ASSERT_EQ(2u, drawn.size());
    // Right edge floor(30.6 + 0.5) = 31: pixels 10 .. 31.
    ExpectRect(Rectf(10, 10, 21, 21), drawn[0].rect);
    // Here position and size are rounded apart: 10.4 gives 10 and 20.2 gives 20, so the right edge
    // is at 30 and not at 31.
    ExpectRect(Rectf(10, 10, 20, 20), drawn[1].rect);
}

TEST_F(GUIStyleWithFont, BackgroundsAreNineSlicesGrownByTheOverflowInTheTintWithTheBlendMaterial)
{
    GUIStyle style = TextStyle();
    Texture2D* background = NewTexture(16, 16);
    style.m_Hover.background = background;
    // A second background of another size and identity, so that the texture test below fails if
    // the normal state is picked instead of the hover state.
    style.m_Normal.background = NewTexture(4, 4);
    style.m_Border = RectOffset{4, 4, 4, 4};
    style.m_Overflow = RectOffset{1, 2, 3, 4};
    GUI::SetColor(ColorRGBAf(1.0f, 0.5f, 1.0f, 1.0f));
    GUI::SetBackgroundColor(ColorRGBAf(0.5f, 1.0f, 1.0f, 1.0f));
    style.Draw(Rectf(10, 20, 30, 40), UTF16String(), nullptr, true, false, false, false);
    ASSERT_EQ(1u, Log().size());
    // The offsets are left, right, top, bottom. Left 1 and top 3 move the corner from (10, 20) to
    // (9, 17); the width grows by 1 + 2 to 33 and the height by 3 + 4 to 47.
    ExpectRect(Rectf(9, 17, 33, 47), Log()[0].rect);
    // Nine slices share a grid of 4 by 4 vertices.
    EXPECT_EQ(16, Log()[0].vertices);
    // The tint is the product of the GUI colour and the background colour: red 1 x 0.5, green 0.5
    // x 1, blue and alpha 1.
    EXPECT_EQ(ColorRGBA32(ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f)), Log()[0].color);
    Velto::Material* blend = GUI::GetBlendMaterial();
    ASSERT_NE(nullptr, blend);
    EXPECT_EQ(13, blend->GetObjectFlags());
    ASSERT_NE(nullptr, blend->GetProperties());
    EXPECT_EQ(background->GetTextureID(),
              blend->GetProperties()->FindTexEnv(FastPropertyName("_MainTex"))->GetTextureID());

    // A state without a background draws none.
    Log().clear();
    GUIStyle bare = TextStyle();
    bare.Draw(Rectf(10, 20, 30, 40), UTF16String(), nullptr, true, false, false, false);
    EXPECT_TRUE(Log().empty());
}

TEST_F(GUIStyleWithFont, TheContentBoxIsFittedPlacedAndAligned)
{
    struct Case
    {
        const char* name;
        int imagePosition;
        int alignment;
        RectOffset padding;
        Vector2f contentOffset;
        Rectf rect;
        int imageWidth, imageHeight;
        std::string text;
        // Width 0: not drawn.
        Rectf image;
        // The text's anchor, which across depends on the alignment. "aaaa" centred in 100 is
        // placed at 50, its middle, and "aa" aligned to the lower right at 100, its right edge.
        // Down it is the top of the text: 100 - 10 = 90.
        Vector2f textOffset;
    };
    // Beside an image the text is centred on its height: (40 - 10) / 2 = 15 for the shrunk image,
    // (16 - 10) / 2 = 3 for the small one. The image-only case of 40 x 40 in a height of 20 is
    // halved on both sides. In the centred case the padded rectangle is 80 x 40 at (10, 10), so a
    // 20 x 20 image lands at (40, 20) and the offset takes it to (43, 25).
    const Case cases[] = {
        // 60 wide text: the image fits (100 - 60) / 64 = 0.625 of its size,
        // the text starts one pixel right of it.
        {"image left", 0, 0, {}, {0, 0}, {0, 0, 100, 64}, 64, 64, std::string(12, 'a'), {0, 0, 40, 40}, {41, 15}},
        // Never larger than its own size.
        {"small image left", 0, 0, {}, {0, 0}, {0, 0, 300, 300}, 16, 16, "aa", {0, 0, 16, 16}, {17, 3}},
        {"image only", 2, 0, {}, {0, 0}, {0, 0, 300, 300}, 16, 16, "", {0, 0, 16, 16}, {0, 0}},
        {"image only shrunk", 2, 0, {}, {0, 0}, {0, 0, 50, 20}, 40, 40, "", {0, 0, 20, 20}, {0, 0}},
        // Middle centre: the box is centred in the padded rectangle, then
        // moved by the content offset.
        {"centred", 2, 4, {10, 10, 10, 10}, {3, 5}, {0, 0, 100, 60}, 20, 20, "", {43, 25, 20, 20}, {0, 0}},
        {"image above", 1, 1, {}, {0, 0}, {0, 0, 100, 100}, 20, 20, "aaaa", {40, 0, 20, 20}, {50, 20}},
        {"text only", 3, 8, {}, {0, 0}, {0, 0, 100, 100}, 20, 20, "aa", {0, 0, 0, 0}, {100, 90}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Log().clear();
        GUIStyle style = TextStyle();
        style.m_ImagePosition = c.imagePosition;
        style.m_Alignment = c.alignment;
        style.m_Padding = c.padding;
        style.m_ContentOffset = c.contentOffset;
        Texture2D* image = NewTexture(c.imageWidth, c.imageHeight);
        style.Draw(c.rect, Text(c.text), image, false, false, false, false);
        const std::vector<Drawn> images = Textures();
        // The count is tested before the first element is read. A fatal assertion would do that
        // too, but it would leave the test and skip the remaining cases.
        if (c.image.width == 0.0f)
            EXPECT_TRUE(images.empty());
        else if (images.size() == 1u)
            ExpectRect(c.image, images[0].rect);
        else
            ADD_FAILURE() << images.size() << " textures drawn";
        const std::vector<Drawn> textDraws = TextDraws();
        if (c.text.empty())
            EXPECT_TRUE(textDraws.empty());
        else if (textDraws.size() == 1u)
            EXPECT_EQ(c.textOffset, Translation(textDraws[0].view));
        else
            ADD_FAILURE() << textDraws.size() << " texts drawn";
    }
}

TEST_F(GUIStyleWithFont, ContentIsClippedOnlyWhenItDoesNotFit)
{
    GUIStyle style = TextStyle();
    style.m_Clipping = 1;
    style.m_ImagePosition = 2;
    style.m_Padding = RectOffset{2, 2, 2, 2};
    style.m_ContentOffset = Vector2f(1, 1);
    style.m_ClipOffset = Vector2f(3, 0);
    const Rectf outer(0, 0, 500, 500);
    GUI::SetClipRect(outer);
    style.Draw(Rectf(10, 10, 40, 40), UTF16String(), NewTexture(20, 20), false, false, false, false);
    ASSERT_EQ(1u, Log().size());
    // The padded rectangle is 36 x 36 and the image 20 x 20, so the content fits and the outer
    // clip stays in force although clipping is on.
    ExpectRect(outer, Log()[0].clip);

    // A text wider than the padded rectangle does not fit.
    style.m_ImagePosition = 3;
    Log().clear();
    style.Draw(Rectf(10, 10, 40, 40), Text(std::string(20, 'a')), nullptr, false, false, false, false);
    ASSERT_EQ(1u, Log().size());
    // The text is 100 wide against 36. The clip is the padded rectangle at (12, 12), moved by the
    // content offset (1, 1) and the clip offset (3, 0) to (16, 13), with its size unchanged.
    ExpectRect(Rectf(16, 13, 36, 36), Log()[0].clip);
    ExpectRect(outer, GUI::GetClipRect());

    // The clip is the intersection with the current one.
    GUI::SetClipRect(Rectf(0, 0, 20, 20));
    Log().clear();
    style.Draw(Rectf(10, 10, 40, 40), Text(std::string(20, 'a')), nullptr, false, false, false, false);
    ASSERT_EQ(1u, Log().size());
    // From (16, 13) to the current clip's edge at 20 there are 4 pixels across and 7 down. The
    // line after checks that the caller's clip comes back, not the narrowed one.
    ExpectRect(Rectf(16, 13, 4, 7), Log()[0].clip);
    ExpectRect(Rectf(0, 0, 20, 20), GUI::GetClipRect());
}

TEST_F(GUIStyleWithFont, TextIsTintedAndDrawnAtItsOffsetWithBothMatricesRestored)
{
    GUIStyle style = TextStyle();
    style.m_Normal.textColor = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
    GUI::SetColor(ColorRGBAf(0.5f, 1.0f, 1.0f, 1.0f));
    GUI::SetContentColor(ColorRGBAf(1.0f, 1.0f, 0.5f, 0.5f));
    // The view and world matrices get different contents, so a draw that restores one into the
    // other or leaves either changed is caught below.
    Matrix4x4f view;
    view.SetTranslate(Vector3f(7, 8, 9));
    Matrix4x4f world;
    world.SetScale(Vector3f(2, 3, 4));
    device.SetViewMatrix(view.GetPtr());
    device.SetWorldMatrix(world.GetPtr());
    style.Draw(Rectf(5, 6, 100, 100), Text("ab"), nullptr, false, false, false, false);
    ASSERT_EQ(1u, Log().size());
    // The style's text colour times the GUI colour times the content colour: red 1 x 0.5 x 1,
    // green 0.5 x 1 x 1, blue 0.25 x 1 x 0.5 and alpha 1 x 1 x 0.5.
    EXPECT_EQ(ColorRGBAf(0.5f, 0.5f, 0.125f, 0.5f), Log()[0].textColor);
    Matrix4x4f expected;
    // A bare translation to the rectangle's corner. The caller's view of (7, 8, 9) must be
    // replaced for the draw and not combined with it, or the result would be (12, 14, 9).
    expected.SetTranslate(Vector3f(5, 6, 0));
    EXPECT_TRUE(expected.NearlyEqual(Log()[0].view, 1e-5f));
    EXPECT_TRUE(view.NearlyEqual(Matrix4x4f(device.GetViewMatrix()), 1e-5f));
    EXPECT_TRUE(world.NearlyEqual(Matrix4x4f(device.GetWorldMatrix()), 1e-5f));
    Velto::Material* text = GUI::GetTextMaterial();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(13, text->GetObjectFlags());
    // Making a GUI material makes the clip texture.
    EXPECT_NE(nullptr, GUI::GetGUIClipTexture());
}

// Under the address sanitizer a draw or a flush through a freed mesh fails the run.
TEST_F(GUIStyleWithFont, TextWhoseCachedMeshWasDestroyedElsewhereIsLaidOutAgain)
{
    GUIStyle style = TextStyle();
    style.Draw(Rectf(5, 6, 100, 100), Text("ab"), nullptr, false, false, false, false);
    ASSERT_EQ(1u, TextDraws().size());
    ASSERT_EQ(1u, TextMeshGenerator2::GetCache().size());
    // Refers to the generator itself and not to its slot in the cache. The checks after the second
    // draw rely on the same generator being used again with a new mesh.
    TextMeshGenerator2& entry = *TextMeshGenerator2::GetCache()[0];
    // Count and ID are read now because the mesh is gone after the next step and must not be
    // touched any more.
    const int vertexCount = entry.GetMesh()->GetVertexCount();
    const int32_t destroyedID = entry.GetMesh()->GetInstanceID();
    // A clean-up that destroys every object made since some point, hidden
    // ones too.
    Object::Destroy(entry.GetMesh());
    // The premise of the test: the ID no longer resolves, while the generator has not been told
    // that its mesh is gone.
    ASSERT_EQ(nullptr, Object::LookupInstanceID(destroyedID));

    Log().clear();
    style.Draw(Rectf(5, 6, 100, 100), Text("ab"), nullptr, false, false, false, false);
    EXPECT_EQ(1u, TextDraws().size());
    ASSERT_EQ(1u, TextMeshGenerator2::GetCache().size());
    ASSERT_NE(nullptr, entry.GetMesh());
    // A new ID proves that a mesh was made anew, and the equal vertex count that the same text was
    // laid out in it.
    EXPECT_NE(destroyedID, entry.GetMesh()->GetInstanceID());
    EXPECT_EQ(vertexCount, entry.GetMesh()->GetVertexCount());
    const int32_t madeAgainID = entry.GetMesh()->GetInstanceID();
    // The generator has to own the replacement as it owned the first mesh; otherwise it would
    // survive the flush.
    TextMeshGenerator2::Flush();
    EXPECT_EQ(nullptr, Object::LookupInstanceID(madeAgainID));
}

TEST_F(GUIStyleWithFont, AGridFontIsScaledBackToPixels)
{
    Font* grid = NewFont();
    grid->m_GridFont = true;
    // NewFont already ran this with the grid flag off, so it runs again for the changed flag to
    // take effect.
    grid->AfterLoad(kAfterLoadFromFile);
    // 16 columns over 128 pixels: cells of 8 pixels.
    grid->m_Texture = NewTexture(128, 128);
    GUIStyle style;
    style.m_Font = grid;
    style.Draw(Rectf(0, 0, 100, 100), Text("a"), nullptr, false, false, false, false);
    ASSERT_EQ(1u, Log().size());
    EXPECT_EQ(8.0f, Log()[0].view.Get(0, 0));
    EXPECT_EQ(8.0f, Log()[0].view.Get(1, 1));
    // Depth keeps its scale; just the two screen axes go from cells to pixels.
    EXPECT_EQ(1.0f, Log()[0].view.Get(2, 2));
    ASSERT_NE(nullptr, GUI::GetTextMaterial()->GetProperties());
    EXPECT_EQ(grid->m_Texture->GetTextureID(),
              GUI::GetTextMaterial()->GetProperties()->FindTexEnv(FastPropertyName("_MainTex"))->GetTextureID());
}

TEST_F(GUIStyleWithFont, WhileDisabledOnlyBackgroundAndContentAreDrawnAtHalfAlpha)
{
    GUIStyle style = TextStyle();
    style.m_Normal.background = NewTexture(4, 4);
    style.m_Normal.textColor = ColorRGBAf(1, 1, 1, 1);
    const Rectf r(0, 0, 100, 20);
    const ColorRGBAf white(1, 1, 1, 1);
    GUI::SetEnabled(false);
    // After the image, the flags end with keyboard focus and composition, followed by the first
    // and last index. With focus set, the range 0 to 1 would show a selection here and an
    // underline with a cursor in the next call if the GUI were enabled.
    style.DrawWithTextSelection(r, Text("aa"), NewTexture(8, 8), false, false, false, true, false, 0, 1, white, white);
    style.DrawWithTextSelection(r, Text("aa"), nullptr, false, false, false, true, true, 0, 1, white, white);
    style.DrawCursor(r, Text("aa"), nullptr, 1, white);
    // Per call: background, then image and text; nothing else.
    ASSERT_EQ(5u, Log().size());
    for (const Drawn& d : Log())
    {
        if (d.text)
            EXPECT_EQ(0.5f, d.textColor.a);
        else
            EXPECT_EQ(ColorRGBA32(ColorRGBAf(1, 1, 1, 0.5f)), d.color);
    }
    EXPECT_EQ(2u, TextDraws().size());
}

TEST_F(GUIStyleWithFont, SelectionsCursorsAndCompositionsFollowTheLines)
{
    GUIStyle style = TextStyle();
    style.m_WordWrap = true;
    const ColorRGBAf cursor(1, 0, 0, 1);
    const ColorRGBAf selection(0, 1, 0, 1);
    // A line "aa aa" would be 23 wide, so the width of 12 forces a break after each pair. The
    // spaces count as characters: the second line starts at index 3 and the third at index 6.
    const Rectf r(0, 0, 12, 100);
    // "aa aa aa": three lines of two glyphs (width 10) at y 0, 10 and 20.
    const UTF16String text = Text("aa aa aa");
    struct Case
    {
        const char* name;
        int first, last;
        std::vector<Rectf> quads;
        ColorRGBAf color;
    };
    // A selection ends one pixel beyond its last position: 0 to 10 gives a width of 11. From index
    // 1 to 4 the first quad runs from x 5 to the edge at 12, and the last from 0 to 5 + 1. The
    // middle quad covers the full lines between, none there but one when the range ends at index
    // 6.
    const Case cases[] = {
        {"same line", 0, 2, {{0, 0, 11, 10}}, selection},
        {"reversed", 2, 0, {{0, 0, 11, 10}}, selection},
        // Exactly two lines: the middle quad has height 0.
        {"two lines", 1, 4, {{5, 0, 7, 10}, {0, 10, 12, 0}, {0, 10, 6, 10}}, selection},
        // Ending at the start of a line: no last quad.
        {"ends at a line start", 1, 6, {{5, 0, 7, 10}, {0, 10, 12, 10}}, selection},
        {"cursor", 4, 4, {{5, 10, 1, 10}}, cursor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Log().clear();
        style.DrawTextSelection(r, text, nullptr, c.first, c.last, cursor, selection);
        ASSERT_EQ(c.quads.size(), Log().size());
        for (size_t i = 0; i < c.quads.size(); ++i)
        {
            ExpectRect(c.quads[i], Log()[i].rect);
            EXPECT_EQ(ColorRGBA32(c.color), Log()[i].color);
        }
    }

    // A cursor after the last character on the right edge moves one pixel in.
    GUIStyle line = TextStyle();
    // Index 2 lies at x 10. In a width of 10 that is the right edge and the one-pixel cursor would
    // fall outside, so it moves to 9; in a width of 30 it stays.
    for (float width : {10.0f, 30.0f})
    {
        SCOPED_TRACE(width);
        Log().clear();
        line.DrawTextSelection(Rectf(0, 0, width, 20), Text("aa"), nullptr, 2, 2, cursor, selection);
        ASSERT_EQ(1u, Log().size());
        EXPECT_EQ(width == 10.0f ? 9.0f : 10.0f, Log()[0].rect.x);
    }
    // DrawCursor does not.
    Log().clear();
    // The clip offset must not move the cursor that is drawn: the quad below is still at (10, 0).
    // GetCursorPixelPosition does add this offset.
    line.m_ClipOffset = Vector2f(2, 3);
    line.DrawCursor(Rectf(0, 0, 10, 20), Text("aa"), nullptr, 2, cursor);
    ASSERT_EQ(1u, Log().size());
    ExpectRect(Rectf(10, 0, 1, 10), Log()[0].rect);
}

TEST_F(GUIStyleWithFont, TheCompositionUnderlineIsThreePercentOfTheLineAtLeastOnePixel)
{
    struct Case
    {
        float lineSpacing;
        float thickness;
        // L x 0.95 - thickness, snapped to the pixel.
        float y;
    };
    // For a line of 10, 3 percent is 0.3 and rises to 1; then 9.5 - 1 = 8.5 snaps to 9. For a line
    // of 100 the thickness is 3 and 95 - 3 = 92 needs no snapping.
    for (const Case& c : {Case{10.0f, 1.0f, 9.0f}, Case{100.0f, 3.0f, 92.0f}})
    {
        SCOPED_TRACE(c.lineSpacing);
        Log().clear();
        GUIStyle style;
        style.m_Font = NewFont(c.lineSpacing);
        style.m_Normal.textColor = ColorRGBAf(0, 0, 1, 1);
        // One line: x 5 .. 10 (q.x - p.x + 1 = 6).
        style.DrawTextComposition(Rectf(0, 0, 100, 200), Text("aa"), nullptr, 1, 2, style.m_Normal);
        ASSERT_EQ(1u, Log().size());
        ExpectRect(Rectf(5, c.y, 6, c.thickness), Log()[0].rect);
        EXPECT_EQ(ColorRGBA32(0, 0, 255, 255), Log()[0].color);
    }
    // Over two lines: to the right edge + 1, then from the content's left.
    Log().clear();
    GUIStyle wrapped = TextStyle();
    wrapped.m_WordWrap = true;
    wrapped.DrawTextComposition(Rectf(0, 0, 12, 100), Text("aa aa"), nullptr, 1, 4, wrapped.m_Normal);
    ASSERT_EQ(2u, Log().size());
    // The first line is underlined from x 5 to 12 + 1, so 8 wide. Index 4 is at x 5 of the second
    // line, which gives 0 to 5 + 1, one line spacing further down.
    ExpectRect(Rectf(5, 9, 8, 1), Log()[0].rect);
    ExpectRect(Rectf(0, 19, 6, 1), Log()[1].rect);
}

TEST_F(GUIStyleWithFont, TheFocusedSelectionIsDrawnBetweenBackgroundAndContent)
{
    GUIStyle style = TextStyle();
    style.m_Normal.background = NewTexture(4, 4);
    style.m_Focused.background = NewTexture(4, 4);
    const ColorRGBAf white(1, 1, 1, 1);
    style.DrawWithTextSelection(Rectf(0, 0, 100, 20), Text("aa"), nullptr, false, false, false, true, false, 0, 2,
                                white, white);
    // Background, selection, text. The text comes last so that the selection lies behind the
    // letters; the test checks the places in the log and not just the count.
    ASSERT_EQ(3u, Log().size());
    ExpectRect(Rectf(0, 0, 100, 20), Log()[0].rect);
    ExpectRect(Rectf(0, 0, 11, 10), Log()[1].rect);
    EXPECT_TRUE(Log()[2].text);

    // As a composition: the underline, then the cursor at the last index.
    Log().clear();
    style.DrawWithTextSelection(Rectf(0, 0, 100, 20), Text("aa"), nullptr, false, false, false, true, true, 0, 2, white,
                                white);
    ASSERT_EQ(4u, Log().size());
    ExpectRect(Rectf(0, 9, 11, 1), Log()[1].rect);
    ExpectRect(Rectf(10, 0, 1, 10), Log()[2].rect);
    EXPECT_TRUE(Log()[3].text);

    // Without focus only background and content.
    Log().clear();
    style.DrawWithTextSelection(Rectf(0, 0, 100, 20), Text("aa"), nullptr, false, false, false, false, false, 0, 2,
                                white, white);
    ASSERT_EQ(2u, Log().size());
}

TEST_F(GUIStyleWithFont, SizesFromFixedSizesPaddingTextAndImage)
{
    struct Case
    {
        const char* name;
        int imagePosition;
        bool image;
        std::string text;
        // 0 means not fixed. A fixed value replaces the whole sum, padding included: a width of 50
        // stays 50 and does not become 53.
        float fixedWidth, fixedHeight;
        Vector2f size;
    };
    // Padding 1 + 2 across, 3 + 4 down; "aa" is 10 x 10, the image 20 x 30.
    const Case cases[] = {
        {"image left", 0, true, "aa", 0, 0, {33, 37}},   {"image above", 1, true, "aa", 0, 0, {23, 47}},
        {"image only", 2, true, "aa", 0, 0, {23, 37}},   {"text only", 3, true, "aa", 0, 0, {13, 17}},
        {"other", 7, true, "aa", 0, 0, {3, 7}},          {"no text", 0, false, "", 0, 0, {3, 17}},
        {"fixed width", 0, true, "aa", 50, 0, {50, 37}}, {"fixed both", 0, true, "aa", 50, 60, {50, 60}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIStyle style = TextStyle();
        style.m_Padding = RectOffset{1, 2, 3, 4};
        style.m_ImagePosition = c.imagePosition;
        style.m_FixedWidth = c.fixedWidth;
        style.m_FixedHeight = c.fixedHeight;
        // Beside an image widths add and the larger height counts: 20 + 10 + 3 and 30 + 7. Above
        // it is the other way round: 20 + 3 and 30 + 10 + 7. An unknown image position leaves just
        // the padding, and an empty text without an image is still one line high: 10 + 7 = 17.
        EXPECT_EQ(c.size, style.CalcSize(Text(c.text), c.image ? NewTexture(20, 30) : nullptr));
    }
}

TEST_F(GUIStyleWithFont, HeightsAtAWidth)
{
    struct Case
    {
        const char* name;
        int imagePosition;
        bool wrap;
        float fixedHeight;
        float width;
        // Beside the text the taller part counts: 15 + 7 = 22. Above it both add up: 15 + 10 + 7 =
        // 32, and 42 with a second line. The image counts with its full height of 15, although its
        // 20 pixels do not fit into the 17 inside the padding.
        float height;
    };
    // "aa bb" is 25 wide: at 20 (17 inside the padding) it wraps to two
    // lines. Image 20 x 15; padding 1 + 2 across, 3 + 4 down.
    const Case cases[] = {
        {"one line", 3, false, 0, 20, 17},
        {"wrapped", 3, true, 0, 20, 27},
        {"image left", 0, false, 0, 20, 22},
        {"image above", 1, false, 0, 20, 32},
        {"image above wrapped", 1, true, 0, 20, 42},
        {"image only", 2, true, 0, 20, 22},
        {"fixed", 3, true, 50, 20, 50},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIStyle style = TextStyle();
        style.m_Padding = RectOffset{1, 2, 3, 4};
        style.m_ImagePosition = c.imagePosition;
        style.m_WordWrap = c.wrap;
        style.m_FixedHeight = c.fixedHeight;
        EXPECT_EQ(c.height, style.CalcHeight(Text("aa bb"), NewTexture(20, 15), c.width));
    }
}

TEST_F(GUIStyleWithFont, MinimumAndMaximumWidths)
{
    struct Case
    {
        const char* name;
        int imagePosition;
        bool wrap;
        int imageWidth;
        float fixedWidth;
        // A wrapping text of 40 can go down to 32, hence 32 + 3 = 35. An image beside it adds its
        // width to both ends: 45 and 53. With the image above, the wider of the two counts, so an
        // image of 50 sets both to 53 and one of 10 changes nothing.
        float minimum, maximum;
    };
    // "aaaaaaaa" is 40 wide; padding 1 + 2.
    const Case cases[] = {
        {"text", 3, false, 0, 0, 43, 43},
        {"wrapping", 3, true, 0, 0, 35, 43},
        {"image left", 0, true, 10, 0, 45, 53},
        {"wide image above", 1, true, 50, 0, 53, 53},
        {"narrow image above", 1, true, 10, 0, 35, 43},
        {"image only", 2, true, 10, 0, 13, 13},
        {"fixed", 0, true, 10, 70, 70, 70},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIStyle style = TextStyle();
        style.m_Padding = RectOffset{1, 2, 0, 0};
        style.m_ImagePosition = c.imagePosition;
        style.m_WordWrap = c.wrap;
        style.m_FixedWidth = c.fixedWidth;
        // No expected width is negative, so a result that CalcMinMaxWidth leaves unwritten fails
        // the comparison.
        float minimum = -1.0f;
        float maximum = -1.0f;
        style.CalcMinMaxWidth(Text("aaaaaaaa"), c.imageWidth ? NewTexture(c.imageWidth, 10) : nullptr, &minimum,
                              &maximum);
        EXPECT_EQ(c.minimum, minimum);
        EXPECT_EQ(c.maximum, maximum);
    }
}

TEST_F(GUIStyleWithFont, TheCacheGetsTheWrapWidthAndTheOverridesOfTheStylesOwnFont)
{
    // A dynamic font keeps size and style in its keys.
    font->m_ConvertCase = Font::kDynamicFont;
    font->m_Texture = NewTexture(8, 8);
    struct Case
    {
        const char* name;
        bool ownFont;
        bool wrap;
        int imagePosition;
        bool image;
        // The width left for the text: 100 - 10 = 90 inside the padding, and 90 - 40 = 50 beside
        // the image, which fits the height of 60 unscaled. An image above takes no width, and 0
        // stands for no wrapping.
        float wrapWidth;
        int fontSize;
    };
    // Rectangle 100 wide, padding 5 + 5; image 40 x 40 in a box 60 high.
    const Case cases[] = {
        {"no wrap", true, false, 0, true, 0, 12},
        {"no wrap, default font", false, false, 0, true, 0, 12},
        {"wrap", true, true, 3, true, 90, 12},
        {"wrap, default font", false, true, 3, true, 90, 0},
        {"wrap beside an image", true, true, 0, true, 50, 12},
        {"wrap above an image", true, true, 1, true, 90, 12},
        {"wrap without image", true, true, 0, false, 90, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIStyle style;
        if (c.ownFont)
            style.m_Font = font;
        else
            GUIStyle::SetDefaultFont(font);
        style.m_Padding = RectOffset{5, 5, 0, 0};
        style.m_WordWrap = c.wrap;
        style.m_ImagePosition = c.imagePosition;
        style.m_FontSize = 12;
        style.m_FontStyle = 2;
        TextMeshGenerator2* generator =
            style.GetGenerator(Rectf(0, 0, 100, 60), Text(c.name), c.image ? NewTexture(40, 40) : nullptr);
        ASSERT_NE(nullptr, generator);
        EXPECT_EQ(c.wrapWidth, generator->GetWrapWidth());
        EXPECT_EQ(c.fontSize, generator->GetFontSize());
        // Size and style are kept or dropped together: where the expected size is 0, the style
        // must be 0 too.
        EXPECT_EQ(c.fontSize ? 2 : 0, generator->GetFontStyle());
        EXPECT_EQ(16.0f, generator->GetTabSize());
        // The default font is static and would carry over into the next case and into later tests,
        // where the font is already destroyed.
        GUIStyle::SetDefaultFont(nullptr);
    }
    // An image-only style lays no text out when it wraps.
    GUIStyle imageOnly = TextStyle();
    imageOnly.m_WordWrap = true;
    imageOnly.m_ImagePosition = 2;
    EXPECT_EQ(nullptr, imageOnly.GetGenerator(Rectf(0, 0, 100, 60), Text("a"), nullptr));
}

TEST_F(GUIStyleWithFont, CursorPositionsAndIndicesAreInThePaddedRectangleMovedByTheOffsets)
{
    GUIStyle style = TextStyle();
    style.m_Padding = RectOffset{4, 0, 2, 0};
    style.m_ContentOffset = Vector2f(10, 20);
    style.m_ClipOffset = Vector2f(-3, 1);
    const UTF16String text = Text("ab");
    const Rectf r(100, 200, 50, 50);
    // "ab": positions 0, 5 and 11, in the padded rectangle's corner (104, 202).
    EXPECT_EQ(Vector2f(111, 223), style.GetCursorPixelPosition(r, text, nullptr, 0));
    // The corner (104, 202) plus the content offset (10, 20) and the clip offset (-3, 1) gives
    // (111, 223) for index 0; index 1 adds the 5 of the 'a'.
    EXPECT_EQ(Vector2f(116, 223), style.GetCursorPixelPosition(r, text, nullptr, 1));
    for (int index = 0; index <= 2; ++index)
    {
        const Vector2f p = style.GetCursorPixelPosition(r, text, nullptr, index);
        // The way back: a point just right of and below each position must yield the same index,
        // including 2, the end of the text. The small step keeps the point inside the line and
        // nearer to its own position than to the next.
        EXPECT_EQ(index, style.GetCursorStringIndex(r, text, nullptr, p + Vector2f(0.5f, 1.0f)));
    }
}

TEST_F(GUIStyleDrawing, WithoutAnyFontTheMessageIsLoggedAndTextMeasuresNothing)
{
    LogCapture log;
    GUIStyle style;
    style.m_Padding = RectOffset{1, 2, 3, 4};
    // The text adds neither width nor height without a font, not even an empty line, so the
    // padding alone remains: 1 + 2 and 3 + 4.
    EXPECT_EQ(Vector2f(3, 7), style.CalcSize(Text("aa"), nullptr));
    EXPECT_EQ(7.0f, style.CalcHeight(Text("aa"), nullptr, 100));
    EXPECT_EQ(0.0f, style.GetLineHeight());
    // Without a font there is no layout to ask, so the result is zero and not the corner of the
    // rectangle at (5, 5).
    EXPECT_EQ(Vector2f(0, 0), style.GetCursorPixelPosition(Rectf(5, 5, 50, 50), Text("aa"), nullptr, 1));
    EXPECT_EQ(0, style.GetCursorStringIndex(Rectf(5, 5, 50, 50), Text("aa"), nullptr, Vector2f(30, 6)));
    style.Draw(Rectf(0, 0, 50, 50), Text("aa"), nullptr, false, false, false, false);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(TextMeshGenerator2::GetCache().empty());
    // At least one message is asked for and not an exact number, since several of the calls above
    // look for a font.
    EXPECT_LE(1, log.Count(kNoFont));
    for (const LogCapture::Entry& e : log.Entries())
        if (e.message.find(kNoFont) != std::string::npos)
        {
            EXPECT_EQ(kLogTypeLog, e.type);
        }
}

TEST_F(GUIStyleWithBuiltinFont, SetDefaultFontWithNoneSelectsTheBuiltinFont)
{
    // Fetched through the resource manager, so it comes from the file written in SetUp. The test
    // compares pointers: the default font must be this very object and not an equal one.
    Font* builtin = GetBuiltinResourceManager().GetResource<Font>("Arial.ttf");
    ASSERT_NE(nullptr, builtin);
    Font* other = NewFont();
    GUIStyle::SetDefaultFont(other);
    // A style without a font of its own reads the default at the time of the call, so a style
    // created after the change sees the new font.
    EXPECT_EQ(other, GUIStyle().GetFont());
    GUIStyle::SetDefaultFont(nullptr);
    EXPECT_EQ(builtin, GUIStyle::GetDefaultFont());
    // Its line spacing is 12.
    EXPECT_EQ(12.0f, GUIStyle().GetLineHeight());
}
