#pragma once
// The key that selects a generated program for the fixed-function state of
// the OpenGL ES 2.0 device, its three orders, and the interface of the shader
// generator that turns a key into GLSL texts.

#include <cstdint>
#include <string>

constexpr int kMaxSupportedTextureUnitsGLES = 8;

// The alpha-test function of a key that compiles to an unconditional discard
// (compare function "never": every fragment is rejected).
constexpr uint8_t kFixedFunctionAlphaTestNever = 1;

struct FixedFunctionStateGLES20
{
    FixedFunctionStateGLES20();

    // Combiner words of each unit's texture stage; ~0u while not set.
    uint32_t texUnitColorCombiner[kMaxSupportedTextureUnitsGLES];
    uint32_t texUnitAlphaCombiner[kMaxSupportedTextureUnitsGLES];
    // 1 for units with a cube texture.
    uint8_t texUnitCube[kMaxSupportedTextureUnitsGLES];
    // TexGenMode of each unit (0..5).
    int32_t texUnitGen[kMaxSupportedTextureUnitsGLES];
    int32_t texUnitCount;

    uint8_t lightingEnabled;
    uint8_t specularEnabled;
    uint8_t onlyDirectionalLights;
    // Enabled lights; rounded up to a multiple of 4 unless all are directional.
    uint8_t lightCount;
    // FogMode 0..3.
    uint8_t fogMode;
    // CompareFunction; 0 = no test (kFuncDisabled and kFuncAlways both give 0).
    uint8_t alphaTest;
    // The draw supplies no vertex colours: the program reads _glesFFColor.
    uint8_t useUniformInsteadOfVertexColor;
    uint8_t colorMaterialAmbientDiffuse;
    uint8_t colorMaterialEmission;
    // Always 0; takes part in the comparisons.
    uint8_t reserved;
};

// Strict weak orders over the fields each cache depends on; the per-unit
// fields are compared for units 0 .. texUnitCount - 1 only.
struct FixedFunctionProgramOrder
{
    bool operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const;
};
struct FixedFunctionVertexShaderOrder
{
    bool operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const;
};
struct FixedFunctionFragmentShaderOrder
{
    bool operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const;
};

// Turns a key into the GLSL text of the vertex or the fragment shader. The
// vertex text may depend only on the fields of the vertex-shader order and
// the fragment text only on those of the fragment-shader order: the device
// compiles each distinct half once and shares it between programs.
//
// The texts use the attribute names of the GLSL program code (_glesVertex,
// _glesColor, _glesNormal, _glesMultiTexCoord0..7), the built-in uniform names
// the device uploads (glstate_matrix_mvp, glstate_matrix_modelview0,
// glstate_matrix_texture0..7, _glesNormalMatrix, _glesFFColor,
// _glesTextureEnvColor0..7, _glesFrontMaterial.*, _glesLightModel.ambient,
// velto_LightColor0..3, velto_LightPosition0..3, velto_LightAtten0..3,
// glstate_light0..3_spotDirection, glstate_lightmodel_ambient,
// _glesAlphaTestReference, _glesFogColor, _glesFogParams) and samplers named
// u_sampler0..7, which the device binds to units 0..7.
//
// The default generator produces nothing (empty texts, which compile to
// programs that fail to link and so draw nothing); the real generator is
// installed with SetFixedFunctionShaderGeneratorGLES20.
class FixedFunctionShaderGeneratorGLES20
{
public:
    virtual ~FixedFunctionShaderGeneratorGLES20() = default;
    virtual std::string GenerateVertexShader(const FixedFunctionStateGLES20&) const { return std::string(); }
    virtual std::string GenerateFragmentShader(const FixedFunctionStateGLES20&) const { return std::string(); }
};

// The generator must outlive its use; null puts the default back.
void SetFixedFunctionShaderGeneratorGLES20(const FixedFunctionShaderGeneratorGLES20* generator);
const FixedFunctionShaderGeneratorGLES20& GetFixedFunctionShaderGeneratorGLES20();
