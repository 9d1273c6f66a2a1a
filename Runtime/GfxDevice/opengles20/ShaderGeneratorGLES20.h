#pragma once
// The fixed-function shader generator of the OpenGL ES 2.0 device: from a
// fixed-function key, the GLSL ES vertex shader (transform, per-vertex
// lighting with up to four lights, colour material, texture coordinate
// transform and generation, fog factor) and the fragment shader (the texture
// combiner stages, alpha test, fog). The device compiles each distinct half
// once and links the pairs; the texts use only the attribute and uniform
// names the device binds and uploads.

#include "Runtime/GfxDevice/opengles20/FixedFunctionStateGLES20.h"

#include <cstdint>
#include <string>

// Which components a combiner statement or argument computes.
enum CombinerChannelGLES20 : int
{
    kCombinerChannelRGBA = 0,
    kCombinerChannelRGB = 1,
    kCombinerChannelAlpha = 2
};

std::string GenerateFixedFunctionVertexShader(const FixedFunctionStateGLES20& key);
std::string GenerateFixedFunctionFragmentShader(const FixedFunctionStateGLES20& key);

// One argument of a combiner expression, e.g. "(vec4(1.0) - texture).aaaa".
void AppendCombinerArgument(std::string& out, int stage, int channel, int operand, int source);
// One statement computing stage `stage`'s colour, its RGB or its alpha from a
// combiner word, e.g. "        color = (texture).rgba * (v_color).rgba;\n".
// A dot3 word on the alpha channel emits nothing.
void AppendCombinerStatement(std::string& out, int stage, uint32_t word, int channel);

class ShaderGeneratorGLES20 final : public FixedFunctionShaderGeneratorGLES20
{
public:
    std::string GenerateVertexShader(const FixedFunctionStateGLES20& key) const override
    {
        return GenerateFixedFunctionVertexShader(key);
    }
    std::string GenerateFragmentShader(const FixedFunctionStateGLES20& key) const override
    {
        return GenerateFixedFunctionFragmentShader(key);
    }
};

// The one generator; GfxDeviceGLES20::Create installs it.
const ShaderGeneratorGLES20& GetShaderGeneratorGLES20();
