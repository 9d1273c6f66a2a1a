/*
 * Compiles GLSL texts, links them into programs and feeds those programs their uniforms. A
 * combined text is split into its vertex and fragment sections, compiled and linked, and its
 * active uniforms are then listed once as parameters. Before a draw, SelectFogVariant or Apply
 * makes a program current and uploads each listed parameter, taking the value from the device's
 * built-in values or else from the property sheet. Fog variants are built from the kept texts when
 * a fog mode first needs them. Uniform writes go to the current program, so UseGLProgram has to
 * come before enumeration and upload.
 */
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"

#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GlslFogPatcher.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <cstring>
#include <string>

// Each row gives the GLSL name, the attribute location, the vertex channel and the shader input.
// The row with location -1 cannot be bound: the vertex compile rejects a text that contains its
// name before the null channel name is used, and the fixed-function link skips it.
const GLSLAttributeBinding kGLSLAttributes[kGLSLAttributeCount] = {
    {"_glesVertex", 0, "Vertex", kShaderInputVertex},
    {"_glesColor", 1, "Color", kShaderInputColor},
    {"_glesNormal", 2, "Normal", kShaderInputNormal},
    {"_gles_unused__", -1, nullptr, kShaderInputTexCoordAll},
    {"_glesMultiTexCoord0", 3, "TexCoord", kShaderInputTexCoord0},
    {"_glesMultiTexCoord1", 4, "TexCoord1", kShaderInputTexCoord0 + 1},
    {"_glesMultiTexCoord2", 5, "TexCoord2", kShaderInputTexCoord0 + 2},
    {"_glesMultiTexCoord3", 6, "TexCoord3", kShaderInputTexCoord0 + 3},
    {"_glesMultiTexCoord4", 7, "TexCoord4", kShaderInputTexCoord0 + 4},
    {"_glesMultiTexCoord5", 8, "TexCoord5", kShaderInputTexCoord0 + 5},
    {"_glesMultiTexCoord6", 9, "TexCoord6", kShaderInputTexCoord0 + 6},
    {"_glesMultiTexCoord7", 10, "TexCoord7", kShaderInputTexCoord0 + 7},
};
const char kGLSLTangentAttribute[] = "_glesTANGENT";

const char kGLSLPrecisionPrefix[] = "#define IN_HIGHP highp\n#define IN_MEDIUMP mediump\n#define IN_LOWP lowp\n";
const char kGLSLFragmentPrecisionPrefix[] = "precision mediump float;\n";

namespace
{
// Both names must match the declarations PatchGLSLForFog inserts, or the fog variants would find
// no locations for them.
const char kUniformFogParams[] = "_velto_FogParams";
const char kUniformFogColor[] = "_velto_FogColor";
constexpr GLsizei kInfoLogSize = 4096;
constexpr GLsizei kUniformNameSize = 1024;
constexpr GLsizei kAttributeNameSize = 256;

// The entries hold raw pointers into the strings of the same object, so a table must not be copied
// or moved, nor a name changed after Set has stored its pointer.
struct BuiltinGLSLUniformTable
{
    BuiltinGLSLUniform entries[kBuiltinGLSLUniformCount];
    // The names the table points at; built once and never freed.
    std::string names[kBuiltinGLSLUniformCount][2];

    void Set(int index, std::string glslName, std::string engineName, BuiltinGLSLUniformKind kind)
    {
        names[index][0] = std::move(glslName);
        names[index][1] = std::move(engineName);
        entries[index] = {index, names[index][0].c_str(), names[index][1].c_str(), kind};
    }

