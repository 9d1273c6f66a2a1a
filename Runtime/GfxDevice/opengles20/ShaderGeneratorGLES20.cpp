/*
 * Writes GLSL ES source that imitates the fixed-function pipeline for one state key. The vertex
 * generator emits transforms, texture coordinates, fog factor and per-vertex lighting; the
 * fragment generator emits texture lookups, one combiner block per unit, alpha test and fog. The
 * two strings are linked together, so both derive unit count, fog and varying types from the key
 * by the same rules. Text is appended strictly in order, so whatever a piece uses must have been
 * written before it. Combiner words are decoded and turned into expressions by the two combiner
 * functions at the end.
 */
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
int GeneratorUnitCount(const FixedFunctionStateGLES20& key)
{
    // Brings the count into 0 to kMaxSupportedTextureUnitsGLES, which bounds each loop over the
    // key's per-unit arrays. Both generators use it, so their units agree.
    const int count = key.texUnitCount;
    return count < 0 ? 0 : (count > kMaxSupportedTextureUnitsGLES ? kMaxSupportedTextureUnitsGLES : count);
}

// The built-in matrix and vector uniform names.
const char* M(int index)
{
    return GetBuiltinGLESMatrixParamName(index);
}
const char* V(int index)
{
    return GetBuiltinVectorParamName(index);
}

// Appends pieces in order; integers in decimal.
class Text
{
public:
    // Keeps a reference and buffers nothing, so the string must outlive this object. Others may
    // append to the same string in between, as the combiner functions do, and the order still
    // holds.
    explicit Text(std::string& out) : m_Out(out) {}
    Text& operator<<(const char* piece)
    {
        m_Out += piece;
        return *this;
    }
    Text& operator<<(int value)
    {
        m_Out += std::to_string(value);
        return *this;
    }

private:
    std::string& m_Out;
};

// The coordinates a unit's fragment lookup reads, declared alike in both
// halves: cube units a direction, object-linear units the homogeneous
// coordinates (divided in the fragment shader), others 2D coordinates.
void AppendUnitVarying(Text& text, const FixedFunctionStateGLES20& key, int unit)
{
    // Cube is tested first, so a cube unit gets a vec3 whatever its generation mode.
    // AppendTexCoords and the fragment generator test in the same order; a varying whose type
    // differed between the two shaders would fail to link.
    if (key.texUnitCube[unit])
        text << "varying highp vec3 v_texCoord";
    else if (key.texUnitGen[unit] == kTexGenObject)
        text << "varying highp vec4 v_texGenObjCoord";
    else
        text << "varying highp vec2 v_texCoord";
    text << unit << ";\n";
}

