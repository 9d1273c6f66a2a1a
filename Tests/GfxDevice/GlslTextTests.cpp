// Text transformations of GLSL program texts: the fog patch, statement
// skipping and section extraction, on hand-picked cases and on seeded random
// mutations of realistic texts (program texts come from shader assets).
#include "Runtime/GfxDevice/opengles20/GlslFogPatcher.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Shaders/ChannelAssigns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
// The patcher puts these declarations at the very front of each text. The varying must have the
// same type in both, since the vertex text writes it and the fragment text reads it.
const char kVertexDecl[] = "uniform highp vec4 _velto_FogParams;\nvarying lowp float _velto_FogVar;\n";
const char kFragmentDecl[] = "uniform lowp vec4 _velto_FogColor;\nvarying lowp float _velto_FogVar;\n";
// The factor is 1 without fog and 0 in full fog. With z = -0.1 and w = 1, a position z of 5 gives
// 0.5, and anything from 10 on clamps to 0.
const char kLinearFog[] =
    "  _velto_FogVar = clamp (_velto_FogParams.z * gl_Position.z + _velto_FogParams.w, 0.0, 1.0);\n";
// The factor halves for each unit of the product: 1 gives 0.5 and 2 gives 0.25.
const char kExpFog[] = "  float _patchFog = _velto_FogParams.y * gl_Position.z;\n"
                       "  _velto_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n";
// Squaring first makes the fog start slower and then close faster: a product of 0.5 gives about
// 0.84, and 2 gives exp2(-4) = 0.0625.
const char kExp2Fog[] = "  float _patchFog = _velto_FogParams.x * gl_Position.z;\n"
                        "  _patchFog = _patchFog * _patchFog;\n"
                        "  _velto_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n";
// A factor of 1 keeps the fragment's colour and 0 gives the fog colour; alpha is untouched. It
// ends in a space, not a line feed, because the copy back to the real output follows on the same
// line.
const char kFogMix[] = "  _patchFragColor.rgb = mix (_velto_FogColor.rgb, _patchFragColor.rgb, _velto_FogVar); ";

const char kVertex[] = "attribute vec4 _glesVertex;\nvoid main() {\n  gl_Position = _glesVertex;\n}\n";
const char kFragment[] = "void main() {\n  gl_FragColor = vec4(1.0);\n}\n";

// One input pair with the outcome expected of it. When result is false the two patched texts stay
// empty and are not compared.
struct PatchCase
{
    const char* name;
    std::string vertex;
    std::string fragment;
    int fogMode;
    bool result;
    // Expected texts when the patch succeeds.
    std::string patchedVertex;
    std::string patchedFragment;
};

// The declaration is inserted where the writing statement began, after its indentation. That is
// why the two spaces stand before the declaration and the redirected statement starts at column 0.
// The output argument names the variable that is copied back to.
std::string PatchedFragment(const std::string& output)
{
    return std::string(kFragmentDecl) + "void main() {\n  lowp vec4 _patchFragColor;\n_patchFragColor = vec4(1.0);\n" +
           kFogMix + output + " = _patchFragColor;\n}\n";
}

// The fog code lands after the line end of the gl_Position statement, so it can read the finished
// position. An empty string gives the text for a mode that adds only the declarations.
std::string PatchedVertex(const char* fogCode)
{
    return std::string(kVertexDecl) + "attribute vec4 _glesVertex;\nvoid main() {\n  gl_Position = _glesVertex;\n" +
           fogCode + "}\n";
}
} // namespace