    // The indices run from 0 to 47 without a gap, and repeated items take consecutive ones:
    // texture matrices start at 6, light fields at 15, 19, 23 and 27, and combiner colours at 40.
    // The position of light 2 is therefore entry 19 + 2 = 21.
    BuiltinGLSLUniformTable()
    {
        Set(0, "gl_ProjectionMatrix", "glstate_matrix_projection", kBuiltinGLSLMatrix4);
        Set(1, "_glesNormalMatrix", "_glesNormalMatrix", kBuiltinGLSLMatrix3);
        Set(2, "gl_ModelViewProjectionMatrix", "glstate_matrix_mvp", kBuiltinGLSLMatrix4);
        Set(3, "gl_ModelViewMatrixTranspose", "glstate_matrix_transpose_modelview0", kBuiltinGLSLMatrix4);
        Set(4, "gl_ModelViewMatrixInverseTranspose", "glstate_matrix_invtrans_modelview0", kBuiltinGLSLMatrix4);
        Set(5, "gl_ModelViewMatrix", "glstate_matrix_modelview0", kBuiltinGLSLMatrix4);
        for (int i = 0; i < 8; ++i)
            Set(6 + i, "gl_TextureMatrix" + std::to_string(i), "glstate_matrix_texture" + std::to_string(i),
                kBuiltinGLSLMatrix4);
        Set(14, "_glesAlphaTestReference", "_glesAlphaTestReference", kBuiltinGLSLFloat);
        for (int i = 0; i < 4; ++i)
        {
            const std::string light = "_glesLightSource[" + std::to_string(i) + "].";
            Set(15 + i, light + "diffuse", "velto_LightColor" + std::to_string(i), kBuiltinGLSLVector);
            Set(19 + i, light + "position", "velto_LightPosition" + std::to_string(i), kBuiltinGLSLVector);
            Set(23 + i, light + "spotDirection", "glstate_light" + std::to_string(i) + "_spotDirection",
                kBuiltinGLSLVector);
            Set(27 + i, light + "atten", "velto_LightAtten" + std::to_string(i), kBuiltinGLSLVector);
        }
        Set(31, "_glesLightModel.ambient", "glstate_lightmodel_ambient", kBuiltinGLSLVector);
        Set(32, "_glesFrontMaterial.emission", "_glesFrontMaterial.emission", kBuiltinGLSLVector);
        Set(33, "_glesFrontMaterial.ambient", "_glesFrontMaterial.ambient", kBuiltinGLSLVector);
        Set(34, "_glesFrontMaterial.diffuse", "_glesFrontMaterial.diffuse", kBuiltinGLSLVector);
        Set(35, "_glesFrontMaterial.specular", "_glesFrontMaterial.specular", kBuiltinGLSLVector);
        Set(36, "_glesFrontMaterial.shininess", "_glesFrontMaterial.shininess", kBuiltinGLSLFloat);
        Set(37, "_glesFogColor", "_glesFogColor", kBuiltinGLSLVector);
        Set(38, "_glesFogParams", "_glesFogParams", kBuiltinGLSLVector);
        Set(39, "_glesFFColor", "_glesFFColor", kBuiltinGLSLVector);
        for (int i = 0; i < 8; ++i)
            Set(40 + i, "_glesTextureEnvColor" + std::to_string(i), "_glesTextureEnvColor" + std::to_string(i),
                kBuiltinGLSLVector);
    }
};

const BuiltinGLSLUniformTable& BuiltinUniforms()
{
    // Left alive through exit: programs may be torn down by other static
    // destructors.
    static const BuiltinGLSLUniformTable* table = new BuiltinGLSLUniformTable();
    return *table;
}

// The uniform's name as the API reports it (never longer than the buffer).
std::string ActiveUniformName(const char* buffer, GLsizei length, GLsizei bufferSize)
{
    // Without a reported length the name is measured in the buffer, bounded by its size in case no
    // terminator is there.
    if (length <= 0)
        return std::string(buffer, strnlen(buffer, size_t(bufferSize)));
    if (length >= bufferSize)
        length = bufferSize - 1;
    return std::string(buffer, size_t(length));
}

// Calls visit(name, array size, type) for each active uniform of the program.
template <class Visit>
void ForEachActiveUniform(GlesApi& gl, GLuint program, Visit&& visit)
{
    GLint count = 0;
    gl.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        char buffer[kUniformNameSize] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniform(program, GLuint(i), kUniformNameSize, &length, &size, &type, buffer);
        visit(ActiveUniformName(buffer, length, kUniformNameSize), size, type);
    }
}

// Zero means the type is not a float scalar or vector, which lets callers use the result directly
// as a condition. Integer and boolean uniforms therefore never become vector parameters.
int VectorDimension(GLenum type)
{
    switch (type)
    {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    default: return 0;
    }
}

