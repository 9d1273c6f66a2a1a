// The OpenGL ES 2.0 device's own CPU cost, through a GL table with nothing
// behind it (every entry point returns at once; only buffer and vertex array
// names are handed out, so the cached paths run), against baselines in the
// same run:
// - redrawing a static buffer with an unchanged binding, against a bare loop
//   of the GL calls such a draw must make (bind the vertex array object, draw,
//   unbind);
// - uploading a 512 x 512 RGB24 texture with its mip chain through the
//   conversion to RGBA32 (RGB24 marked unsupported), against one memcpy of
//   the converted bytes.
// Compare the rows of one run (ratios, not absolutes).
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// No-op entry points, as a table with nothing loaded has them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class EmptyGlesApi : public GlesApi
{
public:
#define VELTO_GLES_EMPTY(ret, name, params, args)                                                                      \
    ret name params override                                                                                           \
    {                                                                                                                  \
        return GlesMissingResult<ret>();                                                                               \
    }
    VELTO_GLES_FUNCTIONS(VELTO_GLES_EMPTY)
#undef VELTO_GLES_EMPTY
};
#pragma GCC diagnostic pop

// Names for buffers and vertex array objects, so the draw takes the path a
// real driver gives it.
class NamingGlesApi final : public EmptyGlesApi
{
public:
    void glGenBuffers(GLsizei n, GLuint* names) override
    {
        for (GLsizei i = 0; i < n; ++i)
            names[i] = ++m_Next;
    }
    void glGenVertexArraysOES(GLsizei n, GLuint* names) override
    {
        for (GLsizei i = 0; i < n; ++i)
            names[i] = ++m_Next;
    }

private:
    GLuint m_Next = 0;
};

void PrepareCaps()
{
    ResetGraphicsCaps();
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTextureUnits = caps.maxTextureImageUnits = caps.maxTexCoords = 8;
    caps.maxTextureSize = 4096;
    caps.hasMipMaxLevel = true;
    caps.hasRenderToTexture = true;
    caps.gles20.hasGLSLPrograms = true;
    caps.gles20.maxVertexAttributes = 16;
    caps.gles20.hasVertexArrayObject = true;
}

void BM_BareVertexArrayDraw(benchmark::State& state)
{
    NamingGlesApi gl;
    GlesApi* api = &gl;
    for (auto _ : state)
    {
        // Through the table as the device calls it, not inlined away.
        benchmark::DoNotOptimize(api);
        api->glBindVertexArrayOES(1);
        api->glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        api->glBindVertexArrayOES(0);
    }
}
BENCHMARK(BM_BareVertexArrayDraw);

void BM_StaticBufferRedraw(benchmark::State& state)
{
    PrepareCaps();
    SetFixedFunctionShaderGeneratorGLES20(&GetShaderGeneratorGLES20());
    NamingGlesApi gl;
    auto device = std::make_unique<GfxDeviceGLES20>(gl);

    // A cube's worth: 24 vertices with positions, normals and uv0, 36 indices.
    std::vector<float> positions(24 * 3, 0.5f), normals(24 * 3, 0.0f), uvs(24 * 2, 0.25f);
    std::vector<uint16_t> indices(36);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint16_t(i % 24);
    VertexBufferData data;
    data.vertexCount = 24;
    data.channels[kVertexChannelVertex] = positions.data();
    data.channels[kVertexChannelNormal] = normals.data();
    data.channels[kVertexChannelTexCoord0] = uvs.data();
    data.indices.indices = indices.data();
    data.indices.count = 36;
    VBO* vbo = device->CreateVBO();
    vbo->UpdateVertexData(data);
    vbo->UpdateIndexData(data);
    ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kShaderInputVertex);
    channels.Bind(kVertexChannelNormal, kShaderInputNormal);
    channels.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0);
    vbo->DrawVBO(channels, 0, 36, false, 12, 0, 24, 0); // makes the program and the vertex array object

    for (auto _ : state)
        vbo->DrawVBO(channels, 0, 36, false, 12, 0, 24, 0);

    device->DeleteVBO(vbo);
    device.reset();
    SetFixedFunctionShaderGeneratorGLES20(nullptr);
    ResetGraphicsCaps();
}
BENCHMARK(BM_StaticBufferRedraw);

constexpr int kTextureSide = 512;

void BM_MemcpyConvertedMipChain(benchmark::State& state)
{
    const size_t bytes = CalculateFullMipMapsSize(kTextureSide, kTextureSide, kTexFormatRGBA32);
    std::vector<uint8_t> source(bytes, 0x5A), destination(bytes, 0);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyConvertedMipChain)->Unit(benchmark::kMicrosecond);

void BM_UploadRGB24MipChainConverted(benchmark::State& state)
{
    PrepareCaps();
    GetGraphicsCaps().supportsTextureFormat[kTexFormatRGB24] = false;
    NamingGlesApi gl;
    auto device = std::make_unique<GfxDeviceGLES20>(gl);
    const int levels = CalculateMipMapCount(kTextureSide, kTextureSide, 1);
    std::vector<uint8_t> chain(CalculateFullMipMapsSize(kTextureSide, kTextureSide, kTexFormatRGB24));
    for (size_t i = 0; i < chain.size(); ++i)
        chain[i] = uint8_t(i * 7);
    for (auto _ : state)
    {
        device->UploadTexture2D(1, kTexDim2D, chain.data(), kTextureSide, kTextureSide, kTexFormatRGB24, levels, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(CalculateFullMipMapsSize(kTextureSide, kTextureSide, kTexFormatRGBA32)));
    device.reset();
    ResetGraphicsCaps();
}
BENCHMARK(BM_UploadRGB24MipChainConverted)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
