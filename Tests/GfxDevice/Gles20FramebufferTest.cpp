/*
 * Draws through the device and reads the result back through the GL context, giving pixel tests
 * their clear, full-screen quad, read-back and one-texel texture; MakeTexture calls GL directly,
 * so it must resynchronize the device afterwards.
 */
#include "Tests/GfxDevice/Gles20FramebufferTest.h"

void ExpectPixelNear(const Pixel& actual, const Pixel& expected, int tolerance)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

void Gles20FramebufferTest::ClearTo(float r, float g, float b)
{
    const float color[4] = {r, g, b, 1.0f};
    device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
}

void Gles20FramebufferTest::DrawFullScreen(float z)
{
    // The corners at -1 and 1 fill the viewport only while the current matrices leave them
    // unchanged.
    device->ImmediateBegin(kPrimitiveQuads);
    device->ImmediateTexCoordAll(0.5f, 0.5f);
    device->ImmediateVertex(-1, -1, z);
    device->ImmediateVertex(1, -1, z);
    device->ImmediateVertex(1, 1, z);
    device->ImmediateVertex(-1, 1, z);
    device->ImmediateEnd();
}

Pixel Gles20FramebufferTest::ReadPixel(int x, int y)
{
    uint8_t rgba[4] = {0, 0, 0, 0};
    EXPECT_TRUE(context->ReadPixels(x, y, 1, 1, rgba));
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

GLuint Gles20FramebufferTest::MakeTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    GlesApi& raw = context->GetApi();
    const uint8_t texel[4] = {r, g, b, a};
    GLuint texture = 0;
    raw.glGenTextures(1, &texture);
    raw.glActiveTexture(GL_TEXTURE0);
    raw.glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, and a texture with a single level would be
    // incomplete under it.
    raw.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    raw.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    raw.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    raw.glBindTexture(GL_TEXTURE_2D, 0);
    // The device's caches no longer describe the API.
    device->ResetCachedState();
    // Covers the whole target again, so a test wanting a smaller viewport must set it after this
    // call.
    device->SetViewport(0, 0, kSize, kSize);
    return texture;
}