// The diffuseSrc text is pasted into computeLighting. It may name vertexColor because that
// function takes a parameter of that name; the other choice is a uniform declared just below.
void AppendLightingDeclarations(Text& text, const FixedFunctionStateGLES20& key, const char* diffuseSrc)
{
    text << "struct LightModelParameters {\n"
         << "    vec4 ambient;\n"
         << "};\n"
         << "struct MaterialParameters {\n"
         << "    vec4 emission;\n"
         << "    vec4 ambient;\n"
         << "    vec4 diffuse;\n"
         << "    vec4 specular;\n"
         << "    float shininess;\n"
         << "};\n"
         << "uniform LightModelParameters _glesLightModel;\n"
         << "uniform MaterialParameters _glesFrontMaterial;\n";
    // Without lights main reads just the ambient and emission terms and the diffuse alpha, so the
    // light functions and the normal matrix are left out.
    if (key.lightCount < 1)
        return;

    text << "struct LightSourceParameters {\n"
         << "    vec4 diffuse;\n"
         << "    vec4 position;\n"
         << "    vec3 spotDirection;\n"
         << "    vec4 atten;\n"
         << "};\n";
    text << "uniform vec4 " << V(kShaderVecLightModelAmbient) << ";\n";
    // All four sets are declared whatever the light count, and main uses the first ones. The index
    // sums rely on each parameter's four enum values being consecutive.
    for (int light = 0; light < 4; ++light)
    {
        text << "uniform vec4 " << V(kShaderVecLightColor0 + light) << ";\n";
        text << "uniform vec4 " << V(kShaderVecLightPosition0 + light) << ";\n";
        text << "uniform vec4 " << V(kShaderVecLightSpotDirection0 + light) << ";\n";
        text << "uniform vec4 " << V(kShaderVecLightAtten0 + light) << ";\n";
    }
    text << "uniform mat3 _glesNormalMatrix;\n";

    // Works for both kinds of light position. With both w at 1 it is to minus from; with to.w at 0
    // the eye position drops out, so an eye point (1, 2, 3, 1) and a light (0, 0, 1, 0) give (0,
    // 0, 1).
    text << "\nvec3 direction (vec4 from, vec4 to)\n"
         << "{\n"
         << "    return (to.xyz * from.w - from.xyz * to.w);\n"
         << "}\n";

    // Both vectors must have unit length for the dot product to be a cosine. Light facing away
    // from the surface is cut to 0 and adds nothing.
    text << "\nvec3 computeLighting(LightSourceParameters light, vec3 dirToLight, vec3 eyeNormal, vec4 vertexColor)\n"
         << "{\n"
         << "    float NdotL = max(dot(eyeNormal, dirToLight), 0.0);\n"
         << "    vec3 color = NdotL * " << diffuseSrc << ".rgb * light.diffuse.rgb;\n";
    if (key.specularEnabled)
    {
        // The half vector takes the viewer to lie along +Z in eye space for every vertex, so no
        // eye position is needed. The NdotL test keeps highlights off surfaces turned away from
        // the light.
        text << "    if (NdotL > 0.0)\n"
             << "    {\n"
             << "        vec3 h = normalize(dirToLight + vec3(0.0, 0.0, 1.0));\n"
             << "\t\tfloat HdotN = max(dot(eyeNormal, h), 0.0);\n"
             << "        color += pow(HdotN, _glesFrontMaterial.shininess) * _glesFrontMaterial.specular.rgb * "
                "light.diffuse.rgb;\n"
             << "    }\n";
    }
    text << "    return color;\n"
         << "}\n";

    // The position is used directly as the direction, without normalising, so it must arrive with
    // unit length.
    text << "\nvec3 computeDirLight(LightSourceParameters light, vec3 eyeNormal, vec4 vertexColor)\n"
         << "{\n"
         << "    vec3 dirToLight = light.position.xyz;\n"
         << "    return clamp(computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n"
         << "}\n";

    // The squared distance is taken before the vector is normalised, as attenuation needs it:
    // atten.z of 0.25 at distance 2 gives 1 / (1 + 0.25 * 4) = 0.5. The cone ramps from atten.x
    // with slope atten.y: with 0.5 and 4, a rho of 0.625 gives 0.5, and 0.75 or more gives 1. With
    // -1 and 1 the ramp is full at every angle, since rho is at least 0.
    text << "\nvec3 computeSpotLight(LightSourceParameters light, vec4 eyePosition, vec3 eyeNormal, vec4 vertexColor)\n"
         << "{\n"
         << "    vec3 dirToLight = direction(eyePosition, light.position);\n"
         << "    float distSqr = dot(dirToLight, dirToLight);\n"
         << "    float att = 1.0 / (1.0 + light.atten.z * distSqr);\n"
         << "    dirToLight *= inversesqrt(distSqr);\n"
         << "    float rho = max(dot(dirToLight, light.spotDirection), 0.0);\n"
         << "    float spotAtt = (rho - light.atten.x) * light.atten.y;\n"
         << "    spotAtt = clamp(spotAtt, 0.0, 1.0);\n"
         << "    return clamp(att * spotAtt * computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n"
         << "}\n";
}

