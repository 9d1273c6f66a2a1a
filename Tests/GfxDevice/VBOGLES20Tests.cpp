// Vertex buffers of the OpenGL ES 2.0 device on a headless context (Mesa has
// vertex array objects and mapbuffer): attribute feeding, vertex array
// objects, texture-coordinate generation, mapping and rotation, uploads and
// their statistics, the dynamic buffer's chunks, and re-creation after a
// device reset.
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Masks have one bit per vertex channel, at the channel's number. They name the contents of a
// chunk and the channels a mesh lacks in a draw.
constexpr uint32_t kPositionBit = 1u << kVertexChannelVertex;
constexpr uint32_t kColorBit = 1u << kVertexChannelColor;

// Two triangles covering the viewport, in one colour.
struct Quad
{
    // Corners in the order lower left, lower right, upper right, upper left. The indices make the
    // lower-right triangle first and the upper-left one second, which lets a test draw or probe
    // each half on its own.
    float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    uint8_t colors[16];
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

    explicit Quad(Pixel color)
    {
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < 4; ++c)
                colors[v * 4 + c] = uint8_t(color[c]);
    }
    // The result points into this Quad and copies nothing, so the Quad must outlive every use of
    // the data, including a later read of the channels through the vertex buffer.
    VertexBufferData Data(bool withColors)
    {
        VertexBufferData data;
        data.vertexCount = 4;
        data.channels[kVertexChannelVertex] = positions;
        // A null channel is how a mesh says it has no colours. The vertex then shrinks from 16
        // bytes to the 12 of its position.
        data.channels[kVertexChannelColor] = withColors ? colors : nullptr;
        data.indices.indices = indices;
        data.indices.count = 6;
        return data;
    }
};

// Binds colour whether or not the mesh has it. A draw of a mesh without colours must report the
// gap in its missing mask.
ChannelAssigns PositionAndColor()
{
    ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kShaderInputVertex);
    channels.Bind(kVertexChannelColor, kShaderInputColor);
    return channels;
}

// Draws real pixels and records the GL calls behind them, so a test can check both the picture and
// how it was made. Vertex buffers made through MakeVBO live until TearDown.
class Gles20VBOTest : public Gles20FramebufferTest
{
protected:
    void SetUp() override
    {
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        gl = std::make_unique<RecordingGlesApi>(context->GetApi());
        SetShaderLibraryBridge(&library);
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES20::Create(*gl, nullptr));
        testing::internal::GetCapturedStdout();
        // The tests count calls of these two extensions, and without them the counts would mean
        // nothing.
        ASSERT_TRUE(GetGraphicsCaps().gles20.hasVertexArrayObject);
        ASSERT_TRUE(GetGraphicsCaps().gles20.hasMapBuffer);
        device->SetViewport(0, 0, kSize, kSize);
        // Drops the calls made by creation and by the viewport, so each test counts from zero.
        gl->calls.clear();
    }
    void TearDown() override
    {
        // Buffers go back through the device that made them, so this comes before its reset. If
        // there is no device the list is empty, since MakeVBO needs one.
        for (VBO* vbo : vbos)
            device->DeleteVBO(vbo);
        if (device)
        {
            // Read after the buffers are deleted, so an error raised by deleting them is caught as
            // well.
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        SetFixedFunctionShaderGeneratorGLES20(nullptr);
        SetShaderLibraryBridge(nullptr);
        gl.reset();
        context.reset();
        ResetGraphicsCaps();
    }

    // The mode is set before the first upload because it decides how many vertex buffers are
    // filled: one for static, three for dynamic. The data is passed by value, yet its pointers
    // still refer to the caller's arrays.
    GLES2VBO& MakeVBO(VertexBufferData data, VBOMode mode = kVBOStatic)
    {
        GLES2VBO* vbo = static_cast<GLES2VBO*>(device->CreateVBO());
        vbos.push_back(vbo);
        vbo->SetMode(mode);
        vbo->UpdateVertexData(data);
        vbo->UpdateIndexData(data);
        return *vbo;
    }
    // Draws all of a Quad: six indices from byte 0, two triangles, four vertices. The missing mask
    // names channels that are bound but absent from the mesh.
    void Draw(GLES2VBO& vbo, const ChannelAssigns& channels, uint32_t missing = 0)
    {
        vbo.DrawVBO(channels, 0, 6, false, 2, 0, 4, missing);
    }

    // Returns copies in call order, so a result stays usable after the recorded calls have been
    // cleared.
    std::vector<std::vector<GlesCallArg>> CallsTo(const std::string& name) const
    {
        std::vector<std::vector<GlesCallArg>> found;
        for (const RecordingGlesApi::Call& call : gl->calls)
            if (call.name == name)
                found.push_back(call.args);
        return found;
    }
    int CountCalls(const std::string& name) const { return int(CallsTo(name).size()); }
    // Calls that set up attribute arrays or bind buffers.
    int CountSetupCalls() const
    {
        // These are the calls that binding a ready vertex array object makes unnecessary, so a
        // repeated draw should count 0.
        return CountCalls("glEnableVertexAttribArray") + CountCalls("glDisableVertexAttribArray") +
               CountCalls("glVertexAttribPointer") + CountCalls("glBindBuffer");
    }
    // The counters add up until ResetFrameStats, so a test that compares totals has to reset them
    // first.
    const GfxDeviceStats::StateStats& Uploads() { return device->GetFrameStats().GetStateChanges(); }

    std::unique_ptr<RecordingGlesApi> gl;
    std::vector<VBO*> vbos;
};
} // namespace

