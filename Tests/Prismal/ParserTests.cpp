// The shader language's parser: texts in, parse trees and error lists out.
// Tables of settings, properties, combiner expressions, channel bindings and
// texts that must not parse; then scopes and tag merging, programs, the
// current shader name, the tag table and the depth of the parser's stacks.
#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/shadererrors.h"
#include "External/prismal/Library/shadertags.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using Prismal::ParserPass;
using Prismal::ParserShader;
using Prismal::ParserState;
using Prismal::ShaderErrors;

namespace
{
// The built-in default shader text, as the shader asset parses it.
const char kDefaultShaderText[] = "Shader \"Default\" {\tSubShader { Tags { \"ForceSupported\" = \"True\" } Pass{ Cull "
                                  "Off SetTexture[_Dummy] { constantColor (1,0,1,1) combine constant }}}\t \n}";

// Hands over the text by pointer and length. A refused text gives null with the reason in errors.
// A caller that reuses a list with entries in it clears it first.
std::unique_ptr<ParserShader> Parse(const std::string& text, ShaderErrors& errors, int rendererKind = 8)
{
    return Prismal::ParseShaderText(text.data(), text.size(), rendererKind, errors);
}

// Every entry as "LINE: MESSAGE" ("LINE: warning: MESSAGE"), in list order.
std::vector<std::string> ParserMessages(const ShaderErrors& errors)
{
    std::vector<std::string> lines;
    for (const ShaderErrors::Entry& entry : errors.GetEntries())
        lines.push_back(std::to_string(entry.line) + ": " + (entry.warning ? "warning: " : "") + entry.message);
    return lines;
}

std::string InPass(const std::string& body)
{
    return "Shader \"T\" { SubShader { Pass { " + body + " } } }";
}

const ParserPass& PassAt(const ParserShader& tree, size_t subshader, size_t pass)
{
    // at() throws on a missing index, so a tree of the wrong shape ends the test and is not read
    // past its end. The result refers into the tree, which has to outlive it.
    const Prismal::ParserBasePass& base = *tree.subshaders.at(subshader).passes.at(pass);
    EXPECT_EQ(base.kind, Prismal::kParserPass);
    return static_cast<const ParserPass&>(base);
}

// An invalid name becomes an empty string, so callers can compare it without asking an invalid
// name for its text.
std::string NameOf(FastPropertyName name)
{
    return name.IsValid() ? name.GetName() : "";
}

// Looking up a tag also interns it: an unknown name gets the next free number. An expected value
// that was never parsed therefore gets a number of its own and fails the comparison.
int Tag(const std::string& name)
{
    return Prismal::GetShaderTagID(name);
}

// The value of a tag in a map, or -1.
int TagValue(const Prismal::ShaderTagMap& tags, const std::string& name)
{
    // Tag numbers start at 0, so -1 cannot be mistaken for a tag that is present.
    const auto found = tags.find(Tag(name));
    return found == tags.end() ? -1 : found->second;
}

// A literal operand (no property).
void ExpectLiteral(const Prismal::FloatValue& value, float expected, const char* what)
{
    // A value is either a number or a reference to a property. Checking the property first catches
    // a reference whose number happens to equal the expected one.
    EXPECT_FALSE(value.property.IsValid()) << what;
    EXPECT_EQ(value.value, expected) << what;
}

void ExpectLiteral(const Prismal::VectorValue& value, float x, float y, float z, float w, const char* what)
{
    // A vector can be a property as a whole, or have single components that are properties. Both
    // levels are checked, the second through the float overload.
    EXPECT_FALSE(value.property.IsValid()) << what;
    ExpectLiteral(value.x, x, what);
    ExpectLiteral(value.y, y, what);
    ExpectLiteral(value.z, z, what);
    ExpectLiteral(value.w, w, what);
}

TEST(Parser, TheDefaultShaderTextGivesOneMagentaPassWithRootDefaults)
{
    ShaderErrors errors;
    // The text is an array, so sizeof counts its terminating NUL; one less gives the parser the
    // characters alone.
    const auto tree = Prismal::ParseShaderText(kDefaultShaderText, sizeof(kDefaultShaderText) - 1, 8, errors);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(errors.GetEntries().empty()) << testing::PrintToString(ParserMessages(errors));
    EXPECT_EQ(tree->name, "Default");
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "Default");
    EXPECT_TRUE(tree->properties.empty());
    EXPECT_TRUE(tree->fallback.empty());
    EXPECT_FALSE(tree->fallbackOff);
    ASSERT_EQ(tree->subshaders.size(), 1u);
    ASSERT_EQ(tree->subshaders[0].passes.size(), 1u);
    // Tag values are interned in the same table as tag names, so the map holds the number of
    // "True" and not its text.
    EXPECT_EQ(TagValue(tree->subshaders[0].tags, "ForceSupported"), Tag("True"));
    EXPECT_EQ(tree->subshaders[0].lod, 0);

    const ParserPass& pass = PassAt(*tree, 0, 0);
    const ParserState& state = pass.state;
    EXPECT_EQ(state.cull, 0);
    // The subshader's tags are inherited by the pass, which has no Tags block of its own.
    EXPECT_EQ(TagValue(state.tags, "ForceSupported"), Tag("True"));
    ASSERT_EQ(pass.stages.size(), 1u);
    const Prismal::ParserTextureStage& stage = pass.stages[0];
    EXPECT_EQ(NameOf(stage.texture), "_Dummy");
    EXPECT_FALSE(stage.matrix.IsValid());
    EXPECT_TRUE(stage.hasConstantColor);
    ExpectLiteral(stage.constantColor, 1, 0, 1, 1, "constant colour");
    // The word reads as scale 1, source 2 (the constant) and nothing after it. Without a comma in
    // the clause the same word serves colour and alpha.
    EXPECT_EQ(stage.colorCombiner, 0x01020000u);
    EXPECT_EQ(stage.alphaCombiner, 0x01020000u);
    for (const auto& programs : pass.programs)
        EXPECT_EQ(programs, nullptr);