void AppendTexCoords(Text& text, const FixedFunctionStateGLES20& key, int unit)
{
    const char* matrix = M(kGLESMatrixTexture0 + unit);
    if (key.texUnitCube[unit])
    {
        text << "    v_texCoord" << unit << " = vec3(" << matrix << " * _glesMultiTexCoord" << unit << ");\n";
        // The varying first holds the transformed coordinate, which serves as the normal; it is
        // copied out and then overwritten by the reflection. This reads eyePosition, which main
        // declares whenever a unit uses this mode.
        if (key.texUnitGen[unit] == kTexGenCubeReflect)
        {
            // Named per unit: two reflecting units share main's scope.
            text << "    vec3 n" << unit << " = v_texCoord" << unit << ".xyz;\n";
            text << "    v_texCoord" << unit << " = reflect(eyePosition.xyz * eyePosition.w, n" << unit << ");\n";
        }
    }
    else if (key.texUnitGen[unit] == kTexGenObject)
    {
        // All four components are passed on, because dividing by w per vertex and then
        // interpolating would distort projected textures.
        text << "    v_texGenObjCoord" << unit << " = (" << matrix << " * _glesMultiTexCoord" << unit << ").xyzw;\n";
    }
    else
    {
        // Here the division is done per vertex, so (2, 4, 0, 2) becomes (1, 2) and the fragment
        // shader can sample directly.
        text << "    vec4 tmpTexCoord" << unit << " = (" << matrix << " * _glesMultiTexCoord" << unit << ").xyzw;\n";
        text << "    v_texCoord" << unit << " = tmpTexCoord" << unit << ".xy / tmpTexCoord" << unit << ".w;\n";
    }
}

void AppendFogFactor(Text& text, int fogMode)
{
    switch (fogMode)
    {
    // A factor of 1 means no fog and 0 full fog. The distance is the length from the eye, not the
    // depth. With y at 0.1, distance 10 gives 0.5 and 20 gives 0.25.
    case kFogExp:
        text << "\tfloat fogFragCoord = length(eyePosition.xyz);\n"
             << "\tfloat _fogArg = _glesFogParams.y * fogFragCoord;\n"
             << "\t_glesFogFactor = clamp(exp2(-_fogArg), 0.0, 1.0);\n";
        break;
    // Squaring the argument keeps near fog thin and thickens it faster: with x at 0.1, distance 10
    // gives 0.5 and 20 gives 0.0625.
    case kFogExp2:
        text << "\tfloat fogFragCoord = length(eyePosition.xyz);\n"
             << "\tfloat _fogArg = _glesFogParams.x * fogFragCoord;\n"
             << "\t_glesFogFactor = clamp(exp2(-_fogArg*_fogArg), 0.0, 1.0);\n";
        break;
    // With z at -0.05 and w at 1.5, fog starts at distance 10, reaches 0.5 at 20 and is full from
    // 30.
    case kFogLinear:
        text << "\tfloat fogFragCoord = length(eyePosition.xyz);\n"
             << "\t_glesFogFactor = clamp(_glesFogParams.z * fogFragCoord + _glesFogParams.w, 0.0, 1.0);\n";
        break;
    default: break;
    }
}

const char* ChannelSwizzle(int channel)
{
    // The four-channel case gives an empty string, so the whole variable is assigned.
    return channel == kCombinerChannelRGB ? ".rgb" : (channel == kCombinerChannelAlpha ? ".a" : "");
}

const char* ChannelType(int channel)
{
    // Must match the width ChannelSwizzle selects, since constants of this type are mixed with
    // swizzled operands.
    return channel == kCombinerChannelRGB ? "vec3" : (channel == kCombinerChannelAlpha ? "float" : "vec4");
}