TEST(GlslFogPatcher, PatchesBothTextsOrRefusesTextsWithoutTheNeededShape)
{
    // The refused rows lack either an output to patch or any text after the statement that writes
    // it. Trailing line ends do not count as text, so "\r\n\n" after gl_Position is refused just
    // like nothing at all.
    const std::vector<PatchCase> cases = {
        {"linear", kVertex, kFragment, 1, true, PatchedVertex(kLinearFog), PatchedFragment("gl_FragColor")},
        {"exponential", kVertex, kFragment, 2, true, PatchedVertex(kExpFog), PatchedFragment("gl_FragColor")},
        {"exponential squared", kVertex, kFragment, 3, true, PatchedVertex(kExp2Fog), PatchedFragment("gl_FragColor")},
        {"mode 0 adds no vertex code", kVertex, kFragment, 0, true, PatchedVertex(""), PatchedFragment("gl_FragColor")},
        // Every use of the output is redirected, the declaration goes right
        // before the first writing statement, the copy back after it.
        {"every use redirected", kVertex, "void main()\n{\n\tgl_FragColor = vec4(0.5);\n\tgl_FragColor.a = 1.0;\n}\n",
         1, true, PatchedVertex(kLinearFog),
         std::string(kFragmentDecl) + "void main()\n{\n\tlowp vec4 _patchFragColor;\n_patchFragColor = vec4(0.5);\n" +
             kFogMix + "gl_FragColor = _patchFragColor;\n\t_patchFragColor.a = 1.0;\n}\n"},
        // gl_FragData[0] wins over a mention of gl_FragColor, which stays.
        {"FragData wins", kVertex, "void main() {\n  gl_FragData[0] = vec4(1.0);\n  // not gl_FragColor\n}\n", 1, true,
         PatchedVertex(kLinearFog),
         std::string(kFragmentDecl) + "void main() {\n  lowp vec4 _patchFragColor;\n_patchFragColor = vec4(1.0);\n" +
             kFogMix + "gl_FragData[0] = _patchFragColor;\n  // not gl_FragColor\n}\n"},
        {"vertex without gl_Position", "void main() { }\n", kFragment, 1, false, "", ""},
        {"gl_Position statement ends the vertex text", "void main() { gl_Position = vec4(1.0);", kFragment, 1, false,
         "", ""},
        {"only line feeds follow the gl_Position statement", "void main() { gl_Position = vec4(1.0);\r\n\n", kFragment,
         1, false, "", ""},
        {"gl_Position never ends its statement", "void main() { gl_Position = vec4(1.0) }", kFragment, 1, false, "",
         ""},
        {"fragment without a colour output", kVertex, "void main() { discard; }\n", 1, false, "", ""},
        {"output statement ends the fragment text", kVertex, "void main() { gl_FragColor = vec4(1.0);", 1, false, "",
         ""},
        {"empty texts", "", "", 1, false, "", ""},
    };
    for (const PatchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Copies, because the patcher changes both texts in place.
        std::string vertex = c.vertex;
        std::string fragment = c.fragment;
        EXPECT_EQ(PatchGLSLForFog(vertex, fragment, c.fogMode), c.result);
        // After a refusal only the return value is checked; what the texts then hold is left open.
        if (c.result)
        {
            EXPECT_EQ(vertex, c.patchedVertex);
            EXPECT_EQ(fragment, c.patchedFragment);
        }
    }
}

TEST(GlslFogPatcher, SkipsPastTheStatementAndItsLineEnds)
{
    struct SkipCase
    {
        std::string text;
        size_t start;
        bool result;
        size_t position;
    };
    // In "a;\r\n\nb" the semicolon is at 1 and the line ends fill 2 to 4, so the position becomes
    // 5. A space is no line end, so "a; b" stops at 2. The result is false when nothing is left:
    // "a;" ends at 2, text without a semicolon ends at its length, and a start of 100 is pulled
    // back to 3.
    const std::vector<SkipCase> cases = {
        {"a;b", 0, true, 2},     {"a;\r\n\nb", 0, true, 5}, {"a; b", 0, true, 2},  {"a;", 0, false, 2},
        {"a;\r\n", 0, false, 4}, {"abc", 0, false, 3},      {"a;b;c", 2, true, 4}, {"a;b", 2, false, 3},
        {"a;b", 3, false, 3},    {"a;b", 100, false, 3},    {"", 0, false, 0},     {";x", 0, true, 1},
    };
    for (const SkipCase& c : cases)
    {
        size_t position = c.start;
        EXPECT_EQ(SkipGLSLStatement(c.text, position), c.result) << c.text << " from " << c.start;
        EXPECT_EQ(position, c.position) << c.text << " from " << c.start;
    }
}