    // Everything the text does not set keeps the root scope's defaults.
    EXPECT_EQ(state.name, "");
    EXPECT_EQ(state.zTest, 4);
    EXPECT_EQ(state.alphaTest, 0);
    ExpectLiteral(state.alphaRef, 0, "alphaRef");
    ExpectLiteral(state.shininess, 0, "shininess");
    EXPECT_TRUE(state.zWrite);
    EXPECT_FALSE(state.lighting);
    EXPECT_FALSE(state.alphaToMask);
    EXPECT_FALSE(state.separateSpecular);
    EXPECT_EQ(state.blendSrc, 1);
    EXPECT_EQ(state.blendDst, 0);
    EXPECT_EQ(state.blendSrcAlpha, 1);
    EXPECT_EQ(state.blendDstAlpha, 0);
    EXPECT_EQ(state.colorMask, 15);
    ExpectLiteral(state.color, 0, 0, 0, 1, "color");
    ExpectLiteral(state.diffuse, 0, 0, 0, 1, "diffuse");
    ExpectLiteral(state.ambient, 0, 0, 0, 1, "ambient");
    ExpectLiteral(state.specular, 0, 0, 0, 1, "specular");
    ExpectLiteral(state.emission, 0, 0, 0, 1, "emission");
    // The fog values default to named properties and not to literals, unlike the material colours
    // above.
    EXPECT_EQ(NameOf(state.fogStart.property), "velto_FogStart");
    EXPECT_EQ(NameOf(state.fogEnd.property), "velto_FogEnd");
    EXPECT_EQ(NameOf(state.fogDensity.property), "velto_FogDensity");
    EXPECT_EQ(NameOf(state.fogColor.property), "velto_FogColor");
    // -1 means that no enclosing scope set a mode. It is distinct from 0, which an explicit "Mode
    // Off" gives.
    EXPECT_EQ(state.fogMode, -1);
    EXPECT_EQ(state.offsetFactor, 0.0f);
    EXPECT_EQ(state.offsetUnits, 0.0f);
    EXPECT_EQ(state.colorMaterial, 0);
    EXPECT_EQ(state.channels.GetTargetMap(), 0u);
    EXPECT_EQ(state.channels.GetSourceMap(), 0u);
    EXPECT_EQ(state.lod, 0);
}

// The body is parsed as the content of a single pass, and check then looks at the state that pass
// ended up with. Everything outside the setting under test keeps the root defaults.
struct SettingCase
{
    const char* body;
    std::function<void(const ParserState&)> check;
};

// Each case runs in its own parse with its own error list, so one case cannot lend settings to the
// next. Bodies that repeat a setting check that the later one wins. The enum values are compared
// as plain numbers, so renumbering one in the parser fails here.
TEST(Parser, SettingsWriteThePassState)
{
    const SettingCase cases[] = {
        {"Blend SrcAlpha One Blend Off",
         [](const ParserState& s) {
             // Off puts back the default factors 1 and 0 for both pairs and does not leave
             // SrcAlpha and One behind.
             EXPECT_EQ(s.blendSrc, 1);
             EXPECT_EQ(s.blendDst, 0);
             EXPECT_EQ(s.blendSrcAlpha, 1);
             EXPECT_EQ(s.blendDstAlpha, 0);
         }},
        {"Blend SrcAlpha OneMinusSrcAlpha",
         [](const ParserState& s) {
             // One pair of factors is copied to alpha as well; the next case gives alpha a pair of
             // its own after the comma.
             EXPECT_EQ(s.blendSrc, 5);
             EXPECT_EQ(s.blendDst, 10);
             EXPECT_EQ(s.blendSrcAlpha, 5);
             EXPECT_EQ(s.blendDstAlpha, 10);
         }},
        {"Blend DstColor Zero, SrcAlpha DstAlpha",
         [](const ParserState& s) {
             EXPECT_EQ(s.blendSrc, 2);
             EXPECT_EQ(s.blendDst, 0);
             EXPECT_EQ(s.blendSrcAlpha, 5);
             EXPECT_EQ(s.blendDstAlpha, 7);
         }},
        {"Color (1, [_X], 0)",
         [](const ParserState& s) {
             // The vector as a whole is no property; just its y is, and the literal beside that
             // reference stays 0. The missing fourth component becomes 1.
             EXPECT_FALSE(s.color.property.IsValid());
             ExpectLiteral(s.color.x, 1, "x");
             EXPECT_EQ(NameOf(s.color.y.property), "_X");
             EXPECT_EQ(s.color.y.value, 0.0f);
             ExpectLiteral(s.color.z, 0, "z");
             ExpectLiteral(s.color.w, 1, "w");
         }},
        {"Color (0.25, 0.5, 0.75, 0)", [](const ParserState& s) { ExpectLiteral(s.color, 0.25f, 0.5f, 0.75f, 0, ""); }},
        {"Color [_Color]", [](const ParserState& s) { EXPECT_EQ(NameOf(s.color.property), "_Color"); }},
        {"ZTest Greater", [](const ParserState& s) { EXPECT_EQ(s.zTest, 5); }},
        {"ZTest Off", [](const ParserState& s) { EXPECT_EQ(s.zTest, 0); }},
        {"ZWrite Off", [](const ParserState& s) { EXPECT_FALSE(s.zWrite); }},
        {"Cull Front", [](const ParserState& s) { EXPECT_EQ(s.cull, 1); }},
        {"Cull Off Cull Back", [](const ParserState& s) { EXPECT_EQ(s.cull, 2); }},
        {"AlphaTest GEqual [_Cutoff]",
         [](const ParserState& s) {
             // The reference value can be a property, as here, or a literal, as in the next case.
             // The comparison is stored separately from it.
             EXPECT_EQ(s.alphaTest, 7);
             EXPECT_EQ(NameOf(s.alphaRef.property), "_Cutoff");
         }},
        {"AlphaTest Less 0.5",
         [](const ParserState& s) {
             EXPECT_EQ(s.alphaTest, 2);
             ExpectLiteral(s.alphaRef, 0.5f, "alphaRef");
         }},
        {"AlphaTest Less 0.5 AlphaTest Off", [](const ParserState& s) { EXPECT_EQ(s.alphaTest, 0); }},
        {"ColorMask RB", [](const ParserState& s) { EXPECT_EQ(s.colorMask, 10); }},
        {"ColorMaterial AmbientAndDiffuse", [](const ParserState& s) { EXPECT_EQ(s.colorMaterial, 2); }},
        {"Lighting On SeparateSpecular On AlphaToMask True",
         [](const ParserState& s) {
             EXPECT_TRUE(s.lighting);
             EXPECT_TRUE(s.separateSpecular);
             EXPECT_TRUE(s.alphaToMask);
         }},
        {"Offset -1, 2.5",
         [](const ParserState& s) {
             // Negative numbers are accepted, and the order in the text is factor, then units.
             EXPECT_EQ(s.offsetFactor, -1.0f);
             EXPECT_EQ(s.offsetUnits, 2.5f);
         }},
        {"Name \"base_Pass\"", [](const ParserState& s) { EXPECT_EQ(s.name, "BASE_PASS"); }},
        {"LOD 300", [](const ParserState& s) { EXPECT_EQ(s.lod, 300); }},
        // Truncated toward zero; past the int range it saturates.
        {"LOD 2.9", [](const ParserState& s) { EXPECT_EQ(s.lod, 2); }},
        {"LOD -2.9", [](const ParserState& s) { EXPECT_EQ(s.lod, -2); }},
        {"LOD 99999999999", [](const ParserState& s) { EXPECT_EQ(s.lod, INT_MAX); }},
        {"LOD -99999999999", [](const ParserState& s) { EXPECT_EQ(s.lod, INT_MIN); }},
        // Digits enough to make the number infinite.
        {"LOD 1000000000000000000000000000000000000000000000", [](const ParserState& s) { EXPECT_EQ(s.lod, INT_MAX); }},
        {"Material { Diffuse (1, 0, 0, 1) Ambient [_Amb] Specular (0, 0, 1) Emission (0.5, 0.5, 0.5, 0) Shininess "
         "[_Shininess] }",
         [](const ParserState& s) {
             // Three-component colours get 1 as their last component, as specular does here, while
             // the 0 written out for emission is kept.
             ExpectLiteral(s.diffuse, 1, 0, 0, 1, "diffuse");
             EXPECT_EQ(NameOf(s.ambient.property), "_Amb");
             ExpectLiteral(s.specular, 0, 0, 1, 1, "specular");
             ExpectLiteral(s.emission, 0.5f, 0.5f, 0.5f, 0, "emission");
             EXPECT_EQ(NameOf(s.shininess.property), "_Shininess");
         }},
        {"Fog { Mode Exp2 Density 0.5 Range 1, [_FogEnd] Color (1, 1, 1, 0) }",
         [](const ParserState& s) {
             // Range takes the start before the end, and each can be a literal or a property
             // independently of the other: here the start is 1 and the end is _FogEnd.
             EXPECT_EQ(s.fogMode, 3);
             ExpectLiteral(s.fogDensity, 0.5f, "density");
             ExpectLiteral(s.fogStart, 1, "start");
             EXPECT_EQ(NameOf(s.fogEnd.property), "_FogEnd");
             ExpectLiteral(s.fogColor, 1, 1, 1, 0, "colour");
         }},
        {"Fog { Mode Off }", [](const ParserState& s) { EXPECT_EQ(s.fogMode, 0); }},
    };
    for (const SettingCase& c : cases)
    {
        SCOPED_TRACE(c.body);
        ShaderErrors errors;
        const auto tree = Parse(InPass(c.body), errors);
        // A refused text has no state to check, so the case stops here and prints the parser's own
        // messages.
        ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
        // The list must be empty even when a tree came back, because some errors, such as a
        // refused channel binding, still leave a tree.
        EXPECT_TRUE(errors.GetEntries().empty());
        c.check(PassAt(*tree, 0, 0).state);
    }
}

