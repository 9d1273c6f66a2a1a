// Texts of the fixed-function shader generator: whole texts for the basic
// shapes, the lines each key feature adds, every combiner statement form and
// its failure messages, and which key fields each half depends on.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Runtime/Shaders/CombinerWords.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
// Checks the GLSL text built by the shader generator by comparing strings; no shader is compiled
// here. Tests fill a FixedFunctionStateGLES20 key, pass it to the vertex or fragment generator and
// compare the whole text or look for pieces of it, so spaces, tabs and line order in the literals
// count. The combiner tests go one level lower and call AppendCombinerStatement or
// AppendCombinerArgument directly. The words for both levels are packed from the argument
// constants below. The last test compares texts of random keys with each other instead of with
// literals, which shows what each generator does not depend on.
constexpr uint32_t kGenTexture = CombinerArgument(kCombinerSourceTexture);
// The second parameter picks how the source is read. Left out, it gives the plain colour, printed
// as (texture).rgba on four channels; the alpha operand prints (texture).aaaa there, and the
// one-minus operands print (vec4(1.0) - texture) before the swizzle.
constexpr uint32_t kGenTextureAlpha = CombinerArgument(kCombinerSourceTexture, kCombinerOperandAlpha);
constexpr uint32_t kGenPrevious = CombinerArgument(kCombinerSourcePrevious);
constexpr uint32_t kPreviousAlpha = CombinerArgument(kCombinerSourcePrevious, kCombinerOperandAlpha);
constexpr uint32_t kGenPrimary = CombinerArgument(kCombinerSourcePrimary);
constexpr uint32_t kConstant = CombinerArgument(kCombinerSourceConstant);
constexpr uint32_t kOneMinusTexture = CombinerArgument(kCombinerSourceTexture, kCombinerOperandOneMinusColor);
constexpr uint32_t kOneMinusTextureAlpha = CombinerArgument(kCombinerSourceTexture, kCombinerOperandOneMinusAlpha);

