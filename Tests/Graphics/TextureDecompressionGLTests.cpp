// The ETC1 decoder against Mesa's: valid blocks covering both modes, both
// flips and every table codeword in each half, uploaded as ETC1 on a headless
// OpenGL ES 2.0 context, drawn 1:1 with nearest filtering into the context's
// framebuffer object and read back, must equal our decoding byte for byte.
// Differential sums stay within 0..31, as the format requires: what another
// decoder makes of a sum outside it is its own affair (the hand-worked blocks
// of TextureDecompressionTests.cpp cover ours).
#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// 16 x 16 blocks: each combination of mode, flip and the two halves'
// codewords (2 x 2 x 8 x 8) once.
constexpr int kSize = 64;

std::vector<uint8_t> MakeValidETC1Blocks()
{
    std::mt19937 random(20240611);
    auto bits = [&random](int count) { return uint32_t(random()) & ((1u << count) - 1); };
    std::vector<uint8_t> data;
    for (uint32_t combination = 0; combination < 256; ++combination)
    {
        const uint32_t differential = combination & 1;
        const uint32_t flip = (combination >> 1) & 1;
        const uint32_t codeword1 = (combination >> 2) & 7;
        const uint32_t codeword2 = (combination >> 5) & 7;
        uint32_t high = codeword1 << 5 | codeword2 << 2 | differential << 1 | flip;
        for (int channel = 0; channel < 3; ++channel)
        {
            const int shift = 24 - channel * 8;
            if (differential)
            {
                // A base and a difference whose sum stays in 0..31.
                const int base = int(bits(5));
                int difference = int(bits(3)) - 4;
                difference = std::max(-base, std::min(difference, 31 - base));
                high |= uint32_t(base) << (shift + 3) | (uint32_t(difference) & 7) << shift;
            }
            else
            {
                high |= bits(8) << shift;
            }
        }
        const uint32_t low = uint32_t(random());
        for (uint32_t word : {high, low})
            for (int i = 3; i >= 0; --i)
                data.push_back(uint8_t(word >> (8 * i)));
    }
    return data;
}

const char kVertexShader[] = "attribute highp vec2 position;\n"
                             "varying highp vec2 uv;\n"
                             "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";
const char kFragmentShader[] = "uniform sampler2D image;\n"
                               "varying highp vec2 uv;\n"
                               "void main() { gl_FragColor = texture2D(image, uv); }\n";

GLuint Compile(GlesApi& gl, GLenum type, const char* text)
{
    const GLuint shader = gl.glCreateShader(type);
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint compiled = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    EXPECT_TRUE(compiled) << text;
    return shader;
}
} // namespace

TEST(ETC1AgainstMesaTest, ValidBlocksDecodeAsMesaDrawsThem)
{
    GlesContextSettings settings;
    settings.apiVersion = 2;
    settings.width = settings.height = kSize;
    std::unique_ptr<HeadlessGlesContext> context;
    VELTO_CREATE_TEST_CONTEXT(context, settings);
    GlesApi& gl = context->GetApi();
    ASSERT_TRUE(IsExtensionInString(context->GetString(GL_EXTENSIONS).c_str(), "GL_OES_compressed_ETC1_RGB8_texture"));

    const std::vector<uint8_t> blocks = MakeValidETC1Blocks();
    ASSERT_EQ(blocks.size(), GetETC1ImageSize(kSize, kSize));
    std::vector<uint8_t> ours(kSize * kSize * 4);
    ASSERT_TRUE(DecompressPVRTCAndETC1(kTexFormatETC1_RGB, kSize, kSize, blocks.data(), blocks.size(), kSize, kSize,
                                       ours.data()));

    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, kSize, kSize, 0, GLsizei(blocks.size()),
                              blocks.data());
    ASSERT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));

    const GLuint program = gl.glCreateProgram();
    const GLuint vertex = Compile(gl, GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = Compile(gl, GL_FRAGMENT_SHADER, kFragmentShader);
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glBindAttribLocation(program, 0, "position");
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    gl.glUseProgram(program);
    gl.glUniform1i(gl.glGetUniformLocation(program, "image"), 0);

    // One quad over the whole framebuffer: texel (x, y) lands on pixel (x, y),
    // texture row 0 at the bottom, where the read-back starts.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    context->BindFramebuffer();
    gl.glViewport(0, 0, kSize, kSize);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_BLEND);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    gl.glEnableVertexAttribArray(0);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    std::vector<uint8_t> mesa(kSize * kSize * 4);
    ASSERT_TRUE(context->ReadPixels(0, 0, kSize, kSize, mesa.data()));
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));

    int mismatches = 0;
    for (int i = 0; i < kSize * kSize && mismatches < 10; ++i)
    {
        for (int channel = 0; channel < 4; ++channel)
        {
            if (ours[i * 4 + channel] != mesa[i * 4 + channel])
            {
                ADD_FAILURE() << "pixel (" << i % kSize << ", " << i / kSize << ") channel " << channel << ": ours "
                              << int(ours[i * 4 + channel]) << ", Mesa " << int(mesa[i * 4 + channel]);
                ++mismatches;
                break;
            }
        }
    }

    gl.glDisableVertexAttribArray(0);
    gl.glUseProgram(0);
    gl.glDeleteProgram(program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    gl.glDeleteTextures(1, &texture);
}