// The comparison that rejects a fragment for each alpha-test function 2..7
// (the negation of the test).
const char* AlphaTestRejection(int function)
{
    switch (function)
    {
    case kFuncLess: return ">=";
    case kFuncEqual: return "!=";
    case kFuncLEqual: return ">";
    case kFuncGreater: return "<=";
    case kFuncNotEqual: return "==";
    case kFuncGEqual: return "<";
    // Null means no comparison can be written. kFuncNever also lands here, and the fragment
    // generator handles it by itself.
    default: return nullptr;
    }
}
} // namespace

std::string GenerateFixedFunctionVertexShader(const FixedFunctionStateGLES20& key)
{
    const int units = GeneratorUnitCount(key);
    const bool lighting = key.lightingEnabled != 0;
    // Relies on the enum order: modes below kFogLinear count as no fog. The fragment generator
    // makes the same test, so the fog varying is declared in both or in neither.
    const bool fog = key.fogMode >= kFogLinear;
    bool anyCubeReflect = false;
    for (int i = 0; i < units; ++i)
        anyCubeReflect = anyCubeReflect || key.texUnitGen[i] == kTexGenCubeReflect;
    // Spot lights, fog and cube reflection read eyePosition; purely directional lighting does not.
    // Any new text that uses it must be added to this condition, or the shader will not compile.
    const bool needsEye = (lighting && key.lightCount >= 1 && !key.onlyDirectionalLights) || fog || anyCubeReflect;
    const char* diffuseSrc = key.colorMaterialAmbientDiffuse ? "vertexColor" : "_glesFrontMaterial.diffuse";
    const char* ambientSrc = key.colorMaterialAmbientDiffuse ? "vertexColor" : "_glesFrontMaterial.ambient";
    const char* emissionSrc = key.colorMaterialEmission ? "vertexColor" : "_glesFrontMaterial.emission";

    std::string out;
    // Just a size estimate to avoid regrowth; longer text still fits.
    out.reserve(lighting ? 6144 : 1024);
    Text text(out);

    text << "uniform highp mat4 " << M(kGLESMatrixMVP) << ";\n";
    if (needsEye)
        text << "uniform highp mat4 " << M(kGLESMatrixModelView) << ";\n";
    text << "attribute highp vec4 _glesVertex;\n";
    text << "attribute mediump vec3 _glesNormal;\n";
    text << (key.useUniformInsteadOfVertexColor ? "uniform lowp vec4 _glesFFColor;\n"
                                                : "attribute lowp vec4 _glesColor;\n");
    text << "varying lowp vec4 v_color;\n";
    if (fog)
        text << "uniform highp vec4 _glesFogParams;\n"
             << "varying lowp float _glesFogFactor;\n";

    for (int i = 0; i < units; ++i)
    {
        text << "attribute highp vec4 _glesMultiTexCoord" << i << ";\n";
        AppendUnitVarying(text, key, i);
        text << "uniform highp mat4 " << M(kGLESMatrixTexture0 + i) << ";\n";
    }

    if (lighting)
        AppendLightingDeclarations(text, key, diffuseSrc);

    text << "\nvoid main()\n"
         << "{\n"
         << "    gl_Position = " << M(kGLESMatrixMVP) << " * _glesVertex;\n";
    // Both sources end up in a local of one name, so the text after it need not know which was
    // chosen.
    text << (key.useUniformInsteadOfVertexColor ? "    vec4 vertexColor = _glesFFColor;\n"
                                                : "    vec4 vertexColor = _glesColor;\n");
    if (needsEye)
        text << "    highp vec4 eyePosition  = " << M(kGLESMatrixModelView) << " * _glesVertex;\n";

    // Comes after eyePosition and before lighting: the reflection, fog and spot-light text all
    // read that local.
    for (int i = 0; i < units; ++i)
        AppendTexCoords(text, key, i);

    AppendFogFactor(text, key.fogMode);

    if (lighting)
    {
        // Starts from emission plus ambient, and each light then adds its own clamped share.
        text << "    vec3 color        = " << emissionSrc << ".rgb + " << ambientSrc
             << ".rgb * _glesLightModel.ambient.rgb;\n";
        if (key.lightCount >= 1)
        {
            text << "    vec3 eyeNormal    = normalize(_glesNormalMatrix * _glesNormal);\n";
            // Capped at four to match the uniforms declared above; a key asking for six lights
            // gets the first four.
            for (int n = 0; n < key.lightCount && n < 4; ++n)
            {
                text << "    LightSourceParameters light" << n << ";\n";
                text << "    light" << n << ".diffuse = " << V(kShaderVecLightColor0 + n) << ";\n";
                text << "    light" << n << ".position = " << V(kShaderVecLightPosition0 + n) << ";\n";
                text << "    light" << n << ".spotDirection = " << V(kShaderVecLightSpotDirection0 + n) << ".xyz;\n";
                text << "    light" << n << ".atten = " << V(kShaderVecLightAtten0 + n) << ";\n";
                // One choice for all lights: a single non-directional light sends every light
                // through the spot path, where direction() copes with positions whose w is 0.
                if (key.onlyDirectionalLights)
                    text << "    color += computeDirLight(light" << n << ", eyeNormal, vertexColor);\n";
                else
                    text << "    color += computeSpotLight(light" << n << ", eyePosition, eyeNormal, vertexColor);\n";
            }
        }
        // Alpha comes from the diffuse source alone; lights change colour but not opacity.
        text << "    float alpha = " << diffuseSrc << ".a;\n";
        text << "    v_color = vec4(color, alpha);\n";
    }
    else
    {
        text << "    v_color = vertexColor;\n";
    }
    text << "}\n";
    return out;
}