// One declaration line with the kind and default it should give. Scalar kinds use the first value,
// and the other three are expected to be 0.
struct PropertyCase
{
    const char* line;
    int kind;
    float values[4];
};

// The kind follows the default where the two disagree: a Float with a parenthesised default is
// stored as kind 1, the same as a Vector. A three-component default gets 1 as its fourth value. A
// Range keeps its default of 3 in the values, and its limits are not among them.
TEST(Parser, PropertiesKeepTheirKindAndDefault)
{
    const PropertyCase cases[] = {
        {"_C (\"Main Color\", Color) = (1, 0.5, 0, 0.25)", 0, {1, 0.5f, 0, 0.25f}},
        {"_C (\"C\", Color) = (1, 0.5, 0)", 0, {1, 0.5f, 0, 1}},
        {"_V (\"V\", Vector) = (1, 2, 3, 4)", 1, {1, 2, 3, 4}},
        // A Float with a vector default declares a Vector.
        {"_P (\"P\", Float) = (1, 2, 3)", 1, {1, 2, 3, 1}},
        {"_F (\"F\", Float) = -2.5", 2, {-2.5f, 0, 0, 0}},
        {"_R (\"R\", Range (0, 10)) = 3", 3, {3, 0, 0, 0}},
    };
    for (const PropertyCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        ShaderErrors errors;
        const auto tree = Parse(std::string("Shader \"T\" { Properties { ") + c.line + " } }", errors);
        ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
        ASSERT_EQ(tree->properties.size(), 1u);
        const Prismal::ParserProperty& property = tree->properties[0];
        // The names in the table are two characters long, an underscore and a letter, so the first
        // two characters of the line are the name.
        EXPECT_EQ(property.name, std::string(c.line).substr(0, 2));
        EXPECT_EQ(property.kind, c.kind);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(property.values[i], c.values[i]) << i;
    }
}