// Counts matches that do not overlap, because the search resumes after the end of the last match.
// The piece must not be empty: the search would then resume at the position it just found and
// never end.
int Occurrences(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

bool Contains(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// Key with one texture unit whose colour and alpha words are given separately. The other fields
// keep their defaults, which give unit 0 a sampler2D with a vec2 coordinate and leave out alpha
// test and fog, so differences in the fragment text come from the two words.
FixedFunctionStateGLES20 OneUnit(uint32_t colorWord, uint32_t alphaWord)
{
    FixedFunctionStateGLES20 key;
    key.texUnitCount = 1;
    key.texUnitColorCombiner[0] = colorWord;
    key.texUnitAlphaCombiner[0] = alphaWord;
    return key;
}

// AppendCombinerStatement adds to the string it is given, so starting from an empty one returns
// exactly the text of this one call. An empty result means that the word writes nothing on that
// channel.
std::string Statement(int stage, uint32_t word, int channel)
{
    std::string out;
    AppendCombinerStatement(out, stage, word, channel);
    return out;
}
} // namespace

TEST(ShaderGeneratorGLES20, WithoutLightingUnitsOrFogTheBodiesAreMinimal)
{
    // A default key has no lighting, texture units, fog or alpha test. The normal attribute is
    // still declared although main does not read it, so the attribute block does not shrink with
    // the features in use.
    const FixedFunctionStateGLES20 key;
    EXPECT_EQ(GenerateFixedFunctionVertexShader(key), "uniform highp mat4 glstate_matrix_mvp;\n"
                                                      "attribute highp vec4 _glesVertex;\n"
                                                      "attribute mediump vec3 _glesNormal;\n"
                                                      "attribute lowp vec4 _glesColor;\n"
                                                      "varying lowp vec4 v_color;\n"
                                                      "\n"
                                                      "void main()\n"
                                                      "{\n"
                                                      "    gl_Position = glstate_matrix_mvp * _glesVertex;\n"
                                                      "    vec4 vertexColor = _glesColor;\n"
                                                      "    v_color = vertexColor;\n"
                                                      "}\n");
    EXPECT_EQ(GenerateFixedFunctionFragmentShader(key), "varying lowp vec4 v_color;\n"
                                                        "\n"
                                                        "void main()\n"
                                                        "{\n"
                                                        "    lowp vec4 color = v_color;\n"
                                                        "    gl_FragColor = color;\n"
                                                        "}\n");

    // Without vertex colours the constant colour takes their place.
    FixedFunctionStateGLES20 constant;
    constant.useUniformInsteadOfVertexColor = 1;
    // The uniform must replace the attribute, not join it. The absence check below can tell them
    // apart, since "_glesFFColor" does not contain "_glesColor" as a substring.
    const std::string vertex = GenerateFixedFunctionVertexShader(constant);
    EXPECT_TRUE(Contains(vertex, "uniform lowp vec4 _glesFFColor;\n"));
    EXPECT_TRUE(Contains(vertex, "    vec4 vertexColor = _glesFFColor;\n"));
    EXPECT_FALSE(Contains(vertex, "_glesColor"));
}

TEST(ShaderGeneratorGLES20, OnePointLightLightsThroughFourSpotLightBlocks)
{
    // The key of one point light: its count rounded up to 4.
    FixedFunctionStateGLES20 key;
    // onlyDirectionalLights keeps its default here, and that is what selects computeSpotLight for
    // the four blocks. Specular is on, so computeLighting must contain the half-vector part under
    // "if (NdotL > 0.0)".
    key.lightingEnabled = 1;
    key.specularEnabled = 1;
    key.lightCount = 4;

    std::string lightUniforms;
    std::string lightBlocks;
    // Builds the two parts that repeat per light. They are kept in separate strings because the
    // uniforms belong with the declarations while the blocks belong inside main, after eyePosition
    // and eyeNormal, which they pass on.
    for (int n = 0; n < 4; ++n)
    {
        const std::string i = std::to_string(n);
        lightUniforms += "uniform vec4 velto_LightColor" + i + ";\nuniform vec4 velto_LightPosition" + i +
                         ";\nuniform vec4 glstate_light" + i + "_spotDirection;\nuniform vec4 velto_LightAtten" + i +
                         ";\n";
        lightBlocks += "    LightSourceParameters light" + i + ";\n    light" + i + ".diffuse = velto_LightColor" + i +
                       ";\n    light" + i + ".position = velto_LightPosition" + i + ";\n    light" + i +
                       ".spotDirection = glstate_light" + i + "_spotDirection.xyz;\n    light" + i +
                       ".atten = velto_LightAtten" + i + ";\n    color += computeSpotLight(light" + i +
                       ", eyePosition, eyeNormal, vertexColor);\n";
    }
    // direction() copes with both kinds of light position: for an eye position with w = 1, a light
    // with w = 1 gives light minus eye, and one with w = 0 gives the light's xyz alone. distSqr
    // has to be taken before dirToLight is normalised, or the attenuation would see a length of 1.
    // The cone term can be switched off by values: with atten.x = -1 and atten.y = 1, rho is at
    // least 0, so (rho + 1) * 1 clamps to 1. computeDirLight is part of the text although no block
    // calls it.
    const std::string expected =
        "uniform highp mat4 glstate_matrix_mvp;\n"
        "uniform highp mat4 glstate_matrix_modelview0;\n"
        "attribute highp vec4 _glesVertex;\n"
        "attribute mediump vec3 _glesNormal;\n"
        "attribute lowp vec4 _glesColor;\n"
        "varying lowp vec4 v_color;\n"
        "struct LightModelParameters {\n"
        "    vec4 ambient;\n"
        "};\n"
        "struct MaterialParameters {\n"
        "    vec4 emission;\n"
        "    vec4 ambient;\n"
        "    vec4 diffuse;\n"
        "    vec4 specular;\n"
        "    float shininess;\n"
        "};\n"
        "uniform LightModelParameters _glesLightModel;\n"
        "uniform MaterialParameters _glesFrontMaterial;\n"
        "struct LightSourceParameters {\n"
        "    vec4 diffuse;\n"
        "    vec4 position;\n"
        "    vec3 spotDirection;\n"
        "    vec4 atten;\n"
        "};\n"
        "uniform vec4 glstate_lightmodel_ambient;\n" +
        lightUniforms +
        "uniform mat3 _glesNormalMatrix;\n"
        "\n"
        "vec3 direction (vec4 from, vec4 to)\n"
        "{\n"
        "    return (to.xyz * from.w - from.xyz * to.w);\n"
        "}\n"
        "\n"
        "vec3 computeLighting(LightSourceParameters light, vec3 dirToLight, vec3 eyeNormal, vec4 vertexColor)\n"
        "{\n"
        "    float NdotL = max(dot(eyeNormal, dirToLight), 0.0);\n"
        "    vec3 color = NdotL * _glesFrontMaterial.diffuse.rgb * light.diffuse.rgb;\n"
        "    if (NdotL > 0.0)\n"
        "    {\n"
        "        vec3 h = normalize(dirToLight + vec3(0.0, 0.0, 1.0));\n"
        "\t\tfloat HdotN = max(dot(eyeNormal, h), 0.0);\n"
        "        color += pow(HdotN, _glesFrontMaterial.shininess) * _glesFrontMaterial.specular.rgb * "
        "light.diffuse.rgb;\n"
        "    }\n"
        "    return color;\n"
        "}\n"
        "\n"
        "vec3 computeDirLight(LightSourceParameters light, vec3 eyeNormal, vec4 vertexColor)\n"
        "{\n"
        "    vec3 dirToLight = light.position.xyz;\n"
        "    return clamp(computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n"
        "}\n"
        "\n"
        "vec3 computeSpotLight(LightSourceParameters light, vec4 eyePosition, vec3 eyeNormal, vec4 vertexColor)\n"
        "{\n"
        "    vec3 dirToLight = direction(eyePosition, light.position);\n"
        "    float distSqr = dot(dirToLight, dirToLight);\n"
        "    float att = 1.0 / (1.0 + light.atten.z * distSqr);\n"
        "    dirToLight *= inversesqrt(distSqr);\n"
        "    float rho = max(dot(dirToLight, light.spotDirection), 0.0);\n"
        "    float spotAtt = (rho - light.atten.x) * light.atten.y;\n"
        "    spotAtt = clamp(spotAtt, 0.0, 1.0);\n"
        "    return clamp(att * spotAtt * computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n"
        "}\n"
        "\n"
        "void main()\n"
        "{\n"
        "    gl_Position = glstate_matrix_mvp * _glesVertex;\n"
        "    vec4 vertexColor = _glesColor;\n"
        "    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;\n"
        "    vec3 color        = _glesFrontMaterial.emission.rgb + _glesFrontMaterial.ambient.rgb * "
        "_glesLightModel.ambient.rgb;\n"
        "    vec3 eyeNormal    = normalize(_glesNormalMatrix * _glesNormal);\n" +
        lightBlocks +
        "    float alpha = _glesFrontMaterial.diffuse.a;\n"
        "    v_color = vec4(color, alpha);\n"
        "}\n";
    // An exact comparison also fixes the tab indentation of the HdotN line and the double spaces
    // around eyePosition. A change of formatting in the generator therefore fails here even if the
    // GLSL means the same.
    EXPECT_EQ(GenerateFixedFunctionVertexShader(key), expected);
}

TEST(ShaderGeneratorGLES20, DirectionalLightsNeedNoEyePosition)
{
    FixedFunctionStateGLES20 key;
    key.lightingEnabled = 1;
    key.specularEnabled = 0;
    // With this flag set the blocks call computeDirLight, which takes light.position.xyz as the
    // direction. Nothing then needs the position of the vertex in eye space, so the modelview
    // matrix and the eyePosition line must both disappear.
    key.onlyDirectionalLights = 1;
    key.lightCount = 2;
    key.colorMaterialAmbientDiffuse = 1;
    const std::string text = GenerateFixedFunctionVertexShader(key);
    EXPECT_FALSE(Contains(text, "glstate_matrix_modelview0"));
    // The two spaces before the equals sign make this match the declaration in main. A search for
    // the bare name could also hit the parameter of the computeSpotLight helper.
    EXPECT_FALSE(Contains(text, "eyePosition  ="));
    EXPECT_FALSE(Contains(text, "if (NdotL > 0.0)"));
    // The lower-case "(light" after the function name matches calls only, because the helper
    // definitions continue with "(LightSourceParameters". Lights are numbered from 0, so a count
    // of 2 must give light0 and light1 and no light2.
    EXPECT_EQ(Occurrences(text, "    color += computeDirLight(light"), 2);
    EXPECT_FALSE(Contains(text, "LightSourceParameters light2;"));
    EXPECT_TRUE(Contains(text, "LightSourceParameters light1;"));
    EXPECT_EQ(Occurrences(text, "computeSpotLight(light"), 0);
    // Colour material ambient and diffuse: the vertex colour stands in for both.
    EXPECT_TRUE(Contains(text, "    vec3 color = NdotL * vertexColor.rgb * light.diffuse.rgb;\n"));
    EXPECT_TRUE(Contains(
        text,
        "    vec3 color        = _glesFrontMaterial.emission.rgb + vertexColor.rgb * _glesLightModel.ambient.rgb;\n"));
    // Alpha follows the diffuse source. When the vertex colour replaces the material's diffuse,
    // its alpha must be used too, or v_color would mix the rgb of one with the alpha of the other.
    EXPECT_TRUE(Contains(text, "    float alpha = vertexColor.a;\n"));

    // Lighting without lights: emission and ambient only, no light uniforms.
    FixedFunctionStateGLES20 unlit;
    // lightCount stays 0, so no normal is needed either. The expected piece below runs straight
    // from the colour line to the alpha line, which proves that neither an eyeNormal line nor a
    // light block comes between them. Only emission is taken from the vertex colour here; ambient
    // and diffuse stay with the material.
    unlit.lightingEnabled = 1;
    unlit.colorMaterialEmission = 1;
    const std::string ambientOnly = GenerateFixedFunctionVertexShader(unlit);
    EXPECT_FALSE(Contains(ambientOnly, "LightSourceParameters"));
    EXPECT_FALSE(Contains(ambientOnly, "_glesNormalMatrix"));
    EXPECT_TRUE(Contains(ambientOnly,
                         "    vec3 color        = vertexColor.rgb + _glesFrontMaterial.ambient.rgb * "
                         "_glesLightModel.ambient.rgb;\n    float alpha = _glesFrontMaterial.diffuse.a;\n"));
}

TEST(ShaderGeneratorGLES20, TextureUnitsAndTheirCoordinateGeneration)
{
    // Unit 0 a reflecting cube map, unit 1 object-linear, unit 2 plain 2D.
    FixedFunctionStateGLES20 key;
    // Three units with three kinds of coordinate: a cube unit passes a vec3, the object-linear
    // unit a vec4 and the last unit a vec2. The sphere-map setting of unit 2 brings no generation
    // code into its expected lines, just the texture matrix and the divide by w.
    key.texUnitCount = 3;
    key.texUnitCube[0] = 1;
    key.texUnitGen[0] = kTexGenCubeReflect;
    key.texUnitGen[1] = kTexGenObject;
    key.texUnitGen[2] = kTexGenSphereMap;
    // Both words of a unit are the same, so each unit gives a single four-channel statement and
    // the pieces below stay short.
    for (int i = 0; i < 3; ++i)
        key.texUnitColorCombiner[i] = key.texUnitAlphaCombiner[i] = MakeCombinerWord(kGenTexture, kCombinerReplace, 0);

    const std::string vertex = GenerateFixedFunctionVertexShader(key);
    // Neither lighting nor fog is on in this key, so the modelview matrix is here because the
    // reflection of unit 0 needs the eye position.
    EXPECT_TRUE(Contains(vertex, "uniform highp mat4 glstate_matrix_modelview0;\n"));
    EXPECT_TRUE(Contains(vertex, "attribute highp vec4 _glesMultiTexCoord0;\n"
                                 "varying highp vec3 v_texCoord0;\n"
                                 "uniform highp mat4 glstate_matrix_texture0;\n"
                                 "attribute highp vec4 _glesMultiTexCoord1;\n"
                                 "varying highp vec4 v_texGenObjCoord1;\n"
                                 "uniform highp mat4 glstate_matrix_texture1;\n"
                                 "attribute highp vec4 _glesMultiTexCoord2;\n"
                                 "varying highp vec2 v_texCoord2;\n"
                                 "uniform highp mat4 glstate_matrix_texture2;\n"));
    // The order within a unit matters. For the cube unit the transformed coordinate is first
    // stored in v_texCoord0, then copied to n0 as the normal, and only then overwritten by the
    // reflected vector. Unit 1 sends all four components on undivided, while unit 2 divides by w
    // in the vertex shader.
    EXPECT_TRUE(Contains(vertex, "    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;\n"
                                 "    v_texCoord0 = vec3(glstate_matrix_texture0 * _glesMultiTexCoord0);\n"
                                 "    vec3 n0 = v_texCoord0.xyz;\n"
                                 "    v_texCoord0 = reflect(eyePosition.xyz * eyePosition.w, n0);\n"
                                 "    v_texGenObjCoord1 = (glstate_matrix_texture1 * _glesMultiTexCoord1).xyzw;\n"
                                 "    vec4 tmpTexCoord2 = (glstate_matrix_texture2 * _glesMultiTexCoord2).xyzw;\n"
                                 "    v_texCoord2 = tmpTexCoord2.xy / tmpTexCoord2.w;\n"));

    const std::string fragment = GenerateFixedFunctionFragmentShader(key);
    EXPECT_TRUE(Contains(fragment, "varying highp vec3 v_texCoord0;\n"
                                   "uniform samplerCube u_sampler0;\n"
                                   "uniform mediump vec4 _glesTextureEnvColor0;\n"
                                   "varying highp vec4 v_texGenObjCoord1;\n"
                                   "uniform sampler2D u_sampler1;\n"
                                   "uniform mediump vec4 _glesTextureEnvColor1;\n"));
    // The object-linear unit is divided by w per fragment. The result goes into a local named
    // v_texCoord1, so the combiner block samples by the same name pattern whether the coordinate
    // is a varying or a local. The first combiner takes v_color as prev and the next one takes
    // color, which is how the stages chain.
    EXPECT_TRUE(Contains(fragment, "    lowp vec4 color = v_color;\n"
                                   "\thighp vec2 v_texCoord1 = v_texGenObjCoord1.xy / v_texGenObjCoord1.w;\n"
                                   "    {\n"
                                   "        /* Combiner 0 */\n"
                                   "        lowp vec4 texture = textureCube(u_sampler0, v_texCoord0);\n"
                                   "        lowp vec4 prev = v_color;\n"
                                   "        color = (texture).rgba;\n"
                                   "    }\n"
                                   "    {\n"
                                   "        /* Combiner 1 */\n"
                                   "        lowp vec4 texture = texture2D(u_sampler1, v_texCoord1);\n"
                                   "        lowp vec4 prev = color;\n"));

    // Two reflecting cube units: each has its own temporary.
    key.texUnitCube[1] = 1;
    // The same key is reused with unit 1 turned from object-linear into a second reflecting cube.
    // Both temporaries live in the scope of main, so a shared name would be declared twice and the
    // shader would not compile; the unit number keeps them apart.
    key.texUnitGen[1] = kTexGenCubeReflect;
    const std::string twoCubes = GenerateFixedFunctionVertexShader(key);
    EXPECT_EQ(Occurrences(twoCubes, "    vec3 n0 = v_texCoord0.xyz;\n"), 1);
    EXPECT_EQ(Occurrences(twoCubes, "    vec3 n1 = v_texCoord1.xyz;\n"), 1);
    EXPECT_TRUE(Contains(twoCubes, "    v_texCoord1 = reflect(eyePosition.xyz * eyePosition.w, n1);\n"));
}

TEST(ShaderGeneratorGLES20, EqualWordsMakeOneStatementDifferentWordsTwo)
{
    // The trailing 2 is the scale and becomes the factor float(2.0) at the end of the statement.
    // With equal words the generator writes one statement on color without a swizzle, not one for
    // rgb and one for alpha.
    const uint32_t modulate2 = MakeCombinerWord(kGenTexture, kCombinerModulate, kGenPrimary, 2);
    EXPECT_EQ(GenerateFixedFunctionFragmentShader(OneUnit(modulate2, modulate2)),
              "varying lowp vec4 v_color;\n"
              "varying highp vec2 v_texCoord0;\n"
              "uniform sampler2D u_sampler0;\n"
              "uniform mediump vec4 _glesTextureEnvColor0;\n"
              "\n"
              "void main()\n"
              "{\n"
              "    lowp vec4 color = v_color;\n"
              "    {\n"
              "        /* Combiner 0 */\n"
              "        lowp vec4 texture = texture2D(u_sampler0, v_texCoord0);\n"
              "        lowp vec4 prev = v_color;\n"
              "        color = (texture).rgba * (v_color).rgba * float(2.0);\n"
              "    }\n"
              "    gl_FragColor = color;\n"
              "}\n");

    const uint32_t add = MakeCombinerWord(kGenTexture, kCombinerAdd, kGenPrevious);
    // The added alpha-word bits do not show in the text: the statement is still a plain replace on
    // alpha. The word does differ from the colour word here, so two statements are expected, rgb
    // first and alpha second.
    const uint32_t replaceAlpha = MakeCombinerWord(kGenTexture, kCombinerReplace, 0) | kCombinerAlphaWordBits;
    const std::string two = GenerateFixedFunctionFragmentShader(OneUnit(add, replaceAlpha));
    EXPECT_TRUE(Contains(two, "        lowp vec4 prev = v_color;\n"
                              "        color.rgb = ((texture).rgb + (prev).rgb);\n"
                              "        color.a = (texture).a;\n"
                              "    }\n"));

    // A dot3 colour word writes all four channels; the alpha statement then
    // overwrites alpha. A dot3 alpha word writes nothing.
    const uint32_t dot3 = MakeCombinerWord(kGenTexture, kCombinerDot3, kGenPrevious);
    EXPECT_TRUE(Contains(GenerateFixedFunctionFragmentShader(OneUnit(dot3, replaceAlpha)),
                         "        color = vec4(vec3(4.0 * dot((texture).rgb - vec3(0.5), (prev).rgb - vec3(0.5))), "
                         "(texture).a);\n"
                         "        color.a = (texture).a;\n"
                         "    }\n"));
    EXPECT_TRUE(Contains(GenerateFixedFunctionFragmentShader(OneUnit(add, dot3)),
                         "        color.rgb = ((texture).rgb + (prev).rgb);\n"
                         "    }\n"));
}

TEST(ShaderGeneratorGLES20, CombinerStatements)
{
    // One direct call and its exact result. The name is used just for the failure message, since
    // the words themselves are hard to tell apart when printed.
    struct Case
    {
        const char* name;
        // Shows up in the text only through the stage constant: stage 3 reads
        // _glesTextureEnvColor3.
        int stage;
        uint32_t word;
        // Decides the left side and the swizzles, and also the width of constants: add signed
        // subtracts vec4(0.5), vec3(0.5) or float(0.5) for rgba, rgb and alpha, so that both sides
        // of the GLSL expression have the same size.
        int channel;
        const char* expected;
    };
    // In MakeCombinerWord3 the third parameter is the factor and the fourth the other operand.
    // Lerp prints mix(fourth, first, factor), so a factor of 0.25 gives a quarter of the first
    // argument and three quarters of the fourth. Dot3 moves its inputs from 0..1 to a range around
    // zero: (1, 0.5, 0.5) with itself gives 4 * 0.25 = 1. Plain dot3 keeps the alpha of its first
    // argument, while dot3 rgba puts the dot product in alpha as well; on the alpha channel alone
    // both give an empty string.
    const Case cases[] = {
        {"modulate x2", 0, MakeCombinerWord(kGenTexture, kCombinerModulate, kGenPrimary, 2), kCombinerChannelRGBA,
         "        color = (texture).rgba * (v_color).rgba * float(2.0);\n"},
        {"lerp by texture alpha", 0,
         MakeCombinerWord3(kGenTexture, kCombinerFunctionLerp, kGenTextureAlpha, kGenPrevious), kCombinerChannelRGBA,
         "        color = mix((prev).rgba, (texture).rgba, (texture).a);\n"},
        {"lerp on rgb", 0, MakeCombinerWord3(kGenTexture, kCombinerFunctionLerp, kGenTextureAlpha, kGenPrevious),
         kCombinerChannelRGB, "        color.rgb = mix((prev).rgb, (texture).rgb, (texture).a);\n"},
        {"replace by the stage's constant", 3, MakeCombinerWord(kConstant, kCombinerReplace, 0), kCombinerChannelRGB,
         "        color.rgb = (_glesTextureEnvColor3).rgb;\n"},
        {"add on alpha", 1, MakeCombinerWord(kGenTexture, kCombinerAdd, kGenPrevious), kCombinerChannelAlpha,
         "        color.a = ((texture).a + (prev).a);\n"},
        {"add signed", 0, MakeCombinerWord(kGenTexture, kCombinerAddSigned, kGenPrevious), kCombinerChannelRGBA,
         "        color = ((texture).rgba + (prev).rgba - vec4(0.5));\n"},
        {"add signed rgb", 0, MakeCombinerWord(kGenTexture, kCombinerAddSigned, kGenPrevious), kCombinerChannelRGB,
         "        color.rgb = ((texture).rgb + (prev).rgb - vec3(0.5));\n"},
        {"add signed alpha", 0, MakeCombinerWord(kGenTexture, kCombinerAddSigned, kGenPrevious), kCombinerChannelAlpha,
         "        color.a = ((texture).a + (prev).a - float(0.5));\n"},
        {"subtract, one minus and alpha operands", 0,
         MakeCombinerWord(kOneMinusTexture, kCombinerSubtract, kPreviousAlpha), kCombinerChannelRGBA,
         "        color = ((vec4(1.0) - texture).rgba - (prev).aaaa);\n"},
        {"one minus alpha on rgb, quad", 0, MakeCombinerWord(kOneMinusTextureAlpha, kCombinerReplace, 0, 4),
         kCombinerChannelRGB, "        color.rgb = (vec4(1.0) - texture).aaa * float(4.0);\n"},
        {"dot3 on rgb writes all four", 0, MakeCombinerWord(kGenTexture, kCombinerDot3, kGenPrevious),
         kCombinerChannelRGB,
         "        color = vec4(vec3(4.0 * dot((texture).rgb - vec3(0.5), (prev).rgb - vec3(0.5))), (texture).a);\n"},
        {"dot3 on alpha", 0, MakeCombinerWord(kGenTexture, kCombinerDot3, kGenPrevious), kCombinerChannelAlpha, ""},
        {"dot3 rgba", 0, MakeCombinerWord(kGenTexture, kCombinerDot3RGBA, kGenPrevious, 2), kCombinerChannelRGBA,
         "        color = vec4(4.0 * dot((texture).rgb - vec3(0.5), (prev).rgb - vec3(0.5))) * float(2.0);\n"},
        {"dot3 rgba on alpha", 0, MakeCombinerWord(kGenTexture, kCombinerDot3RGBA, kGenPrevious), kCombinerChannelAlpha,
         ""},
        // Argument C contributes its alpha.
        {"multiply-add", 0, MakeCombinerWord3(kGenTexture, kCombinerFunctionMultiplyAdd, kGenPrimary, kGenPrevious),
         kCombinerChannelRGBA, "        color = ((texture).rgba * (v_color).aaaa + (prev).rgba);\n"},
        {"multiply-subtract", 2,
         MakeCombinerWord3(kGenTexture, kCombinerFunctionMultiplySubtract, kConstant, kGenPrevious),
         kCombinerChannelAlpha, "        color.a = ((texture).a * (_glesTextureEnvColor2).a - (prev).a);\n"},
        {"two-argument interpolate by the constant's alpha", 1,
         MakeCombinerWord(kGenTexture, kCombinerInterpolate, kGenPrevious), kCombinerChannelRGBA,
         "        color = mix((prev).rgba, (texture).rgba, (_glesTextureEnvColor1).a);\n"},
    };
    // Created before the loop so that a message from any of the cases counts. The check after the
    // loop makes silence part of the contract for these forms.
    LogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(Statement(c.stage, c.word, c.channel), c.expected) << c.name;
    EXPECT_EQ(log.Size(), 0u);
}

TEST(ShaderGeneratorGLES20, UnsupportedCombinerPartsAreReportedAndStillGiveText)
{
    {
        // Each block has its own LogCapture, so the counts of one block do not include the
        // messages of another. The fallback keeps the arguments of the word: the factor is given
        // as plain texture colour and is still read through its alpha, as in a real lerp.
        LogCapture log;
        EXPECT_EQ(
            Statement(0, MakeCombinerWord3(kGenTexture, kCombinerFunctionMultiplyAddSigned, kGenTexture, kGenPrevious),
                      kCombinerChannelRGBA),
            "        color = mix((prev).rgba, (texture).rgba, (texture).a);\n");
        EXPECT_EQ(log.Count("Combiner function not supported by OpenGLES, defaulting to LERP!"), 1);
        // An ASSERT and not an EXPECT, because the next line indexes the first entry and must not
        // run on an empty log.
        ASSERT_EQ(log.Size(), 1u);
        EXPECT_EQ(log.Entries()[0].type, kLogTypeError);
    }
    {
        LogCapture log;
        // The 0x0C byte of this word is the operation 12 named in the message. The result is a
        // constant one in the width of the channel, vec3 or float, so the assignment still has
        // matching types. Two calls give two messages, as nothing suppresses repeats.
        EXPECT_EQ(Statement(0, 0x01010C00u, kCombinerChannelRGB), "        color.rgb = vec3(1.0);\n");
        EXPECT_EQ(Statement(0, 0x01010C00u, kCombinerChannelAlpha), "        color.a = float(1.0);\n");
        EXPECT_EQ(log.Count("Error: Unsupported combiner operation 12\n"), 2);
    }
    {
        // Sources come from two bits of the word; only a direct call can name
        // another one. It is printed, not logged.
        LogCapture log;
        std::string out;
        // The capture is closed again before the checks, since gtest prints its own failures to
        // stdout and they would otherwise end up in the captured text.
        testing::internal::CaptureStdout();
        AppendCombinerArgument(out, 0, kCombinerChannelRGBA, kCombinerOperandOneMinusAlpha, 7);
        const std::string console = testing::internal::GetCapturedStdout();
        // An unknown source is written as vec4(1.0). The operand is still applied to it, which is
        // why one minus alpha turns it into the difference of two ones, that is zero.
        EXPECT_EQ(out, "(vec4(1.0) - vec4(1.0)).aaaa");
        EXPECT_EQ(console, "Error: Unsupported combiner source 7\n");
        EXPECT_EQ(log.Size(), 0u);
    }
    // Operands beyond 3 take no swizzle.
    std::string out;
    // The last two parameters are operand and source, in that order. Without a swizzle the
    // argument keeps four components even though the rgb channel was asked for.
    AppendCombinerArgument(out, 0, kCombinerChannelRGB, 5, kCombinerSourceTexture);
    EXPECT_EQ(out, "(texture)");
}

TEST(ShaderGeneratorGLES20, AlphaTestAndFogLines)
{
    struct AlphaCase
    {
        int function;
        const char* test; // null: no test
    };
    // The generated condition is the opposite of the function, because it says when to discard.
    // Function 2 keeps fragments with alpha below the reference and so discards on >=; with a
    // reference of 0.5, alpha 0.5 is dropped and 0.4 stays. Function 1 discards without a
    // condition, and 0 and 8 emit no test.
    const AlphaCase cases[] = {
        {0, nullptr},
        {1, "    gl_FragColor"}, // only the discard
        {2, "    if (color.a >=_glesAlphaTestReference)\n"},
        {3, "    if (color.a !=_glesAlphaTestReference)\n"},
        {4, "    if (color.a >_glesAlphaTestReference)\n"},
        {5, "    if (color.a <=_glesAlphaTestReference)\n"},
        {6, "    if (color.a ==_glesAlphaTestReference)\n"},
        {7, "    if (color.a <_glesAlphaTestReference)\n"},
        {8, nullptr},
    };
    for (const AlphaCase& c : cases)
    {
        FixedFunctionStateGLES20 key;
        key.alphaTest = uint8_t(c.function);
        const std::string text = GenerateFixedFunctionFragmentShader(key);
        // The reference uniform is expected exactly when there is a discard. That includes
        // function 1, whose text declares the uniform but never compares against it.
        EXPECT_EQ(Contains(text, "uniform lowp float _glesAlphaTestReference;\n"), c.test != nullptr) << c.function;
        if (!c.test)
        {
            EXPECT_FALSE(Contains(text, "discard")) << c.function;
            continue;
        }
        EXPECT_EQ(Occurrences(text, "if (color.a"), c.function == 1 ? 0 : 1) << c.function;
        // For function 1 the discard must directly follow the colour line, which rules out a
        // condition in front of it. Its test string serves only as a non-null mark and is not
        // compared.
        EXPECT_TRUE(Contains(text, c.function == 1 ? "    lowp vec4 color = v_color;\n        discard;\n"
                                                   : std::string(c.test) + "        discard;\n"))
            << c.function;
    }

    // Expected lines in the order linear, exp, exp2. A factor of 1 means no fog, as the fragment
    // shader mixes from the fog colour to the fragment's colour. Linear with z = -0.1 and w = 2
    // gives 0.5 at distance 15. With a product of parameter and distance of 2, exp gives 2^-2 =
    // 0.25 and exp2 gives 2^-4 = 0.0625.
    const char* fogLines[] = {
        "\tfloat fogFragCoord = length(eyePosition.xyz);\n"
        "\t_glesFogFactor = clamp(_glesFogParams.z * fogFragCoord + _glesFogParams.w, 0.0, 1.0);\n",
        "\tfloat fogFragCoord = length(eyePosition.xyz);\n"
        "\tfloat _fogArg = _glesFogParams.y * fogFragCoord;\n"
        "\t_glesFogFactor = clamp(exp2(-_fogArg), 0.0, 1.0);\n",
        "\tfloat fogFragCoord = length(eyePosition.xyz);\n"
        "\tfloat _fogArg = _glesFogParams.x * fogFragCoord;\n"
        "\t_glesFogFactor = clamp(exp2(-_fogArg*_fogArg), 0.0, 1.0);\n",
    };
    // The loop and the index mode - 1 rely on the three fog modes being consecutive and starting
    // at 1. A mode added between them needs its own entry in fogLines at the same place.
    for (int mode = kFogLinear; mode <= kFogExp2; ++mode)
    {
        FixedFunctionStateGLES20 key;
        key.fogMode = uint8_t(mode);
        EXPECT_EQ(GenerateFixedFunctionVertexShader(key),
                  std::string("uniform highp mat4 glstate_matrix_mvp;\n"
                              "uniform highp mat4 glstate_matrix_modelview0;\n"
                              "attribute highp vec4 _glesVertex;\n"
                              "attribute mediump vec3 _glesNormal;\n"
                              "attribute lowp vec4 _glesColor;\n"
                              "varying lowp vec4 v_color;\n"
                              "uniform highp vec4 _glesFogParams;\n"
                              "varying lowp float _glesFogFactor;\n"
                              "\n"
                              "void main()\n"
                              "{\n"
                              "    gl_Position = glstate_matrix_mvp * _glesVertex;\n"
                              "    vec4 vertexColor = _glesColor;\n"
                              "    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;\n") +
                      fogLines[mode - 1] + "    v_color = vertexColor;\n}\n")
            << mode;
        // The fragment text is the same for the three modes because the vertex shader has already
        // reduced them to _glesFogFactor. Only rgb is mixed with the fog colour; alpha passes
        // through unchanged.
        EXPECT_EQ(GenerateFixedFunctionFragmentShader(key),
                  "varying lowp vec4 v_color;\n"
                  "uniform lowp vec4 _glesFogColor;\n"
                  "varying lowp float _glesFogFactor;\n"
                  "\n"
                  "void main()\n"
                  "{\n"
                  "    lowp vec4 color = v_color;\n"
                  "    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);\n"
                  "}\n")
            << mode;
    }
}

// The device shares a vertex shader between keys equal in the vertex-shader
// order and a fragment shader between keys equal in the fragment-shader
// order, so neither text may read a field outside its order.
TEST(ShaderGeneratorGLES20, EachHalfReadsOnlyTheFieldsOfItsOrder)
{
    // The fixed seed makes a failing round repeatable. The output of mt19937 is set by the C++
    // standard, and taking it modulo the count avoids the library distributions, whose results may
    // differ between implementations.
    std::mt19937 random(20240611);
    // Gives 0 to count - 1, so callers pass one more than the highest value they want. The count
    // must not be 0.
    auto pick = [&](int count) { return int(random() % unsigned(count)); };
    // Four words cover a scaled modulate, the stage constant, a three-argument function and dot3.
    // Colour and alpha pick independently, so about one unit in four gets equal words and thus the
    // single-statement form, while the others get the split form.
    const uint32_t words[] = {
        MakeCombinerWord(kGenTexture, kCombinerModulate, kGenPrimary, 2),
        MakeCombinerWord(kConstant, kCombinerAdd, kPreviousAlpha),
        MakeCombinerWord3(kGenTexture, kCombinerFunctionLerp, kGenTextureAlpha, kGenPrevious),
        MakeCombinerWord(kGenTexture, kCombinerDot3, kGenPrevious, 4),
    };
    auto randomKey = [&]() {
        FixedFunctionStateGLES20 key;
        key.lightingEnabled = uint8_t(pick(2));
        key.specularEnabled = uint8_t(pick(2));
        key.onlyDirectionalLights = uint8_t(pick(2));
        key.lightCount = uint8_t(pick(5));
        key.fogMode = uint8_t(pick(4));
        key.alphaTest = uint8_t(pick(9));
        key.useUniformInsteadOfVertexColor = uint8_t(pick(2));
        key.colorMaterialAmbientDiffuse = uint8_t(pick(2));
        key.colorMaterialEmission = uint8_t(pick(2));
        key.texUnitCount = pick(kMaxSupportedTextureUnitsGLES + 1);
        // Fills the units beyond texUnitCount as well. Two keys then differ in their unused slots
        // too, which is what exposes a generator that reads past the count.
        for (int i = 0; i < kMaxSupportedTextureUnitsGLES; ++i)
        {
            key.texUnitCube[i] = uint8_t(pick(2));
            key.texUnitGen[i] = pick(6);
            key.texUnitColorCombiner[i] = words[pick(4)];
            key.texUnitAlphaCombiner[i] = words[pick(4)];
        }
        return key;
    };
    LogCapture quiet;
    for (int round = 0; round < 200; ++round)
    {
        const FixedFunctionStateGLES20 key = randomKey();
        // Drawn independently of key. A field that a generator reads by mistake differs between
        // the two often enough to be noticed: alphaTest has nine values, so it is equal in only
        // about one round in nine.
        FixedFunctionStateGLES20 other = randomKey();

        // Same vertex fields, everything else from another key.
        FixedFunctionStateGLES20 vertexTwin = other;
        vertexTwin.lightingEnabled = key.lightingEnabled;
        vertexTwin.specularEnabled = key.specularEnabled;
        vertexTwin.onlyDirectionalLights = key.onlyDirectionalLights;
        vertexTwin.lightCount = key.lightCount;
        vertexTwin.useUniformInsteadOfVertexColor = key.useUniformInsteadOfVertexColor;
        vertexTwin.colorMaterialAmbientDiffuse = key.colorMaterialAmbientDiffuse;
        vertexTwin.colorMaterialEmission = key.colorMaterialEmission;
        vertexTwin.fogMode = key.fogMode;
        vertexTwin.texUnitCount = key.texUnitCount;
        // Stops at the count of key, so later slots keep the values of the other key. The combiner
        // words and alphaTest are not copied at all, since the vertex text must not depend on
        // them. If the vertex generator starts to read another field, that field has to be copied
        // here and added to the vertex-shader order.
        for (int i = 0; i < key.texUnitCount; ++i)
        {
            vertexTwin.texUnitCube[i] = key.texUnitCube[i];
            vertexTwin.texUnitGen[i] = key.texUnitGen[i];
        }
        ASSERT_EQ(GenerateFixedFunctionVertexShader(vertexTwin), GenerateFixedFunctionVertexShader(key))
            << "round " << round;

        // Lighting, colour material and the vertex colour switch stay those of the other key: the
        // fragment shader sees their effect only through v_color.
        FixedFunctionStateGLES20 fragmentTwin = other;
        fragmentTwin.fogMode = key.fogMode;
        fragmentTwin.texUnitCount = key.texUnitCount;
        for (int i = 0; i < key.texUnitCount; ++i)
        {
            fragmentTwin.texUnitCube[i] = key.texUnitCube[i];
            // The coordinate generation matters to this half too, because an object-linear unit
            // arrives as v_texGenObjCoord and needs the divide by w. The cube flag chooses between
            // samplerCube and sampler2D.
            fragmentTwin.texUnitGen[i] = key.texUnitGen[i];
            fragmentTwin.texUnitColorCombiner[i] = key.texUnitColorCombiner[i];
            fragmentTwin.texUnitAlphaCombiner[i] = key.texUnitAlphaCombiner[i];
        }
        fragmentTwin.alphaTest = key.alphaTest;
        // ASSERT ends the test at the first mismatch, and the round number together with the fixed
        // seed identifies the pair of keys.
        ASSERT_EQ(GenerateFixedFunctionFragmentShader(fragmentTwin), GenerateFixedFunctionFragmentShader(key))
            << "round " << round;
    }
}
