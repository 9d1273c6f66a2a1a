// Shader assets and materials drawing on the OpenGL ES 2.0 device over a
// headless context: a "!!GLES" program reading a material colour, and the
// magenta error shader (culling off) for a material without shader and for
// one whose shader failed.
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/RenderTextureTestSupport.h"

#include <climits>
#include <string>

using Velto::Material;

namespace
{
// One source text serves both stages: the VERTEX and FRAGMENT guards pick the main function, and
// _Tint sits outside them. The property defaults to white, so a green pixel shows that the
// material's value reached the uniform. Cull Off is needed because the test draws the quad in both
// windings.
const char kTintShader[] = R"(Shader "Tinted" {
    Properties { _Tint ("Tint", Color) = (1, 1, 1, 1) }
    SubShader { Pass { Cull Off
        Program "vp" { SubProgram "gles " { "!!GLES
uniform lowp vec4 _Tint;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * _glesVertex; }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = _Tint; }
#endif
" } }
    } }
})";

class MaterialGLTest : public RenderTextureTest
{
protected:
    void SetUp() override
    {
        RenderTextureTest::SetUp();
        // The LOD limit is global state; a lower value left behind by another test could leave the
        // subshaders here without an active one.
        Prismal::SetGlobalMaximumLOD(INT_MAX);
    }
    void TearDown() override
    {
        // Both searches fill one vector, materials first, so a material is destroyed before the
        // shader it refers to.
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(CLASS_Material, &objects, false);
        Object::FindAllDerivedObjectPointers(CLASS_Shader, &objects, false);
        for (Object* object : objects)
            Object::Destroy(object);
        Shader::CleanupDefaultShader();
        RenderTextureTest::TearDown();
    }
    // The returned object is not the caller's to delete: TearDown finds it by class and destroys
    // it.
    Shader& MakeShader(const std::string& text)
    {
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
        shader->SetScript(text);
        return *shader;
    }
    // The quad of DrawFullScreen wound the other way.
    void DrawFullScreenBackFacing()
    {
        // These corners run clockwise with y pointing up: bottom left, top left, top right, bottom
        // right.
        device->ImmediateBegin(kPrimitiveQuads);
        device->ImmediateVertex(-1, -1, 0);
        device->ImmediateVertex(-1, 1, 0);
        device->ImmediateVertex(1, 1, 0);
        device->ImmediateVertex(1, -1, 0);
        device->ImmediateEnd();
    }
    // Both windings of a full-screen quad, each on a blue screen.
    void ExpectBothFacesDraw(Material& material, const Pixel& expected)
    {
        // Blue differs from both expected colours, green and magenta, so a quad that was culled or
        // not drawn fails the pixel check.
        ClearTo(0, 0, 1);
        ASSERT_NE(material.SetPass(0), nullptr);
        DrawFullScreen();
        ExpectPixelNear(ReadPixel(kSize / 2, kSize / 2), expected);
        ClearTo(0, 0, 1);
        // The pass is applied again so that the second draw does not depend on what the clear left
        // set on the device.
        ASSERT_NE(material.SetPass(0), nullptr);
        DrawFullScreenBackFacing();
        ExpectPixelNear(ReadPixel(kSize / 2, kSize / 2), expected);
    }
};
} // namespace

TEST_F(MaterialGLTest, AGlesProgramDrawsWithTheMaterialsColour)
{
    Shader& shader = MakeShader(kTintShader);
    ASSERT_TRUE(shader.IsSupported());
    Material* material = Material::CreateMaterial(shader, 0);
    material->SetColor(FastPropertyName("_Tint"), ColorRGBAf(0, 1, 0, 1));
    ExpectBothFacesDraw(*material, {0, 255, 0, 255});
    // A program must be bound after the draw, so the green cannot have come from fixed-function
    // state.
    EXPECT_TRUE(device->HasActiveProgram());
}

TEST_F(MaterialGLTest, MissingAndFailedShadersDrawMagentaFromBothSides)
{
    LogCapture log;
    // Capture spans just the shader's creation, because the unsupported notice is expected on the
    // console and not in the log.
    testing::internal::CaptureStdout();
    Shader& failed = MakeShader("Shader \"Broken\" { SubShader { Pass { Blend Nonsense } } }");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Unsupported: Broken"), std::string::npos);
    ASSERT_FALSE(failed.IsSupported());

    Material* withoutShader = Material::CreateMaterial(*Shader::GetDefault(), 0);
    // CreateMaterial takes a shader reference, so the shaderless case is reached by creating with
    // the default shader and then setting null.
    withoutShader->SetShader(nullptr);
    Material* withFailedShader = Material::CreateMaterial(failed, 0);
    for (Material* material : {withoutShader, withFailedShader})
    {
        SCOPED_TRACE(material->GetName());
        ExpectBothFacesDraw(*material, {255, 0, 255, 255});
        EXPECT_EQ(material->GetRenderQueue(), 2000);
    }
    EXPECT_EQ(log.Count("Default Shader has errors! Something is wrong."), 0);
}
