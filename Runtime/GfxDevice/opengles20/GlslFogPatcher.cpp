/*
 * Rewrites a vertex and a fragment text by plain string search, without parsing the GLSL. The
 * declarations go in front of both texts first, so the positions found later already include them.
 * The vertex half is finished before the fragment half is looked at, and a step that finds no
 * place to insert gives up at once. SkipGLSLStatement finds where a statement ends for both
 * halves; FindStatementStart finds where the fragment's output statement begins.
 */
#include "Runtime/GfxDevice/opengles20/GlslFogPatcher.h"

#include "Runtime/Utilities/Word.h"

namespace
{
const char kVertexDeclarations[] = "uniform highp vec4 _velto_FogParams;\nvarying lowp float _velto_FogVar;\n";
const char kFragmentDeclarations[] = "uniform lowp vec4 _velto_FogColor;\nvarying lowp float _velto_FogVar;\n";
const char kFragColorDeclaration[] = "lowp vec4 _patchFragColor;\n";
const char kPatchedOutput[] = "_patchFragColor";

const char* VertexFogCode(int fogMode)
{
    switch (fogMode)
    {
    case 3:
        // The x factor squared is density squared times 1.442695, which is log2(e), so exp2 here
        // equals exp(-(density * z)^2).
        return "  float _patchFog = _velto_FogParams.x * gl_Position.z;\n"
               "  _patchFog = _patchFog * _patchFog;\n"
               "  _velto_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n";
    case 2:
        return "  float _patchFog = _velto_FogParams.y * gl_Position.z;\n"
               "  _velto_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n";
    // Fog from 10 to 50 gives z = -0.025 and w = 1.25, so depth 30 yields -0.75 + 1.25 = 0.5.
    case 1: return "  _velto_FogVar = clamp (_velto_FogParams.z * gl_Position.z + _velto_FogParams.w, 0.0, 1.0);\n";
    default: return "";
    }
}

bool IsGLSLSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first character of the statement holding `position`: just past the
// nearest ';' or '{' at or before it (the text's start when there is none),
// then past white space. Never beyond `position` when that character is not
// white space.
size_t FindStatementStart(const std::string& text, size_t position)
{
    size_t start = 0;
    // Testing i before the decrement lets the unsigned index reach 0 without wrapping; the first
    // character tested is the one at position itself.
    for (size_t i = position + 1; i-- > 0;)
    {
        if (text[i] == ';' || text[i] == '{')
        {
            start = i + 1 < text.size() ? i + 1 : i;
            break;
        }
    }
    while (start < text.size() && IsGLSLSpace(text[start]))
        ++start;
    return start;
}
} // namespace

bool SkipGLSLStatement(const std::string& text, size_t& position)
{
    size_t semicolon = position < text.size() ? text.find(';', position) : std::string::npos;
    if (semicolon == std::string::npos)
    {
        position = text.size();
        return false;
    }
    position = semicolon + 1;
    while (position < text.size() && (text[position] == '\r' || text[position] == '\n'))
        ++position;
    return position < text.size();
}

bool PatchGLSLForFog(std::string& vertexText, std::string& fragmentText, int fogMode)
{
    vertexText.insert(0, kVertexDeclarations);
    fragmentText.insert(0, kFragmentDeclarations);

    size_t vertexEnd = vertexText.find("gl_Position");
    if (vertexEnd == std::string::npos)
        return false;
    // A gl_Position statement with nothing after it fails here, since not even a closing brace
    // would follow the inserted code.
    if (!SkipGLSLStatement(vertexText, vertexEnd))
        return false;
    vertexText.insert(vertexEnd, VertexFogCode(fogMode));

    // gl_FragData[0] is preferred; gl_FragColor is tried only when the text never names the
    // former.
    std::string outputName = "gl_FragData[0]";
    size_t outputPosition = fragmentText.find(outputName);
    if (outputPosition == std::string::npos)
    {
        outputName = "gl_FragColor";
        outputPosition = fragmentText.find(outputName);
        if (outputPosition == std::string::npos)
            return false;
    }
    // Nothing before the first occurrence changes, so its position stays.
    ReplaceAll(fragmentText, outputName, kPatchedOutput);

    size_t statementEnd = outputPosition;
    if (!SkipGLSLStatement(fragmentText, statementEnd))
        return false;
    size_t statementStart = FindStatementStart(fragmentText, outputPosition);
    fragmentText.insert(statementStart, kFragColorDeclaration);
    // The declaration went in before the statement's end, so the end moves by its 27 characters;
    // sizeof also counts the terminating zero, hence the - 1.
    statementEnd += sizeof(kFragColorDeclaration) - 1;

    fragmentText.insert(statementEnd, "  _patchFragColor.rgb = mix (_velto_FogColor.rgb, _patchFragColor.rgb, "
                                      "_velto_FogVar); " +
                                          outputName + " = _patchFragColor;\n");
    return true;
}