int MatrixDimension(GLenum type)
{
    return type == GL_FLOAT_MAT3 ? 3 : (type == GL_FLOAT_MAT4 ? 4 : 0);
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

int CountOccurrences(const std::string& text, const char* pattern, int stopAt)
{
    int count = 0;
    // The search resumes one character further on, so overlapping matches would count too. It ends
    // once stopAt is reached, as callers need only know whether there are that many.
    for (size_t at = text.find(pattern); at != std::string::npos && count < stopAt; at = text.find(pattern, at + 1))
        ++count;
    return count;
}

// Built-in names answer from the device, the others through the shader library.
Vector4f ResolveVector(GfxDeviceGLES20& device, const Prismal::PropertySheet* properties, FastPropertyName name,
                       int dimension)
{
    if (const Vector4f* builtin = device.GetBuiltinParamValues().FindVectorParam(name.index))
        return *builtin;
    const ShaderLibraryBridge& bridge = GetShaderLibraryBridge();
    // A scalar is stored in the property sheet as a float, not a vector, so it is fetched
    // separately and padded with zeros. For two or three components the whole vector is fetched
    // and the upload reads only the leading ones.
    if (dimension == 1)
        return Vector4f(bridge.GetFloat(properties, name), 0, 0, 0);
    return bridge.GetVector(properties, name);
}

Matrix4x4f ResolveMatrix(GfxDeviceGLES20& device, const Prismal::PropertySheet* properties, FastPropertyName name)
{
    if (const Matrix4x4f* builtin = device.GetBuiltinParamValues().FindMatrixParam(name.index))
        return *builtin;
    return GetShaderLibraryBridge().GetMatrix(properties, name);
}

void UploadMatrix(GlesApi& gl, GLint location, int rows, const Matrix4x4f& matrix)
{
    if (rows == 3)
    {
        // glUniformMatrix3fv reads nine consecutive floats, so the 4x4 storage cannot be passed as
        // it is.
        Matrix3x3f upper(matrix);
        gl.glUniformMatrix3fv(location, 1, GL_FALSE, upper.GetPtr());
    }
    else
    {
        gl.glUniformMatrix4fv(location, 1, GL_FALSE, matrix.GetPtr());
    }
}
} // namespace

const BuiltinGLSLUniform* GetBuiltinGLSLUniform(int index)
{
    if (index < 0 || index >= kBuiltinGLSLUniformCount)
        return nullptr;
    return &BuiltinUniforms().entries[index];
}

const BuiltinGLSLUniform* FindBuiltinGLSLUniform(const char* name)
{
    if (!name)
        return nullptr;
    // Either spelling matches: "gl_ModelViewMatrix" and "glstate_matrix_modelview0" both lead to
    // entry 5.
    for (const BuiltinGLSLUniform& entry : BuiltinUniforms().entries)
        if (std::strcmp(name, entry.glslName) == 0 || std::strcmp(name, entry.engineName) == 0)
            return &entry;
    return nullptr;
}

// Kinds 0 and 1 read a shader's log and kind 2 a program's. The result tells only whether the kind
// was known; an empty log prints nothing and still returns true.
bool PrintGLSLInfoLog(GlesApi& gl, GLuint object, int kind)
{
    char log[kInfoLogSize] = {};
    GLsizei length = 0;
    if (kind == 0 || kind == 1)
        gl.glGetShaderInfoLog(object, kInfoLogSize, &length, log);
    else if (kind == 2)
        gl.glGetProgramInfoLog(object, kInfoLogSize, &length, log);
    else
    {
        ErrorString("Unknown error type");
        return false;
    }
    log[kInfoLogSize - 1] = '\0';
    if (log[0] != '\0')
        PrintConsole("-------- GLSL info log: %s\n\n", log);
    return true;
}

bool CompileGLSLShader(GlesApi& gl, GLuint shader, const std::string& text)
{
    const GLchar* source = text.c_str();
    const GLint length = GLint(text.size());
    // The length is passed explicitly, so GL does not look for a terminator. On failure the shader
    // object is kept, and deleting it is up to whoever holds its name.
    gl.glShaderSource(shader, 1, &source, &length);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_FALSE)
    {
        PrintGLSLInfoLog(gl, shader, 0);
        return false;
    }
    return true;
}