TEST_F(Gles20VBOTest, AMeshWithoutColoursKeepsTheColourAttributeOffAndTakesTheConstantColour)
{
    // Green is neither the mesh's red nor the black of the clear, so the pixel tells which source
    // fed the shader.
    const float green[4] = {0, 1, 0, 1};
    device->SetColor(green);
    Quad red({255, 0, 0, 255});
    struct Case
    {
        bool meshHasColors;
        Pixel drawn;
    };
    for (const Case& c : {Case{true, {255, 0, 0, 255}}, Case{false, {0, 255, 0, 255}}})
    {
        SCOPED_TRACE(c.meshHasColors ? "with colours" : "without colours");
        GLES2VBO& vbo = MakeVBO(red.Data(c.meshHasColors));
        gl->calls.clear();
        ClearTo(0, 0, 0);
        Draw(vbo, PositionAndColor(), c.meshHasColors ? 0 : kColorBit);
        bool colorEnabled = false;
        // Attribute 1 carries the colour. When its array is off, GL uses the attribute's constant
        // value for every vertex.
        for (const std::vector<GlesCallArg>& args : CallsTo("glEnableVertexAttribArray"))
            colorEnabled = colorEnabled || args[0].i == 1;
        EXPECT_EQ(colorEnabled, c.meshHasColors);
        ExpectPixelNear(ReadPixel(16, 16), c.drawn);
    }
}

TEST_F(Gles20VBOTest, DrawsAgainWithOneBindingBindTheirVertexArrayObjectAndSetNothingUp)
{
    Quad blue({0, 0, 255, 255});
    GLES2VBO& vbo = MakeVBO(blue.Data(true));
    const ChannelAssigns channels = PositionAndColor();

    // Buffer draws and caller-index draws keep objects of their own.
    struct DrawKind
    {
        const char* name;
        std::function<void()> draw;
    };
    // Both kinds draw the same quad with the same channels. What differs is whether the indices
    // come from the buffer or from the caller's memory.
    const DrawKind draws[] = {
        {"index buffer", [&] { this->Draw(vbo, channels); }},
        {"caller indices", [&] { vbo.DrawCustomIndexed(channels, blue.indices, 6, false, 2, 0, 4, 4, 0); }},
    };
    std::vector<int64_t> objects;
    for (const DrawKind& d : draws)
    {
        SCOPED_TRACE(d.name);
        gl->calls.clear();
        d.draw();
        // The first draw of a kind makes one object, binds it, sets the arrays up and binds 0
        // again, so later calls can't change the recorded state by accident.
        ASSERT_EQ(CountCalls("glGenVertexArraysOES"), 1);
        const std::vector<std::vector<GlesCallArg>> made = CallsTo("glBindVertexArrayOES");
        ASSERT_EQ(made.size(), 2u);
        EXPECT_NE(made[0][0].i, 0);
        EXPECT_EQ(made[1][0].i, 0);
        EXPECT_GT(CountSetupCalls(), 0);

        gl->calls.clear();
        ClearTo(0, 0, 0);
        d.draw();
        EXPECT_EQ(CountCalls("glGenVertexArraysOES"), 0);
        const std::vector<std::vector<GlesCallArg>> again = CallsTo("glBindVertexArrayOES");
        ASSERT_EQ(again.size(), 2u);
        // The second draw must find the object made by the first instead of making or choosing
        // another.
        EXPECT_EQ(again[0][0].i, made[0][0].i);
        EXPECT_EQ(CountSetupCalls(), 0);
        EXPECT_EQ(CountCalls("glDrawElements"), 1);
        // The setup was skipped this time, so a correct pixel proves that the object really holds
        // the arrays.
        ExpectPixelNear(ReadPixel(16, 16), {0, 0, 255, 255});
        objects.push_back(made[0][0].i);
    }
    // The index buffer binding is part of a vertex array object's state. It decides whether
    // glDrawElements takes its pointer as an offset or as an address, so one object can't serve
    // both kinds.
    EXPECT_NE(objects[0], objects[1]);
}