TEST(GlslSections, SplitsSharedTextFromTheTwoSections)
{
    const std::string text = "uniform vec4 shared;\n#ifdef VERTEX\nV;\n#endif\n#ifdef FRAGMENT\nF;\n#endif\n";
    std::string rest = text;
    // The same string is passed as source and as remainder, so the function must have finished
    // reading the source before it writes the remainder. The body starts right behind the section
    // name and therefore keeps its first line feed, while the line feed after the closing #endif
    // goes away with the section.
    const std::string vertex = ExtractGLSLSection("VERTEX", rest, rest);
    EXPECT_EQ(vertex, "\nV;\n");
    EXPECT_EQ(rest, "uniform vec4 shared;\n#ifdef FRAGMENT\nF;\n#endif\n");
    const std::string fragment = ExtractGLSLSection("FRAGMENT", rest, rest);
    EXPECT_EQ(fragment, "\nF;\n");
    EXPECT_EQ(rest, "uniform vec4 shared;\n");

    struct SectionCase
    {
        const char* name;
        std::string text;
        std::string body;
        std::string rest; // "<untouched>": rest keeps its value
    };
    // Each #if, #ifdef or #ifndef inside the section needs its own #endif before the section can
    // close. The text on both sides is joined without a gap, so "x" and "y" become "xy".
    const std::vector<SectionCase> cases = {
        {"nested #ifdef stays inside", "#ifdef VERTEX\n#ifdef FOO\nA\n#endif\nB\n#endif\nC",
         "\n#ifdef FOO\nA\n#endif\nB\n", "C"},
        {"#ifndef and #if nest too", "x#ifdef VERTEX\n#ifndef A\n#if B\n#endif\n#endif\n#endif\ny",
         "\n#ifndef A\n#if B\n#endif\n#endif\n", "xy"},
        {"closing #endif ends the text", "#ifdef VERTEX\nV\n#endif", "\nV\n", ""},
        {"missing section", "#ifdef FRAGMENT\nF\n#endif\n", "", "<untouched>"},
        {"never closed", "#ifdef VERTEX\nV\n#ifdef X\n#endif\n", "", "<untouched>"},
        {"no #endif at all", "#ifdef VERTEX", "", "<untouched>"},
    };
    for (const SectionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The marker tells a remainder that was set to empty, as when the section is the whole
        // text, from one that was never written.
        std::string out = "<untouched>";
        EXPECT_EQ(ExtractGLSLSection("VERTEX", c.text, out), c.body);
        EXPECT_EQ(out, c.rest);
    }
}

TEST(GlslBuiltinUniforms, TranslateEitherNameToTheEngineName)
{
    // Asserted because the next line reads through the result.
    ASSERT_NE(FindBuiltinGLSLUniform("gl_ModelViewProjectionMatrix"), nullptr);
    EXPECT_STREQ(FindBuiltinGLSLUniform("gl_ModelViewProjectionMatrix")->engineName, "glstate_matrix_mvp");
    EXPECT_STREQ(FindBuiltinGLSLUniform("glstate_matrix_mvp")->engineName, "glstate_matrix_mvp");
    // The array index moves into the engine name: light source 2 becomes "light2".
    EXPECT_STREQ(FindBuiltinGLSLUniform("_glesLightSource[2].spotDirection")->engineName,
                 "glstate_light2_spotDirection");
    EXPECT_STREQ(FindBuiltinGLSLUniform("gl_TextureMatrix7")->engineName, "glstate_matrix_texture7");
    EXPECT_EQ(FindBuiltinGLSLUniform("_glesTextureEnvColor7")->index, 47);
    EXPECT_EQ(FindBuiltinGLSLUniform("_glesNormalMatrix")->kind, kBuiltinGLSLMatrix3);
    EXPECT_EQ(FindBuiltinGLSLUniform("_Color"), nullptr);
    EXPECT_EQ(FindBuiltinGLSLUniform(nullptr), nullptr);
    // An entry's index equals its place in the table, so index and lookup can be used
    // interchangeably. One past the end answers null.
    for (int i = 0; i < kBuiltinGLSLUniformCount; ++i)
        EXPECT_EQ(GetBuiltinGLSLUniform(i)->index, i);
    EXPECT_EQ(GetBuiltinGLSLUniform(kBuiltinGLSLUniformCount), nullptr);
}