// Binds the attribute locations on the program as well as compiling, and must therefore run before
// the program is linked: a binding takes effect only at the next link. The channels record which
// vertex channel feeds which shader input. outShader is set even when the result is false, so the
// caller must still delete it.
bool CompileGLSLVertexShader(GlesApi& gl, const std::string& text, ChannelAssigns& channels, GLuint program,
                             GLuint& outShader)
{
    outShader = gl.glCreateShader(GL_VERTEX_SHADER);

    const unsigned maxAttributes = unsigned(GetGraphicsCaps().gles20.maxVertexAttributes);
    for (const GLSLAttributeBinding& attribute : kGLSLAttributes)
    {
        // This is a text search, so a name that appears only in a comment also claims its location
        // and channel.
        if (text.find(attribute.name) == std::string::npos)
            continue;
        // The cast turns -1 into a huge number, so this one comparison rejects both the unusable
        // row and locations past the limit. With a limit of 8, a text naming _glesMultiTexCoord5
        // (location 8) fails.
        ErrorReturnIf(unsigned(attribute.location) >= maxAttributes,
                      "Shader uses too many vertex attributes for this platform", false);
        gl.glBindAttribLocation(program, GLuint(attribute.location), attribute.name);
        const int channel = GetVertexChannelByName(attribute.channelName);
        if (channel >= 0)
            channels.Bind(channel, attribute.input);
    }

    // Tangents come in through the first texture coordinate set the text
    // leaves unused.
    if (CountOccurrences(text, "TANGENT", 2) >= 2)
    {
        // Sets 0 and 1 are never considered. The attribute loop has already bound the sets the
        // text names, so a negative channel marks a free one. When sets 2 to 6 are all taken, no
        // tangent is bound and compiling goes on.
        for (int input = kShaderInputTexCoord0 + 2; input <= kShaderInputTexCoord0 + 6; ++input)
        {
            if (channels.GetChannel(input) >= 0)
                continue;
            channels.Bind(kVertexChannelTangent, input);
            gl.glBindAttribLocation(program, GLuint(input - 2), kGLSLTangentAttribute);
            break;
        }
    }

    const std::string source = kGLSLPrecisionPrefix + text;
    if (!CompileGLSLShader(gl, outShader, source))
    {
        PrintConsole("GLES20: failed to compile vertex shader:\n%s\n", source.c_str());
        return false;
    }
    return true;
}

bool CompileGLSLFragmentShader(GlesApi& gl, const std::string& text, GLuint& outShader)
{
    outShader = gl.glCreateShader(GL_FRAGMENT_SHADER);
    // GLSL ES gives fragment shaders no default precision for float, so a text with unqualified
    // floats would not compile without the second prefix. Vertex shaders have a default and do not
    // get it.
    const std::string source = std::string(kGLSLPrecisionPrefix) + kGLSLFragmentPrecisionPrefix + text;
    if (!CompileGLSLShader(gl, outShader, source))
    {
        PrintConsole("GLES20: failed to compile fragment shader:\n%s\n", source.c_str());
        return false;
    }
    return true;
}

// Returns what stands between "#ifdef name" and its matching "#endif", and leaves the text without
// that block in rest. When the marker is missing or its block never closes, the result is empty
// and rest is not touched.
std::string ExtractGLSLSection(const char* name, const std::string& text, std::string& rest)
{
    const std::string marker = std::string("#ifdef ") + (name ? name : "");
    const size_t markerStart = text.find(marker);
    if (markerStart == std::string::npos)
        return std::string();
    const size_t bodyStart = markerStart + marker.size();

    int depth = 1;
    size_t scan = bodyStart;
    for (;;)
    {
        const size_t endif = text.find("#endif", scan);
        if (endif == std::string::npos)
            return std::string();
        // "#if" also finds "#ifdef" and "#ifndef", so every kind of nested condition raises the
        // depth. For a body "A #if X B #endif C" the depth goes 1, 2, 1, and the next "#endif"
        // brings it to 0 and ends the section.
        const size_t nestedIf = text.find("#if", scan);
        if (nestedIf == std::string::npos || nestedIf >= endif)
        {
            if (--depth == 0)
            {
                std::string body = text.substr(bodyStart, endif - bodyStart);
                // The "#endif" and the character after it go.
                const size_t after = endif + 7 < text.size() ? endif + 7 : text.size();
                // The caller may pass the same string as text and rest, so body and remainder are
                // both copied out before rest is overwritten.
                std::string remaining = text.substr(0, markerStart) + text.substr(after);
                rest = std::move(remaining);
                return body;
            }
            scan = endif + 1;
        }
        else
        {
            ++depth;
            scan = nestedIf + 1;
        }
    }
}