std::string GenerateFixedFunctionFragmentShader(const FixedFunctionStateGLES20& key)
{
    const int units = GeneratorUnitCount(key);
    const bool fog = key.fogMode >= kFogLinear;
    const char* rejection = AlphaTestRejection(key.alphaTest);
    // kFuncNever has no rejection operator yet still discards, so it is tested apart.
    const bool alphaTest = key.alphaTest == kFuncNever || rejection != nullptr;

    std::string out;
    out.reserve(512 + units * 512);
    Text text(out);

    text << "varying lowp vec4 v_color;\n";
    if (alphaTest)
        text << "uniform lowp float _glesAlphaTestReference;\n";
    if (fog)
        text << "uniform lowp vec4 _glesFogColor;\n"
             << "varying lowp float _glesFogFactor;\n";
    for (int i = 0; i < units; ++i)
    {
        AppendUnitVarying(text, key, i);
        text << (key.texUnitCube[i] ? "uniform samplerCube u_sampler" : "uniform sampler2D u_sampler") << i << ";\n";
        text << "uniform mediump vec4 _glesTextureEnvColor" << i << ";\n";
    }

    text << "\nvoid main()\n"
         << "{\n"
         << "    lowp vec4 color = v_color;\n";
    // Divides the homogeneous varying into a local named like the ordinary varying, so the lookup
    // below is the same for either kind. The names do not clash because the varying of such a unit
    // is v_texGenObjCoord.
    for (int i = 0; i < units; ++i)
    {
        if (!key.texUnitCube[i] && key.texUnitGen[i] == kTexGenObject)
            text << "\thighp vec2 v_texCoord" << i << " = v_texGenObjCoord" << i << ".xy / v_texGenObjCoord" << i
                 << ".w;\n";
    }
    for (int i = 0; i < units; ++i)
    {
        // Each unit gets its own braces, so texture and prev can be declared again in the next
        // one.
        text << "    {\n        /* Combiner " << i << " */\n";
        text << "        lowp vec4 texture = " << (key.texUnitCube[i] ? "textureCube" : "texture2D") << "(u_sampler"
             << i << ", v_texCoord" << i << ");\n";
        // A copy taken before the unit writes color. When RGB and alpha are separate statements,
        // the alpha one still sees the previous unit's result and not the new RGB.
        text << "        lowp vec4 prev = " << (i == 0 ? "v_color" : "color") << ";\n";
        const uint32_t colorWord = key.texUnitColorCombiner[i];
        const uint32_t alphaWord = key.texUnitAlphaCombiner[i];
        // Equal words need one four-channel statement. Otherwise RGB goes first, and the order
        // matters: a dot3 colour word writes alpha as well, which the alpha statement may then
        // replace.
        if (colorWord != alphaWord)
        {
            AppendCombinerStatement(out, i, colorWord, kCombinerChannelRGB);
            AppendCombinerStatement(out, i, alphaWord, kCombinerChannelAlpha);
        }
        else
        {
            AppendCombinerStatement(out, i, colorWord, kCombinerChannelRGBA);
        }
        text << "    }\n";
    }

    if (key.alphaTest == kFuncNever)
    {
        text << "        discard;\n";
    }
    else if (rejection)
    {
        // Tests the combined alpha before fog is applied. A greater test becomes "if (color.a
        // <=_glesAlphaTestReference)", so equal alpha is rejected.
        text << "    if (color.a " << rejection << "_glesAlphaTestReference)\n";
        text << "        discard;\n";
    }

    // Fog blends colour alone and keeps alpha, so blending with the frame is unaffected. A factor
    // of 1 leaves the combined colour as it is.
    if (fog)
        text << "    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);\n";
    else
        text << "    gl_FragColor = color;\n";
    text << "}\n";
    return out;
}