TEST(Parser, TexturePropertiesTakeTheirOptionsAndMustCloseTheirBraces)
{
    ShaderErrors errors;
    // The declaration's own dimension wins over Cube in the braces; the
    // properties keep the text's order.
    const auto tree = Parse("Shader \"T\" { Properties {\n"
                            "_T (\"T\", 2D) = \"white\" { Cube TexGen EyeLinear Matrix [_M] LightmapMode }\n"
                            "_Plain (\"Plain\", Cube) = \"black\" {}\n"
                            "_Last (\"Last\", Any) = \"\"\n"
                            "_After (\"After\", Float) = 1\n"
                            "} }",
                            errors);
    ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
    ASSERT_EQ(tree->properties.size(), 4u);
    const Prismal::ParserProperty& t = tree->properties[0];
    EXPECT_EQ(t.name, "_T");
    EXPECT_EQ(t.kind, 4);
    // "2D" gives 2, whereas a Cube declaration gives 4, as _Plain shows below. The stray Cube in
    // the braces would have turned this into 4.
    EXPECT_EQ(t.textureDimension, 2);
    EXPECT_EQ(t.textureTexGen, 3);
    // The matrix name is kept as plain text with its square brackets removed, unlike a stage's
    // matrix, which is a property name.
    EXPECT_EQ(t.textureMatrix, "_M");
    EXPECT_EQ(t.textureDefault, "white");
    const Prismal::ParserProperty& plain = tree->properties[1];
    EXPECT_EQ(plain.name, "_Plain");
    EXPECT_EQ(plain.textureDimension, 4);
    // Empty braces leave the options at their defaults: TexGen 0 and no matrix name.
    EXPECT_EQ(plain.textureTexGen, 0);
    EXPECT_EQ(plain.textureMatrix, "");
    EXPECT_EQ(plain.textureDefault, "black");
    // Without braces the scanner stays in its texture words, where Float is
    // still a keyword.
    EXPECT_EQ(tree->properties[2].textureDimension, 5);
    // _After follows a texture without braces, so finding it with its name and kind intact shows
    // that the Float declaration was still read properly.
    EXPECT_EQ(tree->properties[3].name, "_After");
    EXPECT_EQ(tree->properties[3].kind, 2);

    // ... but Color and Range are not.
    for (const char* next : {"_C (\"C\", Color) = (1,1,1,1)", "_R (\"R\", Range (0, 1)) = 0.5"})
    {
        SCOPED_TRACE(next);
        ShaderErrors failed;
        EXPECT_EQ(
            Parse(std::string("Shader \"T\" { Properties { _T (\"T\", 2D) = \"white\"\n") + next + " } }", failed),
            nullptr);
        EXPECT_EQ(ParserMessages(failed), std::vector<std::string>{"2: Parse error: syntax error"});
    }
}

// The commands are what goes between the braces of one SetTexture. Colour and alpha words are held
// separately, because a comma in the clause gives alpha an expression of its own.
struct CombineCase
{
    const char* commands;
    uint32_t color;
    uint32_t alpha;
};

// As an example, "texture * primary double, texture" gives colour 0x02010103: scale 2, texture 1,
// middle 1, primary 3. Its alpha part reads the alpha of its sources, adding 4 to each: texture
// becomes 5 and the unused last source 4, hence 0x01050004. "one - texture alpha" is 1 + 4 + 8 =
// 13, or 0x0D. An empty block gives the same words as "combine texture, texture".
TEST(Parser, CombineClausesGiveTheirWords)
{
    // scale << 24 | A << 16 | middle << 8 | B; sources Previous 0, Texture 1,
    // Constant 2, Primary 3, their alpha +4, "one -" +8.
    const CombineCase cases[] = {
        {"", 0x01010000u, 0x01050004u},
        {"combine texture", 0x01010000u, 0x01010000u},
        {"combine constant", 0x01020000u, 0x01020000u},
        {"combine texture * primary double, texture", 0x02010103u, 0x01050004u},
        {"combine previous lerp (texture) constant", 0x01008102u, 0x01008102u},
        {"combine previous lerp (texture alpha) constant", 0x01008502u, 0x01008502u},
        {"combine one - texture alpha", 0x010D0000u, 0x010D0000u},
        {"combine texture + primary quad", 0x04010203u, 0x04010203u},
        {"combine texture + - one - primary", 0x0101030Bu, 0x0101030Bu},
        {"combine texture - primary alpha", 0x01010407u, 0x01010407u},
        {"combine texture dot3 primary", 0x01010603u, 0x01010603u},
        {"combine texture dot3rgba primary double", 0x02010703u, 0x02010703u},
        {"combine texture * constant + primary", 0x0101A203u, 0x0101A203u},
        {"combine texture * constant alpha + - primary", 0x0101C603u, 0x0101C603u},
        {"combine texture * constant - previous", 0x0101E200u, 0x0101E200u},
        {"combine texture, one - texture", 0x01010000u, 0x010D0004u},
        // A later clause replaces an earlier one.
        {"combine texture * primary combine constant", 0x01020000u, 0x01020000u},
    };
    for (const CombineCase& c : cases)
    {
        SCOPED_TRACE(c.commands);
        ShaderErrors errors;
        // The stage is the pass's last item, since the grammar takes no settings after a
        // SetTexture.
        const auto tree = Parse(InPass(std::string("SetTexture [_A] { ") + c.commands + " }"), errors);
        ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
        const ParserPass& pass = PassAt(*tree, 0, 0);
        ASSERT_EQ(pass.stages.size(), 1u);
        // The streamed hex prints the actual word digit by digit as the table writes it, so a
        // wrong byte can be told apart at a glance.
        EXPECT_EQ(pass.stages[0].colorCombiner, c.color) << std::hex << pass.stages[0].colorCombiner;
        EXPECT_EQ(pass.stages[0].alphaCombiner, c.alpha) << std::hex << pass.stages[0].alphaCombiner;
    }
}

// The first stage has no braces at all and must match an empty block, while the second sets
// everything a stage can hold. Reading the first after the second was parsed shows that stages do
// not share values.
TEST(Parser, StagesKeepTheirOrderTextureMatrixAndConstantColour)
{
    ShaderErrors errors;
    const auto tree = Parse(
        InPass("SetTexture [_A] SetTexture [_B] { matrix [_Rot] constantColor [_Tint] combine previous }"), errors);
    ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
    const ParserPass& pass = PassAt(*tree, 0, 0);
    ASSERT_EQ(pass.stages.size(), 2u);
    EXPECT_EQ(NameOf(pass.stages[0].texture), "_A");
    EXPECT_FALSE(pass.stages[0].hasConstantColor);
    // Without constantColor the constant is zero in all four components, and the flag tells that
    // apart from a black written in the text.
    ExpectLiteral(pass.stages[0].constantColor, 0, 0, 0, 0, "default constant");
    EXPECT_EQ(pass.stages[0].colorCombiner, 0x01010000u);
    EXPECT_EQ(pass.stages[0].alphaCombiner, 0x01050004u);
    EXPECT_EQ(NameOf(pass.stages[1].texture), "_B");
    EXPECT_EQ(NameOf(pass.stages[1].matrix), "_Rot");
    EXPECT_TRUE(pass.stages[1].hasConstantColor);
    EXPECT_EQ(NameOf(pass.stages[1].constantColor.property), "_Tint");
    // Previous is source 0, so just the scale byte is left in the word.
    EXPECT_EQ(pass.stages[1].colorCombiner, 0x01000000u);
}