TEST(ChannelAssigns, TracksMasksAndDirectMapping)
{
    ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kShaderInputVertex);
    channels.Bind(kVertexChannelNormal, kShaderInputNormal);
    EXPECT_TRUE(channels.IsDirectlyWired());
    // Texture coordinate channel 0 goes to the input after its own, which ends the direct mapping.
    // The colour pair bound next is a natural one but does not bring it back.
    channels.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0 + 1);
    EXPECT_FALSE(channels.IsDirectlyWired());
    channels.Bind(kVertexChannelColor, kShaderInputColor);
    EXPECT_FALSE(channels.IsDirectlyWired());
    // The target map has a bit for each bound shader input: 1 vertex, 3 normal, 6 the shifted
    // texture coordinate, 2 colour. The source map has a bit for each channel used, here the
    // lowest four.
    EXPECT_EQ(channels.GetTargetMap(), (1u << 1) | (1u << 3) | (1u << 6) | (1u << 2));
    EXPECT_EQ(channels.GetSourceMap(), 0x0Fu);

    // Removing the one crossed binding leaves only natural pairs, and here the mapping does count
    // as direct again.
    channels.Unbind(kShaderInputTexCoord0 + 1);
    EXPECT_TRUE(channels.IsDirectlyWired());
    EXPECT_EQ(channels.GetChannel(kShaderInputTexCoord0 + 1), -1);
    EXPECT_EQ(channels.GetSourceMap(), 0x0Fu); // the channel's bit stays

    // Bindings out of range are ignored: the vertex input still has the vertex channel afterwards.
    // Asking for input -1 answers -1 just as an unbound input does.
    channels.Bind(kVertexChannelTangent, 40); // no such input
    channels.Bind(7, kShaderInputVertex); // no such channel
    EXPECT_EQ(channels.GetChannel(kShaderInputVertex), kVertexChannelVertex);
    EXPECT_EQ(channels.GetChannel(-1), -1);

    // The first letter may be upper or lower case, but the rest must match exactly, so "Vertex" is
    // found and "TEXCOORD0" is not. Unknown names and null give -1.
    EXPECT_EQ(GetVertexChannelByName("texcoord1"), kVertexChannelTexCoord1);
    EXPECT_EQ(GetVertexChannelByName("Vertex"), kVertexChannelVertex);
    EXPECT_EQ(GetVertexChannelByName("TEXCOORD0"), -1);
    EXPECT_EQ(GetVertexChannelByName("Texcoord2"), -1);
    EXPECT_EQ(GetVertexChannelByName(nullptr), -1);
}

TEST(ChannelAssigns, MergeAddsTheOthersBindingsAndRebindingNeverRestoresDirectMapping)
{
    ChannelAssigns pass;
    pass.Bind(kVertexChannelVertex, kShaderInputVertex);
    pass.Bind(kVertexChannelColor, kShaderInputColor);
    ChannelAssigns program;
    program.Bind(kVertexChannelTangent, kShaderInputAttrib0);
    program.Bind(kVertexChannelNormal, kShaderInputColor); // replaces the pass's colour input
    pass.MergeFrom(program);
    EXPECT_EQ(pass.GetChannel(kShaderInputVertex), kVertexChannelVertex);
    EXPECT_EQ(pass.GetChannel(kShaderInputColor), kVertexChannelNormal);
    EXPECT_EQ(pass.GetChannel(kShaderInputAttrib0), kVertexChannelTangent);
    EXPECT_EQ(pass.GetTargetMap(), (1u << 1) | (1u << 2) | (1u << 13));
    // 0x27 is bits 0, 1, 2 and 5: vertex, colour, normal and tangent. The colour channel's bit is
    // still set although the normal has taken over its input.
    EXPECT_EQ(pass.GetSourceMap(), 0x27u);
    EXPECT_FALSE(pass.IsDirectlyWired());

    // Natural pairs merged into a binding that is not direct leave it so.
    ChannelAssigns natural;
    natural.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0);
    // Crossed on purpose: channel 1 feeds input 0. The merge then replaces that binding with the
    // natural one, so the result looks direct while the flag stays false.
    ChannelAssigns odd;
    odd.Bind(kVertexChannelTexCoord1, kShaderInputTexCoord0);
    odd.MergeFrom(natural);
    EXPECT_EQ(odd.GetChannel(kShaderInputTexCoord0), kVertexChannelTexCoord0);
    EXPECT_FALSE(odd.IsDirectlyWired());
    // Rebinding by hand neither: only a recalculation looks again.
    odd.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0);
    EXPECT_FALSE(odd.IsDirectlyWired());
    odd.RecalculateDirectMapping();
    EXPECT_TRUE(odd.IsDirectlyWired());

    // A fresh object counts as direct, and merging natural pairs into it keeps it so.
    ChannelAssigns direct;
    direct.MergeFrom(natural);
    EXPECT_TRUE(direct.IsDirectlyWired());
}

