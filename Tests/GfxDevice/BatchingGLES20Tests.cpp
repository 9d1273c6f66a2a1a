// Mesh drawing and batching over the OpenGL ES 2.0 device's own buffers on a
// headless context: a mesh double's sub-mesh drawn through its vertex
// buffer, the same mesh copied into a dynamic chunk in world space, and the
// batch renderer refusing to queue while a unit generates coordinates from
// normals.
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/GfxDevice/BatchingTestDoubles.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Two triangles over the left half of the viewport, in one colour.
struct HalfQuad
{
    // x runs from -1 to 0 and y from -1 to 1, so with no transform the quad covers the left half
    // of clip space. Moved by +1 in x it covers exactly the other half, which lets one pixel per
    // half tell the two positions apart.
    float positions[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    uint8_t colors[16];
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

    // Gives all four vertices the same colour, four bytes each, so interpolation cannot change the
    // value a pixel test reads.
    explicit HalfQuad(Pixel color)
    {
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < 4; ++c)
                colors[v * 4 + c] = uint8_t(color[c]);
    }
    // The result points into this object's arrays, so the HalfQuad has to stay alive while the
    // result is in use.
    VertexBufferData Data()
    {
        VertexBufferData data;
        data.vertexCount = 4;
        data.channels[kVertexChannelVertex] = positions;
        data.channels[kVertexChannelColor] = colors;
        data.indices.indices = indices;
        data.indices.count = 6;
        return data;
    }
};

ChannelAssigns BatchingGLES20PositionAndColor()
{
    ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kShaderInputVertex);
    channels.Bind(kVertexChannelColor, kShaderInputColor);
    return channels;
}

class BatchingGLES20Test : public Gles20FramebufferTest
{
protected:
    // The context comes first because the device is created from its GL entry points, and the
    // device is made current before any test body runs. Output printed during creation is captured
    // and dropped to keep it out of the test log.
    void SetUp() override
    {
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        SetShaderLibraryBridge(&library);
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES20::Create(context->GetApi(), nullptr));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
        device->SetViewport(0, 0, kSize, kSize);
    }
    // Runs in reverse order of SetUp: the buffer goes back to the device that made it, and the
    // device goes before its context. GoogleTest calls this even after a failed SetUp, hence the
    // null checks on the buffer and the device.
    void TearDown() override
    {
        if (vbo)
            device->DeleteVBO(vbo);
        SetGfxDevice(nullptr);
        if (device)
        {
            // GL holds an error until it is read, so this one check also catches errors raised by
            // calls in the test body.
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        SetFixedFunctionShaderGeneratorGLES20(nullptr);
        SetShaderLibraryBridge(nullptr);
        context.reset();
        ResetGraphicsCaps();
        BatchRenderer::FreeIndexBuffer();
    }

    // Set by a test that needs a buffer; TearDown deletes it through the device, so the test must
    // not do so itself.
    VBO* vbo = nullptr;
};
} // namespace

TEST_F(BatchingGLES20Test, AMeshDrawsItsSubMeshAndItsBatchedCopyInWorldSpace)
{
    HalfQuad red({255, 0, 0, 255});
    vbo = device->CreateVBO();
    vbo->UpdateVertexData(red.Data());
    vbo->UpdateIndexData(red.Data());
    TestMesh mesh;
    mesh.vbo = vbo;
    mesh.channels = (1u << kVertexChannelVertex) | (1u << kVertexChannelColor);
    mesh.indices.assign(red.indices, red.indices + 6);
    // One sub-mesh covers the whole quad: 6 indices, 2 triangles, 4 vertices.
    mesh.subMeshes = {{0, 6, 0, 2, 0, 4}};
    const ChannelAssigns channels = BatchingGLES20PositionAndColor();

    // Sub-mesh 3 of 1 draws sub-mesh 0.
    ClearTo(0, 0, 0);
    DrawMesh(channels, mesh, 3);
    ExpectPixelNear(ReadPixel(8, 16), {255, 0, 0, 255});
    ExpectPixelNear(ReadPixel(24, 16), {0, 0, 0, 255});

    // The same mesh moved one unit right, copied into a dynamic chunk.
    DynamicVBO& chunks = device->GetDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    // Fatal on failure, because the pointers it fills in are written through below.
    ASSERT_TRUE(chunks.GetChunk(mesh.channels, 4, 6, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    uint8_t* vertexWrite = static_cast<uint8_t*>(vertices);
    uint16_t* indexWrite = static_cast<uint16_t*>(indices);
    uint32_t vertexBase = 0, indexCount = 0;
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(1.0f, 0.0f, 0.0f));
    // A vertex is three position floats and four colour bytes, 12 + 4 = 16 bytes. The base and the
    // count start at 0 and are advanced by the call to 4 and 6, which ReleaseChunk then receives
    // as the amounts used.
    BatchRenderer::AppendMesh(vertexWrite, indexWrite, vertexBase, indexCount, matrix, mesh, 0, channels, 16);
    EXPECT_EQ(vertexBase, 4u);
    EXPECT_EQ(indexCount, 6u);
    EXPECT_FALSE(vbo->IsMapped());
    chunks.ReleaseChunk(vertexBase, indexCount);
    // Clears away the first draw, whose red left half would otherwise still be there.
    ClearTo(0, 0, 0);
    chunks.DrawChunk(channels, 2);
    // The translation was applied while copying: x from -1 to 0 became 0 to 1. The left pixel is
    // therefore black and the right one red, the reverse of the first draw.
    ExpectPixelNear(ReadPixel(8, 16), {0, 0, 0, 255});
    ExpectPixelNear(ReadPixel(24, 16), {255, 0, 0, 255});
}

TEST_F(BatchingGLES20Test, SphereMapGenerationOnAnyUnitMakesAddDrawAtOnce)
{
    std::vector<RendererDraw> draws;
    RecordingRenderer renderer("mesh", draws);
    const ChannelAssigns channels = BatchingGLES20PositionAndColor();
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(5.0f, 0.0f, 0.0f));
    BatchRenderer batch;

    // Unit 1 rather than unit 0 is used, so a check of the first unit alone would not pass.
    device->SetTextureTransform(1, kTexDim2D, kTexGenSphereMap, true, nullptr);
    ASSERT_TRUE(device->AnyUnitUsesNormalTexGen());
    batch.Add(&renderer, 0, &channels, matrix, 1);
    ASSERT_EQ(draws.size(), 1u);
    // The renderer logs the device's world matrix at the moment it draws, so 5 shows that the
    // matrix given to Add was set before the draw.
    EXPECT_EQ(draws[0].worldX, 5.0f);
    EXPECT_EQ(batch.GetQueuedCount(), 0u);

    device->SetTextureTransform(1, kTexDim2D, kTexGenNone, true, nullptr);
    batch.Add(&renderer, 0, &channels, matrix, 1);
    // With generation off the second Add only queues: the log still has one draw until Flush adds
    // the other.
    EXPECT_EQ(draws.size(), 1u);
    EXPECT_EQ(batch.GetQueuedCount(), 1u);
    batch.Flush();
    EXPECT_EQ(draws.size(), 2u);
}
