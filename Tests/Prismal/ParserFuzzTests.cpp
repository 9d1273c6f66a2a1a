// Parsing damaged shader texts: seeded mutations of texts that use every part
// of the grammar are parsed for both devices' renderer kinds. Nothing may
// crash, leak (the sanitizer tree checks) or print: the error list is the
// only report, and a refused text always says why there. A fixed number of
// iterations, so the run is the same every time and short enough for the
// sanitizer tree.
#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/shadererrors.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
const char* const kParserFuzzSeeds[] = {
    "Shader \"Default\" {\tSubShader { Tags { \"ForceSupported\" = \"True\" } Pass{ Cull Off SetTexture[_Dummy] { "
    "constantColor (1,0,1,1) combine constant }}}\t \n}",
    "Shader \"Seed/Diffuse\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1,1,1,1)\n"
    "  _Dir (\"Dir\", Float) = (0,1,0)\n"
    "  _Cutoff (\"Cutoff\", Range(0,1)) = 0.5\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" { TexGen CubeNormal Matrix [_Rot] }\n"
    "}\n"
    "Category { Tags { \"Queue\" = \"Transparent\" } Fog { Mode Exp2 Color (0,0,0,0) Density 0.1 Range 1, [_E] }\n"
    "SubShader { Tags { Queue = Geometry } LOD 200 Name \"sub\"\n"
    "  Pass { Name \"BASE\" ZTest LEqual ZWrite Off Cull Back ColorMask RGB Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Material { Diffuse [_Color] Ambient (1,1,1,1) Shininess 0.7 } Lighting On SeparateSpecular On\n"
    "    ColorMaterial AmbientAndDiffuse AlphaTest Greater [_Cutoff] Offset -1, -1 LOD 99999999999\n"
    "    BindChannels { Bind \"vertex\", vertex Bind \"normal\", color Bind \"tangent\", Attr15 }\n"
    "    SetTexture [_MainTex] { constantColor [_Color] combine texture * primary double, texture alpha * constant }\n"
    "    SetTexture [_B] { combine previous lerp (texture) constant Matrix [_M] }\n"
    "    SetTexture [_C] { combine one - previous * texture alpha + - constant quad }\n"
    "  }\n"
    "  ZWrite On\n"
    "  GrabPass { Name \"grab\" Tags { \"A\" = \"B\" } \"_Grab\" }\n"
    "  UsePass \"Other/BASE\"\n"
    "} }\n"
    "Fallback \"VertexLit\", 1\n"
    "Dependency \"x\" = \"y\"\n"
    "}\n",
    "Shader \"Seed/Program\" { SubShader { Pass {\r\n"
    "  /* nested /* comment */ still */ // line comment\r\n"
    "  Program \"vp\" { SubProgram \"gles \" { Keywords { \"A\" \"LIGHTMAP_ON\" } \"src\" Bind \"x\" Vertex\r\n"
    "    Float 3 [_B] Vector 1 [_V] Matrix 0 [_M] 4 ConstBuffer \"cb\" 4 BindCB \"cb\" 0 SetTexture 0 [_A] 2D }\r\n"
    "    SubProgram \"glesdesktop \" { \"skipped\" Keywords { \"B\" } SetTexture [_T] Cube } SubProgram { \"any\" } "
    "}\r\n"
    "  Program \"fp\" { SubProgram \"gles \" { \"frag\" } } Program \"vp\" { } Program \"gp\" { }\r\n"
    "#line 40\r\n"
    "#warning check this\r\n"
    "} } Fallback Off }\r",
};

std::string ParserFuzzMutate(std::string text, std::mt19937& random)
{
    // Bytes the grammar and the scanner care about, a NUL and high bytes among them.
    const char interesting[] = {'\0', '\r', '\n', '"', '*', '/', '#', '[', ']',  '{',    '}',   '(',
                                ')',  ',',  '=',  '-', '+', '.', '0', ' ', '\t', '\x80', '\xff'};
    const int edits = random() % 4 == 0 ? 2 : 1;
    for (int e = 0; e < edits && !text.empty(); ++e)
    {
        const size_t at = random() % text.size();
        switch (random() % 6)
        {
        case 0: text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8))); break;
        case 1: text[at] = interesting[random() % sizeof(interesting)]; break;
        case 2: text.insert(at, 1, interesting[random() % sizeof(interesting)]); break;
        case 3: text.erase(at, 1 + random() % 8); break;
        case 4: text.resize(at); break;
        default:
        {
            // A stretch of the text again somewhere else: repeated blocks, braces and settings.
            const size_t from = random() % text.size();
            const std::string stretch = text.substr(from, 1 + random() % 40);
            text.insert(random() % (text.size() + 1), stretch);
            break;
        }
        }
    }
    return text;
}

bool IsParseError(const std::string& message)
{
    return message.rfind("Parse error: ", 0) == 0;
}

TEST(ParserFuzz, MutatedTextsParseSafelyAndReportOnlyThroughTheList)
{
    std::mt19937 random(5108);
    int trees = 0;
    int refused = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int iteration = 0; iteration < 20000; ++iteration)
    {
        const std::string text =
            ParserFuzzMutate(kParserFuzzSeeds[static_cast<size_t>(iteration) % std::size(kParserFuzzSeeds)], random);
        // A copy that fits exactly, so reading past the text is caught.
        const std::vector<char> exact(text.begin(), text.end());
        const int rendererKind = iteration % 2 == 0 ? 8 : 7;
        Prismal::ShaderErrors errors;
        const std::unique_ptr<Prismal::ParserShader> tree =
            Prismal::ParseShaderText(exact.data(), exact.size(), rendererKind, errors);
        bool parseError = false;
        for (const Prismal::ShaderErrors::Entry& entry : errors.GetEntries())
            parseError = parseError || IsParseError(entry.message);
        // A text is refused exactly when the list says it did not parse.
        ASSERT_EQ(tree == nullptr, parseError) << "iteration " << iteration << ": " << text;
        if (tree)
        {
            ++trees;
            for (const Prismal::ParserSubShader& subshader : tree->subshaders)
                ASSERT_FALSE(subshader.passes.empty()) << "iteration " << iteration;
        }
        else
        {
            ++refused;
        }
    }
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    // The mutations must leave both outcomes common, or little was tested.
    EXPECT_GT(trees, 2000);
    EXPECT_GT(refused, 1000);
}
} // namespace
