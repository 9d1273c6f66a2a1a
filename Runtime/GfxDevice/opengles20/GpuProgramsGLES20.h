#pragma once
// GLSL programs of the OpenGL ES 2.0 device: user programs of shader passes
// ("!!GLES" texts) with their fog variants, programs linked from generated
// fixed-function shaders, and the GLSL routines both share (compiling,
// attribute binding, splitting a program text, listing uniforms as engine
// parameters, uploading parameters before a draw).

#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <string>

class GfxDeviceGLES20;

// The attributes programs may use, each at a fixed location and fed from a
// vertex channel into a shader input.
struct GLSLAttributeBinding
{
    const char* name;
    int location; // -1: never available
    const char* channelName; // resolved with GetVertexChannelByName; null: none
    int input; // ShaderInput
};
constexpr int kGLSLAttributeCount = 12;
extern const GLSLAttributeBinding kGLSLAttributes[kGLSLAttributeCount];
// The extra attribute of tangents; it displaces a texture coordinate set.
extern const char kGLSLTangentAttribute[];

// The 48 uniform names with an engine meaning: a uniform named after either
// name of an entry is registered under the engine name.
enum BuiltinGLSLUniformKind : int32_t
{
    kBuiltinGLSLVector = 0,
    kBuiltinGLSLFloat = 1,
    kBuiltinGLSLMatrix4 = 2,
    kBuiltinGLSLMatrix3 = 3
};
struct BuiltinGLSLUniform
{
    int index;
    const char* glslName;
    const char* engineName;
    BuiltinGLSLUniformKind kind;
};
constexpr int kBuiltinGLSLUniformCount = 48;
const BuiltinGLSLUniform* GetBuiltinGLSLUniform(int index);
// Null when the name is neither name of an entry.
const BuiltinGLSLUniform* FindBuiltinGLSLUniform(const char* name);

// Arrays of more elements are cut to this many ("GLSL: array sizes larger
// than 99 not supported").
constexpr int kMaxGLSLUniformArraySize = 99;

// What every text is compiled with in front: the precision macros, and for
// fragment texts a default float precision.
extern const char kGLSLPrecisionPrefix[];
extern const char kGLSLFragmentPrecisionPrefix[];

// Sets the source and compiles; on failure prints the info log.
[[nodiscard]] bool CompileGLSLShader(GlesApi& gl, GLuint shader, const std::string& text);
// kind 0 and 1: a shader's log, 2: a program's; another kind logs
// "Unknown error type" and answers false. A non-empty log is printed.
bool PrintGLSLInfoLog(GlesApi& gl, GLuint object, int kind);
// Creates the vertex shader (its name goes to outShader even on failure),
// binds the attributes the text mentions on `program` and records their
// channels, then compiles the precision prefix plus the text. False when an
// attribute's location is beyond the capability's vertex attributes (logged
// "Shader uses too many vertex attributes for this platform") or the text
// does not compile (printed with the whole source).
[[nodiscard]] bool CompileGLSLVertexShader(GlesApi& gl, const std::string& text, ChannelAssigns& channels,
                                           GLuint program, GLuint& outShader);
[[nodiscard]] bool CompileGLSLFragmentShader(GlesApi& gl, const std::string& text, GLuint& outShader);

// The body of the "#ifdef <name>" section up to its matching "#endif" (nested
// #if/#ifdef/#ifndef ... #endif pairs stay inside). `rest` becomes the text
// without the section (marker, body, "#endif" and the one character after
// it). Empty, with `rest` untouched, when the marker is missing or the
// section is never closed. `rest` may be the same string as `text`.
std::string ExtractGLSLSection(const char* name, const std::string& text, std::string& rest);

// Lists the active uniforms of a linked program as parameters (built-in
// names translated, arrays element by element, samplers on units 0, 1, ... in
// the order the API lists them). Makes the program current.
void EnumerateGLSLUniforms(GfxDeviceGLES20& device, GLuint program, GpuProgramParameters& params);
// Uploads the vector and matrix parameters of the current program: built-in
// names from the device's values, others through the shader library.
void UploadGLSLParameters(GfxDeviceGLES20& device, const GpuProgramParameters& params,
                          const Prismal::PropertySheet* properties);