// Seeded random mutations of realistic texts: the patch and the section split
// must stay inside the text whatever it holds (the sanitizer tree checks
// every access), and what they report must agree with what they produced.
namespace
{
// Makes damaged program texts from whole ones. The standard fixes the output of mt19937 for a
// given seed, and the plain remainder in Next adds nothing that depends on the library, so a
// failing iteration can be repeated.
class TextMutator
{
public:
    explicit TextMutator(uint32_t seed) : m_Random(seed) {}

    std::string Mutate(std::string text)
    {
        // Mostly tokens that the patcher and the section splitter search for, including unfinished
        // ones such as "gl_FragData[", so that mutations hit their edge cases. The last entry is
        // built with a length because a plain literal would lose the zero byte.
        static const std::string kFragments[] = {
            ";",
            "{",
            "}",
            "\n",
            "\r",
            "\r\n",
            " ",
            "\t",
            "gl_Position",
            "gl_FragColor",
            "gl_FragData[0]",
            "gl_FragData[",
            "#ifdef VERTEX\n",
            "#ifdef FRAGMENT\n",
            "#endif",
            "#endif\n",
            "#if",
            "#ifndef X\n",
            "_patchFragColor",
            "TANGENT",
            std::string(1, '\0'),
        };
        // One to six steps, each working on the result of the one before.
        const int steps = 1 + int(Next(6));
        for (int step = 0; step < steps; ++step)
        {
            // The position may equal the size, which lets the insertions append at the end.
            const size_t at = text.empty() ? 0 : Next(uint32_t(text.size() + 1));
            switch (Next(6))
            {
            case 0: // insert a meaningful fragment
                text.insert(at, kFragments[Next(sizeof(kFragments) / sizeof(kFragments[0]))]);
                break;
            case 1: // erase a range
                // Removes 1 to 16 bytes, or fewer where the text ends sooner; at the very end
                // nothing is removed.
                if (!text.empty())
                    text.erase(at, 1 + Next(16));
                break;
            case 2: // truncate
                text.resize(at);
                break;
            case 3: // random bytes
                // The iterator is taken anew for each of the 1 to 4 bytes, since an insertion can
                // move the string's storage.
                for (uint32_t n = 1 + Next(4); n > 0; --n)
                    text.insert(text.begin() + std::ptrdiff_t(at), char(Next(256)));
                break;
            case 4: // duplicate a range
                if (!text.empty())
                {
                    // Unlike the target position, the source lies strictly inside the text, so at
                    // least one byte is copied. The piece is up to 24 bytes long and is cut off at
                    // the end of the text.
                    const size_t from = Next(uint32_t(text.size()));
                    text.insert(at, text.substr(from, 1 + Next(24)));
                }
                break;
            default: // overwrite one byte
                // The position can be one past the last byte, where there is nothing to overwrite.
                if (at < text.size())
                    text[at] = char(Next(256));
                break;
            }
        }
        // A step adds at most 24 bytes, so six add at most 144 and the seed programs stay far
        // below this. The cap matters for longer input.
        if (text.size() > 4096)
            text.resize(4096);
        return text;
    }

    // Gives 0 to bound - 1. A bound of 0 gives 0 without a division and without using up a random
    // number.
    uint32_t Next(uint32_t bound) { return bound ? uint32_t(m_Random() % bound) : 0; }

private:
    std::mt19937 m_Random;
};

// Moves on by one character after each hit, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t CountOf(const std::string& text, const std::string& pattern)
{
    size_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        ++count;
    return count;
}

// Three shapes: a shared declaration in front of both sections, a nested #ifdef with
// gl_FragData[0] written inside an inner block, and carriage returns with an attribute named
// TANGENT and two writes to gl_FragColor.
const char* const kSeedPrograms[] = {
    "uniform lowp vec4 _Color;\n#ifdef VERTEX\nattribute vec4 _glesVertex;\nuniform mat4 glstate_matrix_mvp;\n"
    "void main() {\n  gl_Position = glstate_matrix_mvp * _glesVertex;\n}\n#endif\n#ifdef FRAGMENT\n"
    "void main() {\n  gl_FragColor = _Color;\n}\n#endif\n",
    "#ifdef VERTEX\n#ifdef SHADOWS\nvarying vec4 s;\n#endif\nvoid main(){gl_Position=vec4(0.0);}\n#endif\n"
    "#ifdef FRAGMENT\nvoid main(){ if (true) { gl_FragData[0] = vec4(1.0); } }\n#endif\n",
    "#ifdef VERTEX\r\nattribute vec4 TANGENT;\r\nvoid main()\r\n{\r\n\tgl_Position = TANGENT;\r\n}\r\n#endif\r\n"
    "#ifdef FRAGMENT\r\nvoid main()\r\n{\r\n\tgl_FragColor = vec4(0.0);\r\n\tgl_FragColor.a = 1.0;\r\n}\r\n#endif\r\n",
};
} // namespace

