/*
 * Drives the device with data a test controls and keeps what comes out of it. Test records travel
 * through the engine's opaque record types: they are cast on the way in and cast back inside the
 * library double, so the two casts must stay matched. The library and the generator answer from
 * their own tables and keys and log what they were asked, in mutable vectors because the overrides
 * are const. The table decorator logs each call by name and stores uniform values separately. The
 * bridge scope installs a library and clears it again on destruction.
 */
#pragma once
// Test doubles for the OpenGL ES 2.0 device: a shader library that answers
// properties from a table and binds textures it was told about, a
// fixed-function generator with hand-written texts, and a GL table decorator
// that keeps the values of uniform uploads.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/GfxDevice/opengles20/FixedFunctionStateGLES20.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <map>
#include <string>
#include <vector>

// Stand-ins for the shader library's records; the device sees them only
// through the bridge.
struct TestSubProgram
{
    GpuProgram* program = nullptr;
};
struct TestTextureStage
{
    TextureID texture = 0;
    TextureDimension dimension = kTexDim2D;
    uint32_t colorCombiner = 0;
    uint32_t alphaCombiner = 0;
    Vector4f constantColor = Vector4f(0, 0, 0, 0);
};

// The result is only an address in disguise. It may be handed back to TestShaderLibrary, which
// casts it to TestSubProgram again, but must not be read as a Prismal::SubProgram. The record must
// stay alive as long as the pointer is in use.
inline const Prismal::SubProgram* AsSubProgram(const TestSubProgram& record)
{
    return reinterpret_cast<const Prismal::SubProgram*>(&record);
}
inline const Prismal::TextureStage* AsTextureStages(const TestTextureStage* stages)
{
    return reinterpret_cast<const Prismal::TextureStage*>(stages);
}

// The property sheet arguments are ignored, so a name has one value whatever sheet is passed.
// Unknown names are not errors: they read as zero.
class TestShaderLibrary final : public ShaderLibraryBridge
{
public:
    std::map<std::string, Vector4f> vectors;
    std::map<std::string, TextureID> textures;
    mutable std::vector<std::string> appliedTextures; // "unit:name"

    GpuProgram* GetGpuProgram(const Prismal::SubProgram* record) const override
    {
        return reinterpret_cast<const TestSubProgram*>(record)->program;
    }
    // A float is the x component of the vector stored under the same name, so a test sets 0.5 as
    // Vector4f(0.5f, 0, 0, 0) in vectors.
    float GetFloat(const Prismal::PropertySheet* sheet, FastPropertyName name) const override
    {
        return GetVector(sheet, name).x;
    }
    Vector4f GetVector(const Prismal::PropertySheet*, FastPropertyName name) const override
    {
        auto found = vectors.find(name.GetName());
        return found != vectors.end() ? found->second : Vector4f(0, 0, 0, 0);
    }
    void ApplyTextureProperty(GfxDevice& device, int unit, const Prismal::PropertySheet*, FastPropertyName name,
                              TextureDimension dim) const override
    {
        // Logged before the lookup, so a request for a name without a texture still shows up; unit
        // 1 and "_Foo" give "1:_Foo". Such a request leaves the unit's texture alone.
        appliedTextures.push_back(std::to_string(unit) + ":" + name.GetName());
        auto found = textures.find(name.GetName());
        if (found != textures.end())
            device.SetTexture(unit, found->second, dim);
    }
    bool ApplyTextureStage(GfxDevice& device, const Prismal::TextureStage* stages, int index,
                           const Prismal::PropertySheet*, TextureStageSetup& out) const override
    {
        // The cast has to come before the indexing, because the step between elements is the size
        // of TestTextureStage. The index must lie within the array that was given to
        // AsTextureStages.
        const TestTextureStage& stage = reinterpret_cast<const TestTextureStage*>(stages)[index];
        device.SetTexture(index, stage.texture, stage.dimension);
        out.colorCombiner = stage.colorCombiner;
        out.alphaCombiner = stage.alphaCombiner;
        out.constantColor = stage.constantColor;
        return true;
    }
};