// Builds a vec4 expression in parentheses and puts the swizzle outside, so it also applies to an
// inverted value. Source texture with a one-minus-alpha operand on the RGB channel gives
// "(vec4(1.0) - texture).aaa".
void AppendCombinerArgument(std::string& out, int stage, int channel, int operand, int source)
{
    Text text(out);
    text << "(";
    if (operand == kCombinerOperandOneMinusColor || operand == kCombinerOperandOneMinusAlpha)
        text << "vec4(1.0) - ";
    switch (source)
    {
    case kCombinerSourcePrevious: text << "prev"; break;
    case kCombinerSourceTexture: text << "texture"; break;
    case kCombinerSourceConstant: text << "_glesTextureEnvColor" << stage; break;
    case kCombinerSourcePrimary: text << "v_color"; break;
    // Logs and substitutes white, so the expression is still complete GLSL.
    default:
        PrintConsole("Error: Unsupported combiner source %d\n", source);
        text << "vec4(1.0)";
        break;
    }
    text << ")";
    // Depends on the known operands running from 0 to kCombinerOperandOneMinusAlpha.
    if (operand < 0 || operand > kCombinerOperandOneMinusAlpha)
        return;
    const bool alphaOperand = operand == kCombinerOperandAlpha || operand == kCombinerOperandOneMinusAlpha;
    switch (channel)
    {
    case kCombinerChannelRGBA: text << (alphaOperand ? ".aaaa" : ".rgba"); break;
    case kCombinerChannelRGB: text << (alphaOperand ? ".aaa" : ".rgb"); break;
    // For the alpha channel colour and alpha operands read the same component.
    default: text << ".a"; break;
    }
}