// Here a unit's texture generation adds an attribute that the channel binding doesn't mention, so
// an object chosen by the binding alone would not describe the draw.
TEST_F(Gles20VBOTest, TexGenFromPositionsSkipsVertexArrayObjectsAndFeedsTheUnitFromPositions)
{
    Quad white({255, 255, 255, 255});
    GLES2VBO& vbo = MakeVBO(white.Data(true));
    const GLuint texture = MakeTexture(255, 255, 255);
    device->SetTexture(0, texture, kTexDim2D);
    device->SetTextureTransform(0, kTexDim2D, kTexGenObject, true, nullptr);
    ASSERT_TRUE(device->AnyUnitUsesPositionTexGen());
    gl->calls.clear();
    Draw(vbo, PositionAndColor());

    EXPECT_EQ(CountCalls("glGenVertexArraysOES"), 0);
    // Binding 0 is allowed, since it just selects the default state.
    for (const std::vector<GlesCallArg>& args : CallsTo("glBindVertexArrayOES"))
        EXPECT_EQ(args[0].i, 0);
    bool fed = false;
    // Attribute 3 is the coordinate of unit 0. The mesh has no coordinates, so it must read three
    // floats per vertex from where the positions start.
    for (const std::vector<GlesCallArg>& args : CallsTo("glVertexAttribPointer"))
        if (args[0].i == 3)
        {
            fed = true;
            EXPECT_EQ(args[1].i, 3);
            EXPECT_EQ(args[2].i, GL_FLOAT);
            // With a buffer bound the pointer argument is a byte offset. The vertices follow
            // kLeadingBytes of other space, and the position is the first part of a vertex.
            EXPECT_EQ(args[5].p, reinterpret_cast<const void*>(GLES2VBO::kLeadingBytes)); // the positions
        }
    EXPECT_TRUE(fed);
    EXPECT_TRUE(device->GetVertexAttribMask() & (1u << kShaderInputTexCoord0));
    // Deleted through the context's own table, before TearDown destroys the context.
    context->GetApi().glDeleteTextures(1, &texture);
}