// Hand-written texts standing in for the generated ones: position through the
// MVP matrix, colour from the vertex colour or the constant colour as the key
// says, texture unit 0 modulated in when the key has a unit.
class TestShaderGenerator final : public FixedFunctionShaderGeneratorGLES20
{
public:
    // One entry is added for each generator run, in order, so the size tells how often a text was
    // asked for and the entries tell for which states.
    mutable std::vector<FixedFunctionStateGLES20> vertexKeys;
    mutable std::vector<FixedFunctionStateGLES20> fragmentKeys;

    std::string GenerateVertexShader(const FixedFunctionStateGLES20& key) const override
    {
        vertexKeys.push_back(key);
        // The varyings v_color and v_uv are declared alike in the fragment text, which is needed
        // for the two shaders to link. Both are written for each key; without a texture unit v_uv
        // is simply zero.
        std::string text = "uniform highp mat4 glstate_matrix_mvp;\nattribute highp vec4 _glesVertex;\n"
                           "varying lowp vec4 v_color;\nvarying highp vec2 v_uv;\n";
        // The same key field picks the declaration here and the assignment in main below; the two
        // choices must agree or the text uses an undeclared name.
        text += key.useUniformInsteadOfVertexColor ? "uniform lowp vec4 _glesFFColor;\n"
                                                   : "attribute lowp vec4 _glesColor;\n";
        if (key.texUnitCount > 0)
            text += "attribute highp vec4 _glesMultiTexCoord0;\n";
        text += "void main() {\n  gl_Position = glstate_matrix_mvp * _glesVertex;\n";
        text += key.useUniformInsteadOfVertexColor ? "  v_color = _glesFFColor;\n" : "  v_color = _glesColor;\n";
        text += key.texUnitCount > 0 ? "  v_uv = _glesMultiTexCoord0.xy;\n" : "  v_uv = vec2(0.0);\n";
        return text + "}\n";
    }
    std::string GenerateFragmentShader(const FixedFunctionStateGLES20& key) const override
    {
        fragmentKeys.push_back(key);
        std::string text = "varying lowp vec4 v_color;\nvarying highp vec2 v_uv;\n";
        if (key.texUnitCount > 0)
            text += "uniform sampler2D u_sampler0;\n";
        text += "void main() {\n  lowp vec4 color = v_color;\n";
        if (key.texUnitCount > 0)
            text += "  color *= texture2D(u_sampler0, v_uv);\n";
        return text + "  gl_FragColor = color;\n}\n";
    }
};

// Records calls like RecordingGlesApi and keeps the values of uniform
// uploads by location (the last upload wins).
class UniformCapturingGlesApi final : public GlesApiForwarder
{
public:
    explicit UniformCapturingGlesApi(GlesApi& inner) : GlesApiForwarder(inner) {}

    std::vector<RecordingGlesApi::Call> calls;
    // Keyed by location alone, not by program, so two programs that share a location number
    // overwrite each other's entry.
    std::map<GLint, std::vector<float>> uniforms;

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const RecordingGlesApi::Call& call : calls)
            names.push_back(call.name);
        return names;
    }
    int Count(const std::string& name) const
    {
        int count = 0;
        for (const RecordingGlesApi::Call& call : calls)
            count += call.name == name;
        return count;
    }

    void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) override
    {
        // Copies the values because the recorded call arguments hold just the pointer. One matrix
        // of 16 floats is kept whatever count says, so for an array only its first element can be
        // checked.
        uniforms[location].assign(value, value + 16);
        GlesApiForwarder::glUniformMatrix4fv(location, count, transpose, value);
    }
    void glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) override
    {
        uniforms[location].assign(value, value + 9);
        GlesApiForwarder::glUniformMatrix3fv(location, count, transpose, value);
    }
    void glUniform4fv(GLint location, GLsizei count, const GLfloat* value) override
    {
        uniforms[location].assign(value, value + 4);
        GlesApiForwarder::glUniform4fv(location, count, value);
    }

protected:
    void OnCall(const char* name, const std::vector<GlesCallArg>& args) override { calls.push_back({name, args}); }
};

class ScopedShaderLibraryBridge
{
public:
    // The destructor sets the bridge to null instead of putting an earlier one back, so these
    // scopes must not be nested.
    explicit ScopedShaderLibraryBridge(const ShaderLibraryBridge* bridge) { SetShaderLibraryBridge(bridge); }
    ~ScopedShaderLibraryBridge() { SetShaderLibraryBridge(nullptr); }
};
