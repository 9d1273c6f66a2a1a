// Scanning damaged shader texts: seeded mutations of real shader texts are
// scanned to the end and every string is freed. Nothing may crash, read past
// the text or leak (the sanitizer tree checks), and every token must take at
// least one byte, so a scan ends. A fixed number of iterations, so the run is
// the same every time and short enough for the sanitizer tree.
#include "External/prismal/Library/lexer.h"
#include "External/prismal/Library/shadererrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
const char* const kSeeds[] = {
    "Shader \"Seed/Diffuse\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1,1,1,1)\n"
    "  _Cutoff (\"Cutoff\", Range(0,1)) = 0.5\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" { TexGen CubeNormal }\n"
    "}\n"
    "SubShader { Tags { \"Queue\" = \"Geometry+1\" } LOD 200\n"
    "  Pass { Name \"BASE\" ZTest LEqual ZWrite Off Cull Back ColorMask RGB Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Material { Diffuse [_Color] Ambient (1,1,1,1) } Lighting On SeparateSpecular On\n"
    "    ColorMaterial AmbientAndDiffuse Fog { Mode Exp2 Color (0,0,0,0) Density 0.1 }\n"
    "    AlphaTest Greater [_Cutoff] Offset -1, -1\n"
    "    SetTexture [_MainTex] { constantColor [_Color] combine texture * primary double, texture alpha * constant }\n"
    "  }\n"
    "}\n"
    "Fallback \"VertexLit\", 1\n"
    "}\n",
    "Shader \"Seed/Program\" { SubShader { Pass {\r\n"
    "  BindChannels { Bind \"vertex\", Vertex Bind \"texcoord\", TexCoord0 Bind \"tangent\", Attr15 }\r\n"
    "  /* nested /* comment */ still */ // line comment\r\n"
    "  Program \"vp\" { SubProgram \"gles \" { Keywords { \"A\" } SetTexture [_A] {2D} Float 3 [_B] } }\r\n"
    "#line 40\r\n"
    "#warning check this\r\n"
    "  GrabPass { \"_Grab\" } UsePass \"Other/BASE\" Dependency \"x\" = \"y\"\r\n"
    "} } }\r",
    "Category { Blend One ConstantColor ColorMask A0 Fog { Mode Off }\n\r"
    "SubShader { Pass { ZTest True AlphaTest Off SetTexture [_T] { combine previous alpha + lerp(texture) one - "
    "previous Dot3RGBA } } } }\n#error end -.5 1.2.3 1e5 +1 _Color#2 [ _X ] \"open",
};

std::string Mutate(std::string text, std::mt19937& random)
{
    // Bytes the rules care about, a NUL and high bytes among them.
    const char interesting[] = {'\0', '\r', '\n', '"', '*', '/',  '#',    '[',    ']', '{',
                                '}',  '-',  '.',  '0', ' ', '\t', '\x80', '\xff', 'e'};
    const int edits = 1 + static_cast<int>(random() % 4);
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
            // A stretch of the text again somewhere else: repeats of comments, quotes and directives.
            const size_t from = random() % text.size();
            const std::string stretch = text.substr(from, 1 + random() % 24);
            text.insert(random() % (text.size() + 1), stretch);
            break;
        }
        }
    }
    return text;
}

TEST(LexerFuzz, MutatedTextsScanSafelyToTheEnd)
{
    std::mt19937 random(4107);
    Prismal::ShaderErrors errors;
    Prismal::Lexer lexer(errors);
    size_t tokensSeen = 0;
    for (int iteration = 0; iteration < 20000; ++iteration)
    {
        const std::string text = Mutate(kSeeds[static_cast<size_t>(iteration) % std::size(kSeeds)], random);
        // A copy that fits exactly, so reading past the text is caught.
        std::vector<char> exact(text.begin(), text.end());
        errors.Clear();
        lexer.Begin(exact.data(), exact.size());
        size_t tokens = 0;
        for (;;)
        {
            Prismal::TokenValue value;
            const int kind = lexer.Next(value);
            if (kind == 0)
                break;
            ++tokens;
            ASSERT_LE(tokens, text.size()) << "iteration " << iteration << ": a token took no text";
            const bool named = Prismal::TokenKindName(kind) != nullptr;
            ASSERT_TRUE(named || (kind > 0 && kind < 256)) << "iteration " << iteration << ": kind " << kind;
            if (kind == Prismal::TOK_ID || kind == Prismal::TOK_STRING || kind == Prismal::TOK_BRACKETNAME)
            {
                ASSERT_NE(value.string, nullptr) << "iteration " << iteration;
                std::free(value.string);
            }
            ASSERT_GE(lexer.Line(), 0) << "iteration " << iteration;
        }
        tokensSeen += tokens;
        // Messages carry a line of the text (#line sets it to 0 at least).
        for (const Prismal::ShaderErrors::Entry& entry : errors.GetEntries())
            ASSERT_GE(entry.line, 0) << "iteration " << iteration;
        lexer.End();
    }
    // The mutations must leave most of the texts scannable, or little was tested.
    EXPECT_GT(tokensSeen, 20000u * 20u);
}
} // namespace