TEST_F(Gles20VBOTest, UploadsAreCountedAndStorageOfTheSameSizeIsReused)
{
    Quad quad({0, 0, 0, 255});
    // Four vertices of 16 bytes, 12 for the position and 4 for the colour, after the leading
    // bytes.
    const int64_t vertexBytes = 4 * 16 + GLES2VBO::kLeadingBytes;
    struct Case
    {
        VBOMode mode;
        int buffers;
    };
    // A dynamic buffer has three GL buffers, and one update of the vertices fills them all, so
    // uploads and bytes are three times those of a static one.
    for (const Case& c : {Case{kVBOStatic, 1}, Case{kVBODynamic, 3}})
    {
        SCOPED_TRACE(c.mode);
        device->GetFrameStats().ResetFrameStats();
        gl->calls.clear();
        GLES2VBO& vbo = MakeVBO(quad.Data(true), c.mode);
        EXPECT_EQ(Uploads().vboUploads, c.buffers);
        EXPECT_EQ(Uploads().vboUploadBytes, c.buffers * vertexBytes);
        EXPECT_EQ(Uploads().ibUploads, 1);
        EXPECT_EQ(Uploads().ibUploadBytes, 12);
        // The extra call is the one index buffer, which both modes have. Its size is 6 indices of
        // 2 bytes, 12 bytes.
        EXPECT_EQ(CountCalls("glBufferData"), c.buffers + 1);
        // The size counts the vertex data once, however many GL buffers hold it, plus the 12 bytes
        // of indices.
        EXPECT_EQ(vbo.GetVertexDataSize(), size_t(vertexBytes + 12));

        gl->calls.clear();
        vbo.UpdateVertexData(quad.Data(true));
        // Data of the same size goes into the existing storage. Without colours the vertices are
        // smaller, so the next update has to allocate again.
        EXPECT_EQ(CountCalls("glBufferSubData"), c.buffers);
        EXPECT_EQ(CountCalls("glBufferData"), 0);
        vbo.UpdateVertexData(quad.Data(false)); // another size
        EXPECT_EQ(CountCalls("glBufferData"), c.buffers);
        // Three vertex updates since the reset: the one in MakeVBO and the two above.
        EXPECT_EQ(Uploads().vboUploads, 3 * c.buffers);
    }
}