// Lists the program's active uniforms in params and assigns each sampler its texture unit. It
// leaves the program current, which the sampler writes below rely on.
void EnumerateGLSLUniforms(GfxDeviceGLES20& device, GLuint program, GpuProgramParameters& params)
{
    GlesApi& gl = device.GetGL();
    device.UseGLProgram(program);

    ForEachActiveUniform(gl, program, [&](const std::string& apiName, GLint size, GLenum type) {
        // SelectFogVariant uploads these two itself through stored locations; listed here, they
        // would be looked up as ordinary properties.
        if (apiName == kUniformFogParams || apiName == kUniformFogColor)
            return;

        const BuiltinGLSLUniform* builtin = FindBuiltinGLSLUniform(apiName.c_str());
        // The parameter is recorded under the engine name, because values are looked up by it
        // later, while GL must still be asked for locations under its own name.
        std::string name = builtin ? builtin->engineName : apiName;
        if (BeginsWith(apiName, "gl_"))
            return;

        const GLint location = gl.glGetUniformLocation(program, apiName.c_str());
        std::string elementBase = apiName;
        int elements = 0; // 0: not an array
        // GL reports an array as one uniform, so it is spread over one parameter per element.
        // "_Colors[0]" with size 3 asks for the locations of "_Colors[0]", "_Colors[1]" and
        // "_Colors[2]" and records them as "_Colors0", "_Colors1" and "_Colors2".
        if (size >= 2)
        {
            elements = size;
            if (elements > kMaxGLSLUniformArraySize)
            {
                ErrorString("GLSL: array sizes larger than 99 not supported");
                // Elements past the limit get no parameter and so are never uploaded; the program
                // stays usable.
                elements = kMaxGLSLUniformArraySize;
            }
            if (EndsWith(name, "[0]"))
                name.resize(name.size() - 3);
            if (EndsWith(elementBase, "[0]"))
                elementBase.resize(elementBase.size() - 3);
        }

        if (const int dimension = VectorDimension(type))
        {
            if (elements == 0)
                params.AddVectorParam(location, dimension, name.c_str());
            for (int k = 0; k < elements; ++k)
            {
                const std::string element = elementBase + "[" + std::to_string(k) + "]";
                params.AddVectorParam(gl.glGetUniformLocation(program, element.c_str()), dimension,
                                      (name + std::to_string(k)).c_str());
            }
        }
        else if (const int matrixSize = MatrixDimension(type))
        {
            if (elements == 0)
                params.AddMatrixParam(location, name.c_str(), matrixSize, matrixSize);
            for (int k = 0; k < elements; ++k)
            {
                const std::string element = elementBase + "[" + std::to_string(k) + "]";
                params.AddMatrixParam(gl.glGetUniformLocation(program, element.c_str()),
                                      (name + std::to_string(k)).c_str(), matrixSize, matrixSize);
            }
        }
        else if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE)
        {
            // The unit is the sampler's place in the texture list, read before the sampler is
            // added: the first gets 0, the second 1. SelectFogVariant binds textures by the same
            // index, so the list must keep its order.
            gl.glUniform1i(location, GLint(params.GetTextureParams().size()));
            params.AddTextureParam(location, name.c_str(), type == GL_SAMPLER_CUBE ? kTexDimCUBE : kTexDim2D);
        }
    });
}

// Writes every listed vector and matrix to the program that is current, which must be the one
// params was enumerated from, since locations mean nothing in another program. Textures are not
// handled here.
void UploadGLSLParameters(GfxDeviceGLES20& device, const GpuProgramParameters& params,
                          const Prismal::PropertySheet* properties)
{
    GlesApi& gl = device.GetGL();
    for (const GpuProgramParameters::VectorParameter& param : params.GetVectorParams())
    {
        // A uniform or array element without a location is dropped before its value is looked up.
        if (param.index < 0)
            continue;
        const Vector4f value = ResolveVector(device, properties, param.name, param.dim);
        switch (param.dim)
        {
        case 1: gl.glUniform1fv(param.index, 1, value.GetPtr()); break;
        case 2: gl.glUniform2fv(param.index, 1, value.GetPtr()); break;
        case 3: gl.glUniform3fv(param.index, 1, value.GetPtr()); break;
        default: gl.glUniform4fv(param.index, 1, value.GetPtr()); break;
        }
    }
    for (const GpuProgramParameters::MatrixParameter& param : params.GetMatrixParams())
    {
        if (param.index >= 0)
            UploadMatrix(gl, param.index, param.rows, ResolveMatrix(device, properties, param.name));
    }
}