// Each text is close to a valid one, which marks where the grammar ends. Settings may stand
// between passes but not after the last one. Nothing but further stages may follow a SetTexture
// within a pass. A subshader needs at least one pass, and a BindChannels block at least one
// binding. The expected lists are complete, so a second report for the same mistake fails too.
TEST(Parser, TextsOutsideTheGrammarFailWithOneSyntaxError)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {"1: Parse error: syntax error"}},
        {"Shader \"T\" { SubShader { Pass { } ZWrite Off } }", {"1: Parse error: syntax error"}},
        {"Shader \"T\" { SubShader { Pass { SetTexture [_A] ZWrite Off } } }", {"1: Parse error: syntax error"}},
        {"Shader \"T\" { SubShader { } }", {"1: Parse error: syntax error"}},
        {"Shader \"T\" { SubShader { Pass { BindChannels { } } } }", {"1: Parse error: syntax error"}},
        {"Shader \"T\" { Cull Off }", {"1: Parse error: syntax error"}},
        {"Shader \"T\" { }\nShader \"U\" { }", {"2: Parse error: syntax error"}},
        {"Shader \"T\" {\nSubShader {\nPass { ZTest Sometimes }\n}\n}", {"3: Parse error: syntax error"}},
        // The scanner's message ends the input early.
        {"Shader \"T\" { SubShader { Pass { /* never closed\n } } }",
         {"2: Parse error: Block comment not closed (EOF in comment)", "2: Parse error: syntax error"}},
        // After a SetTexture item a SubProgram's Bind cannot name its channel.
        {"Shader \"T\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles \" { SetTexture 0 [_A] 2D Bind "
         "\"normal\" Normal } } } } }",
         {"1: Parse error: syntax error"}},
        // A byte no rule takes.
        {"Shader \"T\" { \xff }", {"1: Parse error: syntax error"}},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text);
        ShaderErrors errors;
        // Refusal means that no tree comes back, even when part of the text was read without
        // trouble.
        EXPECT_EQ(Parse(text, errors), nullptr);
        EXPECT_EQ(ParserMessages(errors), expected);
    }
}

// Scopes nest as Category, SubShader, Pass. An inner scope starts as a copy of what the outer one
// has at that moment, and its changes end with its closing brace. Tags go the opposite way from
// settings: a tag that is already there keeps its value, while a repeated setting takes the later
// one.
TEST(Parser, ScopesPassSettingsInwardAndMergeTagsWithoutReplacing)
{
    ShaderErrors errors;
    const auto tree = Parse(R"(Shader "T" {
        Category {
            Tags { "Queue" = "Transparent" }
            Cull Front
            Material { Diffuse (1, 0, 0, 1) }
            Fog { Mode Linear }
            LOD 100
            SubShader {
                Tags { Queue = Geometry  "IgnoreProjector" = "True" }
                Name "shared"
                Tags { "Extra" = "One" "Extra" = "Two" }
                Tags { "Extra" = "Three" }
                Pass { Material { Ambient (0, 1, 0, 1) } Fog { Density 0.25 } }
                ZWrite Off
                Pass { Name "second" Cull Off }
                GrabPass { Tags { "A" = "1" } Name "grab" Tags { "A" = "2" "B" = "3" } "_Behind" }
                UsePass "Other/BASE"
            }
        }
        SubShader { Pass { } }
    })",
                            errors);
    ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
    EXPECT_TRUE(errors.GetEntries().empty());
    ASSERT_EQ(tree->subshaders.size(), 2u);

    // The enclosing Category's Queue wins over the subshader's own.
    const Prismal::ParserSubShader& inner = tree->subshaders[0];
    // The lookup is written in capitals on purpose, since tag names match without regard to case.
    EXPECT_EQ(TagValue(inner.tags, "QUEUE"), Tag("Transparent"));
    EXPECT_EQ(TagValue(inner.tags, "IgnoreProjector"), Tag("True"));
    // Within one block the later entry wins; a later block adds nothing new.
    EXPECT_EQ(TagValue(inner.tags, "Extra"), Tag("Two"));
    // The subshader has no LOD of its own and takes the 100 from the Category.
    EXPECT_EQ(inner.lod, 100);
    // Two ordinary passes, the grab pass and the use pass share one list in the order of the text.
    ASSERT_EQ(inner.passes.size(), 4u);

    // The subshader's Name and Tags reach its passes; settings between
    // passes apply to the passes after them.
    const ParserState& first = PassAt(*tree, 0, 0).state;
    // Pass names are stored in upper case, whatever the text uses.
    EXPECT_EQ(first.name, "SHARED");
    EXPECT_EQ(TagValue(first.tags, "Queue"), Tag("Transparent"));
    EXPECT_EQ(TagValue(first.tags, "Extra"), Tag("Two"));
    EXPECT_EQ(first.cull, 1);
    // ZWrite Off stands after this pass in the text, so it must not reach back to it.
    EXPECT_TRUE(first.zWrite);
    // Material and Fog blocks change only what they set.
    ExpectLiteral(first.diffuse, 1, 0, 0, 1, "diffuse from the category");
    ExpectLiteral(first.ambient, 0, 1, 0, 1, "ambient from the pass");
    // The pass opened its own Fog block to set the density, yet the Category's Linear mode is
    // still there: the block edits inherited values and does not reset them.
    EXPECT_EQ(first.fogMode, 1);
    ExpectLiteral(first.fogDensity, 0.25f, "density");
    EXPECT_EQ(NameOf(first.fogStart.property), "velto_FogStart");

    const ParserState& second = PassAt(*tree, 0, 1).state;
    // The pass's own name replaces the one inherited from the subshader.
    EXPECT_EQ(second.name, "SECOND");
    EXPECT_EQ(second.cull, 0);
    EXPECT_FALSE(second.zWrite);
    // The first pass's blocks stayed in its scope.
    ExpectLiteral(second.ambient, 0, 0, 0, 1, "ambient");
    EXPECT_EQ(NameOf(second.fogDensity.property), "velto_FogDensity");

    // The kind has to be established before the cast, since the list holds base pointers and
    // static_cast checks nothing.
    ASSERT_EQ(inner.passes[2]->kind, Prismal::kParserGrabPass);
    const auto& grab = static_cast<const Prismal::ParserGrabPass&>(*inner.passes[2]);
    EXPECT_EQ(grab.name, "GRAB");
    EXPECT_EQ(grab.textureName, "_Behind");
    // The second Tags block says "A" = "2", but the first block's value stays and the later block
    // contributes just "B".
    EXPECT_EQ(TagValue(grab.tags, "A"), Tag("1"));
    EXPECT_EQ(TagValue(grab.tags, "B"), Tag("3"));
    ASSERT_EQ(inner.passes[3]->kind, Prismal::kParserUsePass);
    // The reference is kept as one string and not split at the slash.
    EXPECT_EQ(static_cast<const Prismal::ParserUsePass&>(*inner.passes[3]).shaderSlashPass, "Other/BASE");

    // Nothing of the Category leaks past its closing brace.
    const Prismal::ParserSubShader& outer = tree->subshaders[1];
    // The second subshader stands outside the Category, so its state must equal the root defaults:
    // culling 2, not the Category's 1, and no tags, name, LOD or fog mode.
    EXPECT_TRUE(outer.tags.empty());
    EXPECT_EQ(outer.lod, 0);
    const ParserState& plain = PassAt(*tree, 1, 0).state;
    EXPECT_EQ(plain.cull, 2);
    EXPECT_EQ(plain.name, "");
    ExpectLiteral(plain.diffuse, 0, 0, 0, 1, "diffuse");
    EXPECT_EQ(plain.fogMode, -1);
}

