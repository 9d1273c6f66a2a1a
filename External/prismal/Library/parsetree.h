#pragma once
// What a parse of one shader text leaves behind: the shader's name,
// properties, subshaders with their passes, fallback and dependencies, with
// every setting already resolved through the nested scopes of the text.
// Building the run-time shader reads it and then destroys it.

#include "External/prismal/Library/propertyvalues.h"
#include "External/prismal/Library/shadertags.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Prismal
{

// The settings of one scope (a Category, SubShader or Pass, or the root).
// Default-constructed it holds the root scope's defaults.
struct ParserState
{
    ParserState();

    // Pass name, upper-cased.
    std::string name;
    // Comparison code 1..8 (Never .. Always); 0 = depth test off.
    int zTest = 4;
    // Comparison code; 0 = alpha test off.
    int alphaTest = 0;
    FloatValue alphaRef;
    FloatValue shininess;
    // 0 off, 1 front faces culled, 2 back faces culled.
    int cull = 2;
    bool zWrite = true;
    bool lighting = false;
    bool alphaToMask = false;
    // Blend factor codes; One, Zero for colour and alpha.
    int blendSrc = 1;
    int blendDst = 0;
    int blendSrcAlpha = 1;
    int blendDstAlpha = 0;
    // Bit 8 R, 4 G, 2 B, 1 A.
    int colorMask = 15;
    VectorValue color;
    VectorValue diffuse, ambient, specular, emission;
    bool separateSpecular = false;
    // The fog values default to the global fog properties.
    FloatValue fogStart, fogEnd, fogDensity;
    VectorValue fogColor;
    // -1 the global fog settings, 0 off, 1 linear, 2 exp, 3 exp2.
    int fogMode = -1;
    float offsetFactor = 0.0f;
    float offsetUnits = 0.0f;
    // 0 none, 1 emission, 2 ambient and diffuse follow the vertex colour.
    int colorMaterial = 0;
    ChannelAssigns channels;
    ShaderTagMap tags;
    int lod = 0;
};

enum ParserPropertyKind
{
    kParserPropertyColor = 0,
    kParserPropertyVector = 1,
    kParserPropertyFloat = 2,
    kParserPropertyRange = 3,
    kParserPropertyTexture = 4
};

// One entry of the Properties block. A declaration's description and a
// Range's bounds are read and not kept.
struct ParserProperty
{
    std::string name;
    int kind = kParserPropertyColor;
    // Color and Vector: x, y, z, w; Float and Range: the default first.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Textures only: the matrix property's name (empty = none), the default
    // texture's name, the dimension code and the texgen mode (0 none, 1..5).
    std::string textureMatrix;
    std::string textureDefault;
    int textureDimension = 5;
    int textureTexGen = 0;
};

// One platform variant of a GPU program.
struct ParserSubProgram
{
    std::string source;
    // Bit i: the keyword with index i.
    uint32_t keywords = 0;
};

typedef std::vector<ParserSubProgram> ParserSubProgramList;

struct ParserTextureStage
{
    FastPropertyName texture;
    FastPropertyName matrix;
    // The words of "combine texture".
    uint32_t colorCombiner = 0x01010000u;
    uint32_t alphaCombiner = 0x01050004u;
    VectorValue constantColor;
    bool hasConstantColor = false;
};

enum ParserPassKind
{
    kParserPass = 0,
    kParserUsePass = 1,
    kParserGrabPass = 2
};

struct ParserBasePass
{
    explicit ParserBasePass(int passKind) : kind(passKind) {}
    virtual ~ParserBasePass() = default;
    ParserBasePass(const ParserBasePass&) = delete;
    ParserBasePass& operator=(const ParserBasePass&) = delete;

    int kind;
};

// The program slots of a pass: 1 the vertex program "vp", 2 the fragment
// program "fp"; slot 0 is never filled.
enum ParserProgramSlot
{
    kParserProgramVertex = 1,
    kParserProgramFragment = 2,
    kParserProgramSlotCount = 3
};

struct ParserPass : ParserBasePass
{
    ParserPass() : ParserBasePass(kParserPass) {}

    // The pass's scope as it was at its closing brace.
    ParserState state;
    // Null where the pass has no program of that type.
    std::unique_ptr<ParserSubProgramList> programs[kParserProgramSlotCount];
    std::vector<ParserTextureStage> stages;
};

struct ParserUsePass : ParserBasePass
{
    explicit ParserUsePass(std::string shaderAndPass)
        : ParserBasePass(kParserUsePass), shaderSlashPass(std::move(shaderAndPass))
    {
    }

    // "shader name/pass name" as written.
    std::string shaderSlashPass;
};

struct ParserGrabPass : ParserBasePass
{
    ParserGrabPass() : ParserBasePass(kParserGrabPass) {}

    // Upper-cased.
    std::string name;
    // As written; empty for the default grab texture.
    std::string textureName;
    ShaderTagMap tags;
};

struct ParserSubShader
{
    std::vector<std::unique_ptr<ParserBasePass>> passes;
    ShaderTagMap tags;
    int lod = 0;
};

struct ParserShader
{
    std::string name;
    std::vector<ParserProperty> properties;
    std::vector<ParserSubShader> subshaders;
    // Empty when there is none.
    std::string fallback;
    // The text says Fallback Off.
    bool fallbackOff = false;
    // (dependency name, shader name), in the text's order.
    std::vector<std::pair<std::string, std::string>> dependencies;
};

} // namespace Prismal