// --- GlslGpuProgramGLES20 ---

GlslGpuProgramGLES20::GlslGpuProgramGLES20(const std::string& text, GfxDeviceGLES20& device)
    : GpuProgramGL(std::string()), m_Device(device)
{
    m_ImplType = kGpuProgramImplGLSL;
    // An empty text leaves an object without any GL program that is not marked unsupported;
    // SelectFogVariant then returns 0 and does nothing.
    if (text.empty())
        return;
    if (!GetGraphicsCaps().gles20.hasGLSLPrograms || !Build(text))
        m_NotSupported = true;
}

// Creates variant 0, the program without added fog. On failure the objects made so far stay in the
// members, and the destructor deletes them.
bool GlslGpuProgramGLES20::Build(const std::string& text)
{
    GlesApi& gl = m_Device.GetGL();
    m_Programs[0] = gl.glCreateProgram();

    std::string rest = text;
    // The second extraction works on what the first left over. Text outside both sections ends up
    // in front of each body, so shared declarations reach both shaders.
    const std::string vertexBody = ExtractGLSLSection("VERTEX", rest, rest);
    const std::string fragmentBody = ExtractGLSLSection("FRAGMENT", rest, rest);
    const std::string vertexText = rest + vertexBody;
    const std::string fragmentText = rest + fragmentBody;

    // Both halves are compiled before either result is tested, so that errors in both get logged
    // in one run.
    const bool vertexCompiled = CompileGLSLVertexShader(gl, vertexText, m_Channels, m_Programs[0], m_VertexShader[0]);
    const bool fragmentCompiled = CompileGLSLFragmentShader(gl, fragmentText, m_FragmentShader[0]);
    if (!vertexCompiled || !fragmentCompiled)
        return false;

    gl.glAttachShader(m_Programs[0], m_VertexShader[0]);
    gl.glAttachShader(m_Programs[0], m_FragmentShader[0]);
    gl.glLinkProgram(m_Programs[0]);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(m_Programs[0], GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE)
    {
        PrintGLSLInfoLog(gl, m_Programs[0], 2);
        // The sources are read back from GL, so the log shows what was really compiled, precision
        // prefixes included.
        for (GLuint shader : {m_VertexShader[0], m_FragmentShader[0]})
        {
            GLint sourceLength = 0;
            gl.glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &sourceLength);
            std::string source(size_t(sourceLength > 0 ? sourceLength : 1), '\0');
            GLsizei written = 0;
            gl.glGetShaderSource(shader, GLsizei(source.size()), &written, source.data());
            source.resize(written > 0 && size_t(written) < source.size() ? size_t(written) : 0);
            PrintConsole(shader == m_VertexShader[0] ? "Vertex Shader:\n%s\n" : "Fragment Shader:\n%s\n",
                         source.c_str());
        }
        return false;
    }
    // The texts are kept only after a successful link, and an empty m_Source stops fog variants
    // from being tried. They are stored without the precision prefixes, which the compile
    // functions add again for each variant.
    m_VertexText = vertexText;
    m_Source = fragmentText;

    EnumerateGLSLUniforms(m_Device, m_Programs[0], m_Params[0]);
    // Each sampler takes a texture unit of its own, so a program that linked still counts as
    // unsupported when it has more samplers than there are units.
    return int(m_Params[0].GetTextureParams().size()) <= GetGraphicsCaps().maxTextureImageUnits;
}

void GlslGpuProgramGLES20::DeleteVariant(int variant)
{
    GlesApi& gl = m_Device.GetGL();
    if (m_VertexShader[variant])
        gl.glDeleteShader(m_VertexShader[variant]);
    if (m_FragmentShader[variant])
        gl.glDeleteShader(m_FragmentShader[variant]);
    if (m_Programs[variant])
        gl.glDeleteProgram(m_Programs[variant]);
    // A zero program marks the variant as not built, and zeroed names make a second call do
    // nothing.
    m_VertexShader[variant] = m_FragmentShader[variant] = m_Programs[variant] = 0;
}