TEST(Parser, FallbackAndDependencies)
{
    ShaderErrors errors;
    const auto tree =
        Parse("Shader \"T\" { Fallback \"X\", 1 Dependency \"a\" = \"A\" Dependency \"b\" = \"B\" }", errors);
    // A shader with neither properties nor subshaders is still a valid text.
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->fallback, "X");
    EXPECT_FALSE(tree->fallbackOff);
    // Dependencies are pairs in the order of the text, and comparing the whole vector checks that
    // order as well as the count.
    const std::vector<std::pair<std::string, std::string>> dependencies = {{"a", "A"}, {"b", "B"}};
    EXPECT_EQ(tree->dependencies, dependencies);

    const auto off = Parse("Shader \"T\" { SubShader { Pass { } } Fallback Off }", errors);
    ASSERT_NE(off, nullptr);
    // Fallback Off has a flag of its own, because an empty fallback name alone also describes a
    // text that says nothing about a fallback.
    EXPECT_TRUE(off->fallbackOff);
    EXPECT_EQ(off->fallback, "");
}

// Each vertex channel's valid shader inputs: 1 vertex, 2 colour, 3 normal,
// 4..12 texture coordinates, 13..28 generic attributes.
struct ChannelRow
{
    // Rows mix upper and lower case because channel names are matched without regard to it.
    const char* name;
    // The number the parser gives the channel, or -1 for a name it does not know.
    int channel;
    int onlyInput; // the one input below 4 it may feed, or 0
    bool texCoordInputs; // 4..12
};

// The position in the table is the input's number, so 1 is "Vertex", 4 is "TexCoord", 5 is
// "TexCoord0" and 13 is "Attr0". Entry 0 is null and must not be turned into a string; callers
// pass 1 to 28.
const char* InputToken(int input)
{
    static const char* const kNames[] = {
        nullptr,     "Vertex",    "Color",     "Normal",    "TexCoord",  "TexCoord0", "TexCoord1", "TexCoord2",
        "TexCoord3", "TexCoord4", "TexCoord5", "TexCoord6", "TexCoord7", "Attr0",     "Attr1",     "Attr2",
        "Attr3",     "Attr4",     "Attr5",     "Attr6",     "Attr7",     "Attr8",     "Attr9",     "Attr10",
        "Attr11",    "Attr12",    "Attr13",    "Attr14",    "Attr15",
    };
    return kNames[input];
}

// Tries every row against every input, 7 times 28 pairs, with a fresh parse for each. The expected
// outcome is worked out from the row and not listed pair by pair.
TEST(Parser, ChannelBindingsAreCheckedPairByPair)
{
    const ChannelRow rows[] = {
        {"vertex", 0, 1, false},   {"normal", 1, 3, false}, {"COLOR", 2, 2, false},  {"texcoord", 3, 0, true},
        {"texcoord1", 4, 0, true}, {"Tangent", 5, 0, true}, {"bogus", -1, 0, false}, // no channel: nothing is valid
    };
    for (const ChannelRow& row : rows)
    {
        for (int input = 1; input <= 28; ++input)
        {
            const bool generic = input >= 13;
            // A known channel may feed any generic input. Below those it needs its own fixed input
            // or, for texture coordinates, one of 4 to 12. So "normal" to 3 and to 13 are valid,
            // and "normal" to 2 is not. An unknown channel fails even for generic inputs.
            const bool valid = row.channel >= 0 &&
                               (generic || input == row.onlyInput || (row.texCoordInputs && input >= 4 && input <= 12));
            SCOPED_TRACE(std::string(row.name) + " to " + InputToken(input));
            ShaderErrors errors;
            const auto tree = Parse(
                InPass(std::string("BindChannels { Bind \"") + row.name + "\", " + InputToken(input) + " }"), errors);
            // A refused pair still leaves a tree, with the error in the list.
            ASSERT_NE(tree, nullptr);
            const ChannelAssigns& channels = PassAt(*tree, 0, 0).state.channels;
            if (valid)
            {
                EXPECT_TRUE(errors.GetEntries().empty());
                EXPECT_EQ(channels.GetChannel(input), row.channel);
                // The target map has a bit for each shader input and the source map one for each
                // vertex channel. "normal" to "Attr0" sets bit 13 in the first and bit 1 in the
                // second.
                EXPECT_EQ(channels.GetTargetMap(), 1u << input);
                EXPECT_EQ(channels.GetSourceMap(), 1u << row.channel);
            }
            else
            {
                EXPECT_EQ(ParserMessages(errors),
                          std::vector<std::string>{"0: Invalid channel binding (" + std::to_string(row.channel) +
                                                   " to " + std::to_string(input) + ")"});
                EXPECT_EQ(channels.GetTargetMap(), 0u);
                EXPECT_EQ(channels.GetSourceMap(), 0u);
            }
        }
    }
}