TEST(GlslTextFuzz, PatchAndSectionSplitStayInsideMutatedTexts)
{
    TextMutator mutator(0x5eed2024u);
    // Counted for each text and fog mode, so it can reach 5 * 4000 = 20000, while split grows at
    // most once per iteration.
    int patched = 0;
    int split = 0;
    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        const std::string program =
            mutator.Mutate(kSeedPrograms[mutator.Next(sizeof(kSeedPrograms) / sizeof(kSeedPrograms[0]))]);

        std::string rest = program;
        const std::string vertexBody = ExtractGLSLSection("VERTEX", rest, rest);
        const std::string fragmentBody = ExtractGLSLSection("FRAGMENT", rest, rest);
        // A section that is taken out takes at least its directives with it, so an unchanged size
        // means neither was found.
        if (rest.size() != program.size())
        {
            ++split;
            // Nothing is added: the pieces together are never longer.
            EXPECT_LE(rest.size() + vertexBody.size() + fragmentBody.size(), program.size());
        }
        if (!vertexBody.empty())
        {
            // The body must be one unbroken piece of the program, directly behind its directive.
            // Only the vertex body can be held to this: the fragment body comes from the
            // remainder, where taking out the first section may have joined text that was apart.
            ASSERT_NE(program.find("#ifdef VERTEX" + vertexBody), std::string::npos) << iteration;
        }

        // Each stage gets the shared text first, so that its declarations come before their use.
        const std::string sharedVertex = rest + vertexBody;
        const std::string sharedFragment = rest + fragmentBody;
        // Modes 1 to 3 have fog code. Modes 0 and 4 lie on either side of them and are expected to
        // add the declarations only.
        for (int fogMode = 0; fogMode <= 4; ++fogMode)
        {
            std::string vertex = sharedVertex;
            std::string fragment = sharedFragment;
            // A refusal is a valid outcome for a damaged text; only what a successful patch
            // produced is checked.
            if (!PatchGLSLForFog(vertex, fragment, fogMode))
                continue;
            ++patched;
            // The size less one leaves out the literal's closing zero, so exactly the declaration
            // is compared with the start of the text.
            ASSERT_EQ(vertex.compare(0, sizeof(kVertexDecl) - 1, kVertexDecl), 0) << iteration;
            ASSERT_EQ(fragment.compare(0, sizeof(kFragmentDecl) - 1, kFragmentDecl), 0) << iteration;
            // The vertex text is only added to, never rewritten, so its growth is exactly the
            // declaration plus the code of the mode.
            EXPECT_EQ(vertex.size() - sharedVertex.size(), sizeof(kVertexDecl) - 1 +
                                                               (fogMode == 1   ? sizeof(kLinearFog) - 1
                                                                : fogMode == 2 ? sizeof(kExpFog) - 1
                                                                : fogMode == 3 ? sizeof(kExp2Fog) - 1
                                                                               : 0))
                << iteration;
            // Compared with the count before the patch and not with 1, because a mutation may
            // already have put such text into the input. The fog mix below is counted the same
            // way.
            EXPECT_EQ(CountOf(fragment, "lowp vec4 _patchFragColor;\n"),
                      CountOf(sharedFragment, "lowp vec4 _patchFragColor;\n") + 1)
                << iteration;
            EXPECT_EQ(CountOf(fragment, kFogMix), CountOf(sharedFragment, kFogMix) + 1) << iteration;
            if (sharedFragment.find("gl_FragData[0]") == std::string::npos)
            {
                // Here gl_FragColor is the output, and since all its uses are redirected, only the
                // copy back still names it. With gl_FragData[0] present that one is patched
                // instead, and mentions of gl_FragColor may remain.
                EXPECT_EQ(CountOf(fragment, "gl_FragColor"), 1u) << iteration;
            }
        }
    }
    // The mutations keep enough texts whole to exercise both outcomes.
    EXPECT_GT(patched, 500);
    EXPECT_GT(split, 500);
}