GlslGpuProgramGLES20::~GlslGpuProgramGLES20()
{
    // Deletion goes through the device's GL table, so the device must still exist when the program
    // is destroyed.
    for (int variant = 0; variant < kVariantCount; ++variant)
        DeleteVariant(variant);
}

// Builds the program for one fog mode from the texts kept by Build. On success the program,
// shaders, parameters and both fog locations are stored under the mode's index; on failure after
// the patch, the GL objects are deleted again.
bool GlslGpuProgramGLES20::MakeFogVariant(int fogMode)
{
    GlesApi& gl = m_Device.GetGL();
    std::string vertexText = m_VertexText;
    std::string fragmentText = m_Source;
    // Only the local copies are changed, so a failed patch leaves the kept texts whole for other
    // modes, and no GL object exists yet.
    if (!PatchGLSLForFog(vertexText, fragmentText, fogMode))
        return false;

    GLuint program = gl.glCreateProgram();
    m_Programs[fogMode] = program;
    // The channels found by Build stay in force for the whole object, so those of the variant are
    // dropped.
    ChannelAssigns unused;
    if (!CompileGLSLVertexShader(gl, vertexText, unused, program, m_VertexShader[fogMode]) ||
        !CompileGLSLFragmentShader(gl, fragmentText, m_FragmentShader[fogMode]))
    {
        DeleteVariant(fogMode);
        return false;
    }

    // The variant reads its attributes where variant 0 does.
    GLint attributeCount = 0;
    gl.glGetProgramiv(m_Programs[0], GL_ACTIVE_ATTRIBUTES, &attributeCount);
    for (GLint i = 0; i < attributeCount; ++i)
    {
        char buffer[kAttributeNameSize] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveAttrib(m_Programs[0], GLuint(i), kAttributeNameSize, &length, &size, &type, buffer);
        const std::string name = ActiveUniformName(buffer, length, kAttributeNameSize);
        const GLint location = gl.glGetAttribLocation(m_Programs[0], name.c_str());
        // Built-in attributes have no location and are skipped. The bindings must all be made
        // before the link below to count.
        if (location >= 0)
            gl.glBindAttribLocation(program, GLuint(location), name.c_str());
    }

    gl.glAttachShader(program, m_VertexShader[fogMode]);
    gl.glAttachShader(program, m_FragmentShader[fogMode]);
    gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE)
    {
        PrintGLSLInfoLog(gl, program, 2);
        DeleteVariant(fogMode);
        return false;
    }
    EnumerateGLSLUniforms(m_Device, program, m_Params[fogMode]);
    // A location is -1 when the linked program does not use the uniform, which is why
    // SelectFogVariant tests both before writing.
    m_FogParamsLocation[fogMode] = gl.glGetUniformLocation(program, kUniformFogParams);
    m_FogColorLocation[fogMode] = gl.glGetUniformLocation(program, kUniformFogColor);
    return true;
}

// Picks the variant for the device's fog mode, makes it current and uploads its parameters,
// textures and fog values. Returns the index of the variant in use, from 0 to kVariantCount - 1.
int GlslGpuProgramGLES20::SelectFogVariant(const Prismal::PropertySheet* properties)
{
    if (m_Programs[0] == 0)
        return 0;

    const GfxFogParams& fog = m_Device.GetFogParams();
    int variant = fog.mode;
    // Mode 0, an unknown mode, a mode that failed before and a program without kept texts all fall
    // back to variant 0, which draws without added fog.
    if (variant < 1 || variant >= kVariantCount || m_FogFailed[variant] || m_Source.empty())
        variant = 0;
    if (variant > 0 && m_Programs[variant] == 0 && !MakeFogVariant(variant))
    {
        // The failure is remembered so that the patch and compile are not repeated for every later
        // draw with this fog mode.
        m_FogFailed[variant] = true;
        variant = 0;
    }

    GlesApi& gl = m_Device.GetGL();
    m_Device.UseGLProgram(m_Programs[variant]);
    const GpuProgramParameters& params = m_Params[variant];
    UploadGLSLParameters(m_Device, params, properties);
    const ShaderLibraryBridge& bridge = GetShaderLibraryBridge();
    const std::vector<GpuProgramParameters::TextureParameter>& textures = params.GetTextureParams();
    // The index serves as the texture unit because enumeration pointed each sampler at its own
    // place in this list.
    for (size_t unit = 0; unit < textures.size(); ++unit)
        bridge.ApplyTextureProperty(m_Device, int(unit), properties, textures[unit].name, textures[unit].dim);

    if (variant > 0)
    {
        if (m_FogColorLocation[variant] >= 0)
            gl.glUniform4fv(m_FogColorLocation[variant], 1, fog.color);
        if (m_FogParamsLocation[variant] >= 0)
        {
            const Vector4f fogParams = GfxDeviceGLES20::ComputeFogParams(fog);
            gl.glUniform4fv(m_FogParamsLocation[variant], 1, fogParams.GetPtr());
        }
    }
    return variant;
}