// The subshader binds channel 0 to input 1 and channel 2 to input 2, and the pass adds channel 1
// to input 3. Its two other pairs aim at input 2 and are refused, so that input keeps the colour
// channel it inherited.
TEST(Parser, BindChannelsAddsToTheBindingsTheScopeHas)
{
    ShaderErrors errors;
    const auto tree = Parse("Shader \"T\" { SubShader { BindChannels { Bind \"vertex\", vertex Bind \"color\", color } "
                            "Pass { BindChannels { Bind \"normal\", normal Bind \"normal\", color Bind \"tangent\", "
                            "color } } } }",
                            errors);
    ASSERT_NE(tree, nullptr);
    // The list goes on past a refused pair; each is reported once.
    EXPECT_EQ(ParserMessages(errors),
              (std::vector<std::string>{"0: Invalid channel binding (1 to 2)", "0: Invalid channel binding (5 to 2)"}));
    const ChannelAssigns& channels = PassAt(*tree, 0, 0).state.channels;
    EXPECT_EQ(channels.GetChannel(1), 0);
    EXPECT_EQ(channels.GetChannel(2), 2);
    EXPECT_EQ(channels.GetChannel(3), 1);
    // Bits 1, 2 and 3 stand for the three bound inputs; the source map below has bits 0, 1 and 2
    // for the channels that feed them.
    EXPECT_EQ(channels.GetTargetMap(), 0b1110u);
    EXPECT_EQ(channels.GetSourceMap(), 0b111u);
}

// The source texts of a Program's SubPrograms that a renderer kind keeps.
std::vector<std::string> KeptSources(int rendererKind)
{
    // The five SubPrograms differ just in their name: "gles " with a blank, "glesdesktop ",
    // "opengl ", none at all, and "gles" without the blank. The letters returned tell which of
    // them the renderer kind let through, in the order of the text.
    ShaderErrors errors;
    const auto tree =
        Parse(InPass("Program \"vp\" { SubProgram \"gles \" { \"A\" } SubProgram \"glesdesktop \" { "
                     "\"B\" } SubProgram \"opengl \" { \"C\" } SubProgram { \"D\" } SubProgram \"gles\" { "
                     "\"E\" } }"),
              errors, rendererKind);
    // EXPECT and not ASSERT, because the fatal macros can be used just in functions that return
    // void. The explicit checks for null below take over the job of stopping.
    EXPECT_NE(tree, nullptr);
    EXPECT_TRUE(errors.GetEntries().empty());
    std::vector<std::string> sources;
    if (!tree)
        return sources;
    const auto& list = PassAt(*tree, 0, 0).programs[Prismal::kParserProgramVertex];
    EXPECT_NE(list, nullptr);
    if (list)
        for (const Prismal::ParserSubProgram& sub : *list)
            sources.push_back(sub.source);
    return sources;
}

// D has no name and is kept for every kind tried here. The name is matched including its trailing
// blank, which is why E, "gles" without one, is missing for kind 8. Kinds 7, 4 and 42 take all
// five, and kinds 5 and 1 accept none of the named ones.
TEST(Parser, TheRendererKindPicksTheSubPrograms)
{
    typedef std::vector<std::string> Sources;
    // 8 wants "gles " with its blank; "glesdesktop " does not hold it.
    EXPECT_EQ(KeptSources(8), (Sources{"A", "D"}));
    EXPECT_EQ(KeptSources(7), (Sources{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(KeptSources(4), (Sources{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(KeptSources(42), (Sources{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(KeptSources(5), (Sources{"D"}));
    EXPECT_EQ(KeptSources(0), (Sources{"C", "D"}));
    EXPECT_EQ(KeptSources(10), (Sources{"B", "D"}));
    EXPECT_EQ(KeptSources(1), (Sources{"D"}));
}

// Goes through the items a SubProgram may contain and checks what is left of them: one source
// string and one set of keywords. The Program in front of the first pass parses without an error
// but belongs to no pass.
TEST(Parser, SubProgramItemsAndProgramSlots)
{
    ShaderErrors errors;
    const auto tree = Parse(R"(Shader "T" { SubShader {
        Program "vp" { SubProgram { "dropped at the pass's start" } }
        Pass {
            Program "fp" {
                SubProgram "gles " {
                    Keywords { "SPOT" } "first" Keywords { "LIGHTMAP_ON" "POINT" "CUSTOM_KEYWORD" } "second"
                    Bind "vertex" Vertex Float 0 [_A] Vector 1 [_B] Matrix 2 [_C] Matrix 3 [_D] 4
                    ConstBuffer "cb" 16 BindCB "cb" 0
                    SetTexture 0 [_E] 2D SetTexture [_F] Cube
                }
                SubProgram "glesdesktop " { Keywords { "SKIPPED_KEYWORD" } "skipped" Float 0 [_G] SetTexture [_H] 2D }
            }
        }
        Pass { }
    } })",
                            errors);
    ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
    EXPECT_TRUE(errors.GetEntries().empty());
    const ParserPass& pass = PassAt(*tree, 0, 0);
    EXPECT_EQ(pass.programs[0], nullptr);
    // The vertex program was written before the pass began, and the slots are emptied at a pass's
    // start, so it must not turn up here.
    EXPECT_EQ(pass.programs[Prismal::kParserProgramVertex], nullptr);
    ASSERT_NE(pass.programs[Prismal::kParserProgramFragment], nullptr);
    const Prismal::ParserSubProgramList& list = *pass.programs[Prismal::kParserProgramFragment];
    // The default renderer kind drops the "glesdesktop " SubProgram, leaving one entry.
    ASSERT_EQ(list.size(), 1u);
    // A later string and a later Keywords block replace the earlier ones.
    EXPECT_EQ(list[0].source, "second");
    const uint32_t expected = GetShaderKeywordBit(GetShaderKeywordIndex("LIGHTMAP_ON")) |
                              GetShaderKeywordBit(GetShaderKeywordIndex("POINT")) |
                              GetShaderKeywordBit(GetShaderKeywordIndex("CUSTOM_KEYWORD"));
    // The word holds one bit for each keyword. SPOT was in the first block, which the second
    // replaced, so comparing the whole word also shows that its bit is gone.
    EXPECT_EQ(list[0].keywords, expected);
    // The expected word was computed through the keyword table itself and would follow a
    // renumbering. These two checks pin bits 13 and 3 to fixed positions.
    EXPECT_EQ(list[0].keywords & (1u << 13), 1u << 13);
    EXPECT_EQ(list[0].keywords & (1u << 3), 1u << 3);
    // A skipped SubProgram's keywords are not interned.
    const int count = GetShaderKeywordCount();
    // The lookup itself interns an unknown name and gives it the next free index, which equals the
    // count taken just before. Had the parser interned it already, the answer would be smaller.
    EXPECT_EQ(GetShaderKeywordIndex("SKIPPED_KEYWORD"), count);

    // The slots are emptied at the end of every pass.
    for (const auto& programs : PassAt(*tree, 0, 1).programs)
        EXPECT_EQ(programs, nullptr);
}

// Both mistakes are reported in the list without the text being refused, so a caller has to look
// at the errors even when it gets a tree.
TEST(Parser, ProgramTypesAreCheckedAndALaterProgramReplaces)
{
    ShaderErrors errors;
    auto tree = Parse("Shader \"T\" {\nSubShader { Pass {\nProgram \"gp\" { SubProgram { \"g\" } }\n} } }", errors);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ParserMessages(errors), std::vector<std::string>{"3: Shader program had errors"});
    for (const auto& programs : PassAt(*tree, 0, 0).programs)
        EXPECT_EQ(programs, nullptr);

    // Without this the entry from the first text could still be in the list when the second text's
    // messages are compared.
    errors.Clear();
    tree = Parse("Shader \"T\" { SubShader { Pass { Program \"vp\" { SubProgram { \"one\" } } Program \"vp\" { "
                 "SubProgram { \"two\" } SubProgram { \"three\" } } } } }",
                 errors);
    ASSERT_NE(tree, nullptr);
    // The second "vp" is reported and still takes the slot. The list then holds its two
    // SubPrograms and nothing of the first, so the two are not merged.
    EXPECT_EQ(ParserMessages(errors), std::vector<std::string>{"1: Shader program of type 'vp' already exists"});
    const auto& list = PassAt(*tree, 0, 0).programs[Prismal::kParserProgramVertex];
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].source, "two");
    EXPECT_EQ((*list)[1].source, "three");
}

// The name is global state that outlives the parse and its tree. It is emptied when a parse starts
// and set as soon as the name has been read, so it is available for texts that fail later on.
TEST(Parser, TheCurrentShaderNameFollowsTheLastShaderStatement)
{
    ShaderErrors errors;
    ASSERT_NE(Parse("Shader \"First\" { }", errors), nullptr);
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "First");
    // A text failing before its name leaves no name, not the previous one.
    EXPECT_EQ(Parse("Shader { }", errors), nullptr);
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "");
    // A text failing after its name keeps it.
    EXPECT_EQ(Parse("Shader \"Later\" { SubShader { Pass { ZTest Sometimes } } }", errors), nullptr);
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "Later");
    // The input ends straight after the name, the earliest point at which it must already be
    // recorded.
    EXPECT_EQ(Parse("Shader \"Cut\"", errors), nullptr);
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "Cut");
}