TEST_F(Gles20VBOTest, DynamicBuffersRotateAndMapThroughTheApiWhileStaticOnesMapTheirCopy)
{
    Quad red({255, 0, 0, 255});
    const ChannelAssigns channels = PositionAndColor();
    GLES2VBO& dynamic = MakeVBO(red.Data(true), kVBODynamic);
    EXPECT_TRUE(dynamic.IsCachingVertexArrays());
    std::vector<GLuint> names;
    // One round more than there are buffers, so the last round must come back to the first buffer.
    for (int i = 0; i < 4; ++i)
    {
        VertexBufferData streams;
        gl->calls.clear();
        ASSERT_TRUE(dynamic.MapVertexStream(streams));
        EXPECT_EQ(CountCalls("glMapBufferOES"), 1);
        // Write green through the map.
        for (int v = 0; v < 4; ++v)
        {
            const uint8_t green[4] = {0, 255, 0, 255};
            // The channel pointer is the first vertex's colour, and the next one lies a whole
            // 16-byte vertex further. The positions between them are left alone and still come
            // from the first upload.
            std::memcpy(static_cast<uint8_t*>(streams.channels[kVertexChannelColor]) + v * 16, green, 4);
        }
        dynamic.UnmapVertexStream();
        EXPECT_EQ(CountCalls("glUnmapBufferOES"), 1);
        names.push_back(dynamic.GetCurrentVertexBuffer());
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_NE(names[0], names[2]);
    EXPECT_EQ(names[3], names[0]);
    // Mapping moves the buffer to another GL name, so an object recorded for the old name would
    // draw old data. Caching therefore ends with the first map.
    EXPECT_FALSE(dynamic.IsCachingVertexArrays());
    ClearTo(0, 0, 0);
    Draw(dynamic, channels);
    ExpectPixelNear(ReadPixel(16, 16), {0, 255, 0, 255});

    // The map freed the copy: reading gets the mesh's own channels.
    VertexBufferData streams;
    // The result is the distance between vertices: 0 here, where the channels are the mesh's
    // separate arrays, and 16 further down, where they lie interleaved in the kept copy.
    EXPECT_EQ(dynamic.MapVertexStreamNoUpload(streams), 0);
    EXPECT_EQ(streams.channels[kVertexChannelColor], red.colors);
    EXPECT_EQ(streams.channels[kVertexChannelVertex], red.positions);
    gl->calls.clear();
    // Ending a map that asked for no upload must send nothing to GL.
    dynamic.UnmapVertexStream();
    EXPECT_EQ(CountCalls("glUnmapBufferOES") + CountCalls("glBufferSubData"), 0);

    // A static buffer writes into its kept copy and uploads it on unmap.
    GLES2VBO& fixed = MakeVBO(red.Data(true));
    gl->calls.clear();
    ASSERT_TRUE(fixed.MapVertexStream(streams));
    // Read between map and unmap, to show that a static buffer keeps its name and doesn't rotate.
    // Its vertex array objects stay valid for the same reason.
    const GLuint name = fixed.GetCurrentVertexBuffer();
    const uint8_t blue[4] = {0, 0, 255, 255};
    for (int v = 0; v < 4; ++v)
        std::memcpy(static_cast<uint8_t*>(streams.channels[kVertexChannelColor]) + v * 16, blue, 4);
    fixed.UnmapVertexStream();
    EXPECT_EQ(CountCalls("glMapBufferOES"), 0);
    EXPECT_EQ(CountCalls("glBufferSubData"), 1);
    EXPECT_EQ(fixed.GetCurrentVertexBuffer(), name);
    EXPECT_TRUE(fixed.IsCachingVertexArrays());
    ClearTo(0, 0, 0);
    Draw(fixed, channels);
    ExpectPixelNear(ReadPixel(16, 16), {0, 0, 255, 255});
    EXPECT_EQ(fixed.MapVertexStreamNoUpload(streams), 16);
    // Byte 2 is the blue part, which was 0 in the red mesh. Finding 255 shows that the copy was
    // kept after its upload with the changes in it.
    EXPECT_EQ(static_cast<uint8_t*>(streams.channels[kVertexChannelColor])[2], 255);
    fixed.UnmapVertexStream();
}

TEST_F(Gles20VBOTest, ChunksReserveTheirVerticesAndEmptyOnesDrawNothing)
{
    DynamicVBO& chunks = device->GetDynamicVBO();
    const ChannelAssigns channels = PositionAndColor();
    void* vertices = nullptr;
    void* indices = nullptr;

    // 0 reserves 8 vertices: a release of more draws only those.
    ASSERT_TRUE(chunks.GetChunk(kPositionBit | kColorBit, 0, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    // Clears all 8 reserved vertices of 12 + 4 bytes, so the draw doesn't read unset memory.
    std::memset(vertices, 0, 8 * 16);
    chunks.ReleaseChunk(10, 0);
    gl->calls.clear();
    // The last argument is the number of triangles: a strip of 8 vertices has 8 - 2 = 6, and two
    // quads have 4.
    chunks.DrawChunk(channels, 6);
    ASSERT_EQ(CountCalls("glDrawArrays"), 1);
    // The third argument of glDrawArrays is the vertex count. The 10 vertices released are cut to
    // the 8 reserved.
    EXPECT_EQ(CallsTo("glDrawArrays")[0][2].i, 8);

    // Quads draw six indices per four vertices from the shared list, which
    // covers 65520 vertices and no more.
    ASSERT_TRUE(chunks.GetChunk(kPositionBit | kColorBit, 8, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    std::memset(vertices, 0, 8 * 16);
    chunks.ReleaseChunk(8, 0);
    gl->calls.clear();
    chunks.DrawChunk(channels, 4);
    ASSERT_EQ(CountCalls("glDrawElements"), 1);
    // 8 vertices are two quads of six indices each.
    EXPECT_EQ(CallsTo("glDrawElements")[0][1].i, 12);
    // A refused request leaves no chunk open, so the next GetChunk follows without a release.
    // 65520 is 16380 whole quads, and the highest vertex number still fits in 16 bits.
    EXPECT_FALSE(chunks.GetChunk(kPositionBit, 65521, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    EXPECT_TRUE(chunks.GetChunk(kPositionBit, 65520, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    chunks.ReleaseChunk(0, 0);

    // Released empty, or without indices in an indexed mode: dropped.
    struct Case
    {
        DynamicVBO::RenderMode mode;
        uint32_t vertices, indices;
    };
    for (const Case& c : {Case{DynamicVBO::kDrawTriangleStrip, 0, 0}, Case{DynamicVBO::kDrawIndexedTriangles, 3, 0},
                          Case{DynamicVBO::kDrawIndexedTriangleStrip, 4, 0}})
    {
        // Reserves room for vertices and indices in every case, so what drops the chunk is the
        // released counts and not a failed request.
        ASSERT_TRUE(chunks.GetChunk(kPositionBit, 4, 6, c.mode, &vertices, &indices));
        chunks.ReleaseChunk(c.vertices, c.indices);
        device->GetFrameStats().ResetFrameStats();
        gl->calls.clear();
        chunks.DrawChunk(channels, 1);
        // Not one GL call is allowed, not even state setup, and the draw must not enter the
        // statistics.
        EXPECT_TRUE(gl->calls.empty()) << c.mode;
        EXPECT_EQ(device->GetFrameStats().GetDrawStats().calls, 0);
    }
}

TEST_F(Gles20VBOTest, AColouredQuadChunkShowsItsColours)
{
    DynamicVBO& chunks = device->GetDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(chunks.GetChunk(kPositionBit | kColorBit, 8, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    // Left half red, right half green: position then colour, 16 bytes each.
    struct Vertex
    {
        float x, y, z;
        uint8_t rgba[4];
    };
    const Vertex quads[8] = {
        {-1, -1, 0, {255, 0, 0, 255}}, {0, -1, 0, {255, 0, 0, 255}}, {0, 1, 0, {255, 0, 0, 255}},
        {-1, 1, 0, {255, 0, 0, 255}},  {0, -1, 0, {0, 255, 0, 255}}, {1, -1, 0, {0, 255, 0, 255}},
        {1, 1, 0, {0, 255, 0, 255}},   {0, 1, 0, {0, 255, 0, 255}},
    };
    // Vertex must have no padding, because the chunk is read as tightly packed 16-byte vertices
    // and the copy below takes the array as it is.
    static_assert(sizeof(quads) == 8 * 16);
    std::memcpy(vertices, quads, sizeof(quads));
    chunks.ReleaseChunk(8, 0);
    ClearTo(0, 0, 0);
    chunks.DrawChunk(PositionAndColor(), 4);
    // The two probes lie well inside the left and right halves, away from the shared edge at x =
    // 0.
    ExpectPixelNear(ReadPixel(4, 16), {255, 0, 0, 255});
    ExpectPixelNear(ReadPixel(28, 16), {0, 255, 0, 255});
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().calls, 1);
    // The channel mask of the chunk includes colour, and the draw must tell the device so.
    EXPECT_TRUE(device->AreVertexColorsPresent());
}

// A mesh read from a file may have 32-bit indices: drawn as such where the
// context has them (Mesa does), refused with one error and not drawn where
// it does not.
TEST_F(Gles20VBOTest, ThirtyTwoBitIndicesDrawWithTheExtensionAndNothingWithoutIt)
{
    Quad red({255, 0, 0, 255});
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    VertexBufferData data = red.Data(true);
    data.indices.indices = indices;
    data.indices.bytesPerIndex = 4;
    const ChannelAssigns channels = PositionAndColor();
    ASSERT_TRUE(GetGraphicsCaps().has32BitIndices);
    for (const bool supported : {true, false})
    {
        SCOPED_TRACE(supported ? "with the extension" : "without it");
        // Set before MakeVBO, because the refusal happens when the indices are uploaded. The
        // capabilities are global, and TearDown resets them after the last round.
        GetGraphicsCaps().has32BitIndices = supported;
        LogCapture log;
        GLES2VBO& vbo = MakeVBO(data);
        EXPECT_EQ(log.Count("32-bit indices"), supported ? 0 : 1);
        ClearTo(0, 0, 0);
        gl->calls.clear();
        // The second triangle alone (from byte 12): the upper-left half.
        vbo.DrawVBO(channels, 12, 3, false, 1, 0, 4, 0);
        ExpectPixelNear(ReadPixel(4, kSize - 4), supported ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 255});
        // Lies in the lower-right triangle, which this draw leaves out, so it keeps the clear
        // colour in both rounds.
        ExpectPixelNear(ReadPixel(kSize - 4, 4), {0, 0, 0, 255});
        EXPECT_EQ(CountCalls("glDrawElements"), supported ? 1 : 0);
        // The single message comes from the upload. The draw that follows must stay silent.
        EXPECT_EQ(log.Size(), supported ? 0u : 1u);
    }
}

TEST_F(Gles20VBOTest, ReloadResourcesRemakesEveryBufferAndRefillsTheStaticOnes)
{
    // The reload hook is the device library's, installed by registration.
    InitializeEngineClassesForTests(&RegisterPlayerClasses);
    Quad red({255, 0, 0, 255});
    Quad blue({0, 0, 255, 255});
    const ChannelAssigns channels = PositionAndColor();
    // Three histories before the reload: filled and left alone, changed through the kept copy, and
    // mapped through the API so that no copy remains.
    GLES2VBO& plain = MakeVBO(red.Data(true));
    GLES2VBO& mapped = MakeVBO(red.Data(true));
    GLES2VBO& dynamic = MakeVBO(red.Data(true), kVBODynamic);
    VertexBufferData streams;
    ASSERT_TRUE(mapped.MapVertexStream(streams));
    std::memcpy(streams.channels[kVertexChannelColor], blue.colors, 4); // one vertex is enough to tell
    for (int v = 1; v < 4; ++v)
        std::memcpy(static_cast<uint8_t*>(streams.channels[kVertexChannelColor]) + v * 16, blue.colors, 4);
    mapped.UnmapVertexStream();
    ASSERT_TRUE(dynamic.MapVertexStream(streams)); // through the API: the copy goes
    dynamic.UnmapVertexStream();
    // The names in use before the reload. An unchanged name afterwards would mean that the buffer
    // was not made again.
    const GLuint before[3] = {plain.GetCurrentVertexBuffer(), mapped.GetCurrentVertexBuffer(),
                              dynamic.GetCurrentVertexBuffer()};

    device->GetFrameStats().ResetFrameStats();
    gl->calls.clear();
    device->ReloadResources();
    // The pixel checks below need the full viewport, so it is set again after the reload.
    device->SetViewport(0, 0, kSize, kSize);
    EXPECT_NE(plain.GetCurrentVertexBuffer(), before[0]);
    EXPECT_NE(mapped.GetCurrentVertexBuffer(), before[1]);
    EXPECT_NE(dynamic.GetCurrentVertexBuffer(), before[2]);
    EXPECT_EQ(Uploads().vboUploads, 2); // the two static buffers
    // Indices are refilled for all three, the dynamic buffer included, because mapping vertices
    // doesn't touch them.
    EXPECT_EQ(Uploads().ibUploads, 3);
    int empty = 0;
    // glBufferData with a null pointer allocates storage without filling it, which is all that can
    // be done for a buffer whose copy is gone.
    for (const std::vector<GlesCallArg>& args : CallsTo("glBufferData"))
        empty += args[0].i == GL_ARRAY_BUFFER && args[2].p == nullptr;
    EXPECT_EQ(empty, 3); // the dynamic buffer's three, storage only

    struct Case
    {
        GLES2VBO* vbo;
        Pixel drawn;
    };
    // The mapped buffer must come back blue. Refilling it from the mesh's channels, which are
    // still red, would lose the change made through the map.
    for (const Case& c : {Case{&plain, {255, 0, 0, 255}}, Case{&mapped, {0, 0, 255, 255}}})
    {
        ClearTo(0, 0, 0);
        Draw(*c.vbo, channels);
        ExpectPixelNear(ReadPixel(16, 16), c.drawn);
    }
}

// Under the address sanitizer a read of the freed indices fails the run.
TEST_F(Gles20VBOTest, AReloadRefillsTheIndicesLastUploadedAfterTheOwnerFreedThem)
{
    InitializeEngineClassesForTests(&RegisterPlayerClasses);
    Quad red({255, 0, 0, 255});
    VertexBufferData data = red.Data(true);
    // The owner's indices on the heap, as a mesh keeps them.
    auto indices = std::make_unique<uint16_t[]>(6);
    std::memcpy(indices.get(), red.indices, sizeof(red.indices));
    data.indices.indices = indices.get();
    GLES2VBO& vbo = MakeVBO(data);

    // The owner grows them into a new array (the buffer would take them at
    // its next refresh) and frees the old one; the context is lost meanwhile.
    auto grown = std::make_unique<uint16_t[]>(12);
    // All zeros on purpose: if the reload took the new array, every triangle would collapse to one
    // point and the pixels would stay black.
    std::memset(grown.get(), 0, 12 * sizeof(uint16_t));
    // From here on data.indices points to freed memory. The reload has to use the buffer's own
    // copy of the six indices.
    indices.reset();
    device->ReloadResources();
    device->SetViewport(0, 0, kSize, kSize);

    ClearTo(0, 0, 0);
    Draw(vbo, PositionAndColor());
    // One probe in each triangle, lower right and upper left, so both halves of the index list
    // must have survived.
    ExpectPixelNear(ReadPixel(24, 8), {255, 0, 0, 255});
    ExpectPixelNear(ReadPixel(8, 24), {255, 0, 0, 255});
}