// --- FixedFunctionProgramGLES20 ---

FixedFunctionProgramGLES20::FixedFunctionProgramGLES20(GfxDeviceGLES20& device, GLuint vertexShader,
                                                       GLuint fragmentShader)
    : m_Device(device), m_VertexShader(vertexShader), m_FragmentShader(fragmentShader)
{
    if (!GetGraphicsCaps().gles20.hasGLSLPrograms)
        return;
    GlesApi& gl = device.GetGL();
    GLuint program = gl.glCreateProgram();
    const int maxAttributes = GetGraphicsCaps().gles20.maxVertexAttributes;
    // Every location below the limit is bound whether or not the shader uses the name, which GL
    // permits. With a limit of 8, locations 0 to 7 are bound and the last three coordinate sets
    // are left out.
    for (const GLSLAttributeBinding& attribute : kGLSLAttributes)
        if (attribute.location >= 0 && attribute.location < maxAttributes)
            gl.glBindAttribLocation(program, GLuint(attribute.location), attribute.name);
    gl.glAttachShader(program, vertexShader);
    gl.glAttachShader(program, fragmentShader);
    gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE)
    {
        PrintGLSLInfoLog(gl, program, 2);
        gl.glDeleteProgram(program);
        return;
    }
    m_Program = program;

    device.UseGLProgram(program);
    for (int unit = 0; unit < kMaxSupportedTextureUnitsGLES; ++unit)
    {
        const std::string sampler = "u_sampler" + std::to_string(unit);
        const GLint location = gl.glGetUniformLocation(program, sampler.c_str());
        // Sampler n reads unit n. Sampler values stay with the program, so setting them once after
        // linking is enough.
        if (location >= 0)
            gl.glUniform1i(location, unit);
    }

    // Simpler than EnumerateGLSLUniforms: arrays are not spread out, and samplers are passed over
    // because they were set above. A name such as "_glesLightSource[0].diffuse" is recorded as
    // "velto_LightColor0", under which its value is found.
    ForEachActiveUniform(gl, program, [&](const std::string& apiName, GLint, GLenum type) {
        const BuiltinGLSLUniform* builtin = FindBuiltinGLSLUniform(apiName.c_str());
        const char* name = builtin ? builtin->engineName : apiName.c_str();
        const GLint location = gl.glGetUniformLocation(program, apiName.c_str());
        if (const int dimension = VectorDimension(type))
            m_Params.AddVectorParam(location, dimension, name);
        else if (const int matrixSize = MatrixDimension(type))
            m_Params.AddMatrixParam(location, name, matrixSize, matrixSize);
    });
}

FixedFunctionProgramGLES20::~FixedFunctionProgramGLES20()
{
    if (m_Program)
        m_Device.GetGL().glDeleteProgram(m_Program);
}

// The program is made current first because the upload writes to the current one. Textures are not
// bound here.
void FixedFunctionProgramGLES20::Apply(const Prismal::PropertySheet* properties)
{
    m_Device.UseGLProgram(m_Program);
    UploadGLSLParameters(m_Device, m_Params, properties);
}

GpuProgram* CreateGlslGpuProgramGLES20(const std::string& text, GpuProgramErrorSink&)
{
    // The device is fetched only once one is known to exist, and the cast yields null for any
    // other kind of device.
    GfxDeviceGLES20* device = IsGfxDevice() ? dynamic_cast<GfxDeviceGLES20*>(&GetGfxDevice()) : nullptr;
    ErrorReturnIf(!device, "GLSL programs need the OpenGL ES 2.0 device", nullptr);
    // The object is returned even when building failed, so callers must check whether it is
    // supported before drawing with it.
    return new GlslGpuProgramGLES20(text, *device);
}