TEST(Parser, TheTagTableInternsWithoutCaseUntilCleanup)
{
    // The program's highest library: the clean-up is the shaders library's.
    InitializeEngineClassesForTests(&RegisterShaderClasses);
    // Empties the table first, so the numbers below start at 0 whatever earlier tests interned.
    Prismal::CleanupGlobalProperties();
    EXPECT_EQ(Prismal::GetShaderTagID("Queue"), 0);
    EXPECT_EQ(Prismal::GetShaderTagID("Geometry"), 1);
    // A different case finds the existing entry, and the table keeps the spelling it saw first:
    // tag 0 still reads "Queue" afterwards.
    EXPECT_EQ(Prismal::GetShaderTagID("QUEUE"), 0);
    EXPECT_EQ(Prismal::GetShaderTagName(0), "Queue");
    EXPECT_EQ(Prismal::GetShaderTagName(1), "Geometry");
    // Asking for a name by number adds nothing, so both the first free number and a negative one
    // give the placeholder.
    EXPECT_EQ(Prismal::GetShaderTagName(2), "<unknown tag>");
    EXPECT_EQ(Prismal::GetShaderTagName(-1), "<unknown tag>");

    // Parsing interns names and values in the order it reads them.
    ShaderErrors errors;
    // "LightMode" is new and gets 2, while "geometry" matches the entry that already has 1. That
    // is why 3 is still free afterwards.
    ASSERT_NE(Parse("Shader \"T\" { SubShader { Tags { \"LightMode\" = \"geometry\" } Pass { } } }", errors), nullptr);
    EXPECT_EQ(Prismal::GetShaderTagName(2), "LightMode");
    EXPECT_EQ(Prismal::GetShaderTagName(3), "<unknown tag>");

    // Emptied with or without the global property state.
    Prismal::CleanupGlobalProperties();
    EXPECT_EQ(Prismal::GetShaderTagName(0), "<unknown tag>");
    // Numbering starts over after the clean-up: "Geometry" was 1 and is now 0, so a number kept
    // from before means nothing any more. This lookup also puts an entry back for the second
    // clean-up to remove.
    EXPECT_EQ(Prismal::GetShaderTagID("Geometry"), 0);
    // The second round has the global property state set up, which the clean-up then has to
    // release along with the tags.
    Prismal::InitializeGlobalProperties();
    Prismal::CleanupGlobalProperties();
    EXPECT_EQ(Prismal::GetShaderTagName(0), "<unknown tag>");
    EXPECT_EQ(Prismal::GetShaderTagID("LightMode"), 0);
}

// Opens and closes the same number of Category blocks around one minimal subshader, so the text is
// valid at every depth and a refusal can come from the nesting alone.
std::string NestedCategories(int depth)
{
    std::string text = "Shader \"Deep\" { ";
    for (int i = 0; i < depth; ++i)
        text += "Category { ";
    text += "SubShader { Pass { } } ";
    for (int i = 0; i < depth; ++i)
        text += "} ";
    return text + "}";
}

TEST(Parser, TheStacksGrowPastTheirFirstSizeUpToTheirLimit)
{
    ShaderErrors errors;
    // 500 open scopes must survive the stacks being enlarged while the parse is under way.
    const auto tree = Parse(NestedCategories(500), errors);
    ASSERT_NE(tree, nullptr) << testing::PrintToString(ParserMessages(errors));
    EXPECT_TRUE(errors.GetEntries().empty());
    EXPECT_EQ(tree->subshaders.size(), 1u);

    // Every scope still open is released with the tree (the sanitizer tree
    // checks for leaks).
    EXPECT_EQ(Parse(NestedCategories(10000), errors), nullptr);
    // Too deep a text ends as an ordinary parse error in the list and not as a crash. The list can
    // be used again here because the first parse left it empty.
    EXPECT_EQ(ParserMessages(errors), std::vector<std::string>{"1: Parse error: memory exhausted"});
    // The name was read before the nesting began, so it is kept although the text was refused.
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "Deep");
}

} // namespace