// Writes one assignment to color for the given channels. It expects the names prev, texture,
// v_color and the unit's constant colour to be in scope, as the fragment generator's block
// provides.
void AppendCombinerStatement(std::string& out, int stage, uint32_t word, int channel)
{
    const DecodedCombinerGLES decoded = DecodeCombinerWordGLES(word);
    const int operation = decoded.operation;
    if (!decoded.threeArguments && (operation == kCombinerDot3 || operation == kCombinerDot3RGBA))
    {
        // A dot3 result fills every channel it writes; the alpha statement
        // of a dot3 word has nothing to add.
        if (channel == kCombinerChannelAlpha)
            return;
        channel = kCombinerChannelRGBA;
    }
    // This just logs; the statement written still follows the decoded operation.
    if (decoded.threeArguments && decoded.function == kCombinerFunctionMultiplyAddSigned)
        ErrorString("Combiner function not supported by OpenGLES, defaulting to LERP!");

    const CombinerArgumentGLES* args = decoded.args;
    // The channel is passed per argument because some operations read other channels than they
    // write, such as the alpha weight of an interpolation.
    auto argument = [&](int index, int argumentChannel) {
        AppendCombinerArgument(out, stage, argumentChannel, args[index].operand, args[index].source);
    };
    const char* type = ChannelType(channel);

    Text text(out);
    text << "        color" << ChannelSwizzle(channel) << " = ";
    switch (operation)
    {
    case kCombinerReplace: argument(0, channel); break;
    case kCombinerModulate:
        argument(0, channel);
        text << " * ";
        argument(1, channel);
        break;
    case kCombinerAdd:
        text << "(";
        argument(0, channel);
        text << " + ";
        argument(1, channel);
        text << ")";
        break;
    // The 0.5 offset is built in the channel's type, for example vec3(0.5) for RGB, so that the
    // operand widths agree.
    case kCombinerAddSigned:
        text << "(";
        argument(0, channel);
        text << " + ";
        argument(1, channel);
        text << " - " << type << "(0.5))";
        break;
    case kCombinerSubtract:
        text << "(";
        argument(0, channel);
        text << " - ";
        argument(1, channel);
        text << ")";
        break;
    // Argument 0 comes second because mix returns its second value at weight 1. The result is arg0
    // * a + arg1 * (1 - a), where a is the alpha of argument 2.
    case kCombinerInterpolate:
        text << "mix(";
        argument(1, channel);
        text << ", ";
        argument(0, channel);
        text << ", ";
        argument(2, kCombinerChannelAlpha);
        text << ")";
        break;
    // Subtracting 0.5 and multiplying by 4 treats colours as signed vectors: (1, 0.5, 0.5) dotted
    // with itself gives 4 * 0.25 = 1. Alpha is taken from argument 0.
    case kCombinerDot3:
        text << "vec4(vec3(4.0 * dot(";
        argument(0, kCombinerChannelRGB);
        text << " - vec3(0.5), ";
        argument(1, kCombinerChannelRGB);
        text << " - vec3(0.5))), ";
        argument(0, kCombinerChannelAlpha);
        text << ")";
        break;
    // Here the dot product fills alpha as well as the colour channels.
    case kCombinerDot3RGBA:
        text << "vec4(4.0 * dot(";
        argument(0, kCombinerChannelRGB);
        text << " - vec3(0.5), ";
        argument(1, kCombinerChannelRGB);
        text << " - vec3(0.5)))";
        break;
    // Arguments 0 and 2 are the factors and argument 1 is the term added; the subtracting form
    // below uses the same order.
    case kCombinerOpMultiplyAdd:
        text << "(";
        argument(0, channel);
        text << " * ";
        argument(2, channel);
        text << " + ";
        argument(1, channel);
        text << ")";
        break;
    case kCombinerOpMultiplySubtract:
        text << "(";
        argument(0, channel);
        text << " * ";
        argument(2, channel);
        text << " - ";
        argument(1, channel);
        text << ")";
        break;
    // Writes full ones in the right width after logging, so the shader text stays well formed.
    default:
        ErrorString(FormatString("Error: Unsupported combiner operation %d\n", operation));
        text << type << "(1.0)";
        break;
    }
    // Multiplies the whole result, which is why the sums and differences above are wrapped in
    // parentheses. A scale of 2 appends " * float(2.0)".
    if (decoded.scale != 1)
        text << " * float(" << decoded.scale << ".0)";
    text << ";\n";
}

const ShaderGeneratorGLES20& GetShaderGeneratorGLES20()
{
    // Built on the first call and shared by all callers as a const reference; initialisation of a
    // local static is thread-safe in C++11 and later.
    static const ShaderGeneratorGLES20 generator;
    return generator;
}