// A shader pass's own program. Variant 0 draws without fog; variants 1..3 are
// made from the fog-patched texts when the device first draws the program
// with that fog mode, and a variant that cannot be made is never tried again
// (the program then draws unfogged in that mode).
class GlslGpuProgramGLES20 final : public GpuProgramGL
{
public:
    static constexpr int kVariantCount = 4;

    // `text` follows the "!!GLES" marker: a VERTEX and a FRAGMENT section,
    // each opened by "#ifdef" and the name and closed by "#endif"; what lies
    // outside both is shared by both shaders. A program that does not build is
    // marked not supported.
    GlslGpuProgramGLES20(const std::string& text, GfxDeviceGLES20& device);
    ~GlslGpuProgramGLES20() override;

    // The device makes the program current per draw (SelectFogVariant).
    void Apply(const Prismal::PropertySheet*) override {}
    const ChannelAssigns* GetChannels() const override { return &m_Channels; }
    // The four variants' lists, variant 0 first.
    const GpuProgramParameters* GetParams() const override { return m_Params; }

    // Picks the variant for the device's fog mode (making it when needed),
    // makes it current, uploads its parameters, binds its textures and, for a
    // fog variant, the fog uniforms. Returns the variant's index.
    int SelectFogVariant(const Prismal::PropertySheet* properties);

    GLuint GetProgram(int variant) const { return IsVariant(variant) ? m_Programs[variant] : 0; }
    const GpuProgramParameters& GetVariantParams(int variant) const
    {
        return m_Params[IsVariant(variant) ? variant : 0];
    }
    bool IsFogVariantFailed(int variant) const { return IsVariant(variant) && m_FogFailed[variant]; }
    // The texts of variant 0 (empty unless the program built).
    const std::string& GetVertexText() const { return m_VertexText; }
    const std::string& GetFragmentText() const { return m_Source; }

private:
    static bool IsVariant(int variant) { return variant >= 0 && variant < kVariantCount; }
    [[nodiscard]] bool Build(const std::string& text);
    bool MakeFogVariant(int fogMode);
    void DeleteVariant(int variant);

    GfxDeviceGLES20& m_Device;
    GLuint m_VertexShader[kVariantCount] = {0, 0, 0, 0};
    GLuint m_FragmentShader[kVariantCount] = {0, 0, 0, 0};
    GpuProgramParameters m_Params[kVariantCount];
    GLint m_FogColorLocation[kVariantCount] = {-1, -1, -1, -1};
    GLint m_FogParamsLocation[kVariantCount] = {-1, -1, -1, -1};
    bool m_FogFailed[kVariantCount] = {false, false, false, false};
    ChannelAssigns m_Channels;
    std::string m_VertexText;
};

// The program linked from a generated vertex and fragment shader; the
// shaders belong to the device's caches. A program that fails to link keeps
// the name 0 (drawing with it draws nothing).
class FixedFunctionProgramGLES20 : private NonCopyable
{
public:
    FixedFunctionProgramGLES20(GfxDeviceGLES20& device, GLuint vertexShader, GLuint fragmentShader);
    ~FixedFunctionProgramGLES20();

    // Makes the program current and uploads its parameters.
    void Apply(const Prismal::PropertySheet* properties);

    GLuint GetProgram() const { return m_Program; }
    GLuint GetVertexShader() const { return m_VertexShader; }
    GLuint GetFragmentShader() const { return m_FragmentShader; }
    const GpuProgramParameters& GetParams() const { return m_Params; }

private:
    GfxDeviceGLES20& m_Device;
    GLuint m_Program = 0;
    GLuint m_VertexShader;
    GLuint m_FragmentShader;
    GpuProgramParameters m_Params;
};

// The "!!GLES" program factory the device installs in the program cache.
GpuProgram* CreateGlslGpuProgramGLES20(const std::string& text, GpuProgramErrorSink& errors);
