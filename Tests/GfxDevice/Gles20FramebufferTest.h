#pragma once
// The base of the fixtures that draw through the OpenGL ES 2.0 device on a
// headless context and read the framebuffer back: the context, the device
// and its shader library, and the clear, draw, texture and read-back steps
// they share. Each fixture makes the context and the device in its own SetUp
// (on its own GL table and platform) and lets them go in its TearDown.

#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Tests/GfxDevice/Gles20TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

// RGBA, 0..255.
using Pixel = std::array<int, 4>;

void ExpectPixelNear(const Pixel& actual, const Pixel& expected, int tolerance = 1);

class Gles20FramebufferTest : public testing::Test
{
protected:
    // The framebuffer's width and height.
    static constexpr int kSize = 32;

    // Colour (opaque) and depth.
    void ClearTo(float r, float g, float b);
    // Two triangles covering the viewport at clip depth z (identity
    // matrices), every texture coordinate (0.5, 0.5), in the current colour
    // and normal.
    void DrawFullScreen(float z = 0.0f);
    Pixel ReadPixel(int x, int y);
    // A 1x1 texture made with raw GL calls, behind the device's back; the
    // device's cached state is reset afterwards.
    GLuint MakeTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

    std::unique_ptr<HeadlessGlesContext> context;
    TestShaderLibrary library;
    std::unique_ptr<GfxDeviceGLES20> device;
};
