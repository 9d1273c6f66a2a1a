// The built-in shader library on the OpenGL ES 2.0 and ES 1.1 devices over
// headless contexts, loaded from the file velto-data writes with a data
// folder's shader map: every shader keeps a subshader the device runs (its
// own or its fallback's), detail levels pick "Diffuse"'s own subshader or its
// fallback's, and the lightmap keyword picks the program variant.
#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/programvariants.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/shaderstate.h"
#include "External/prismal/Library/shadertags.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
class BuiltinShadersTest : public testing::Test
{
protected:
    // 2 or 1: the OpenGL ES version of the device.
    virtual int Api() const = 0;

    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterEngineModules);
        GlesContextSettings settings;
        settings.apiVersion = Api();
        settings.width = settings.height = 16;
        VELTO_CREATE_TEST_CONTEXT(m_Context, settings);
        m_Platform.framebuffer = m_Context->GetFramebuffer();
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        if (Api() == 2)
            m_Device.reset(GfxDeviceGLES20::Create(m_Context->GetApi(), &m_Platform));
        else
            m_Device.reset(GfxDeviceGLES::Create(m_Context->GetApi(), &m_Platform));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device.get());
        Prismal::InitializeGlobalProperties();
        Shader::SetGlobalMaximumLOD(INT_MAX);

        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        std::string error;
        ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
        PlayerDataDescription description = MinimalPlayerData();
        ListShadersInScriptMapper(description);
        ListBuiltinShadersInPlayerData(description);
        ASSERT_TRUE(WritePlayerData(m_Folder.Path(), description, &error)) << error;
        const std::string path = m_Folder.Path() + "/velto default resources";
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        m_Persistent->SetPathRemap("mainData", m_Folder.Path() + "/mainData");
        GetBuiltinResourceManager().InitializeResources();
        // Fallbacks resolve through the data folder's shader map.
        auto* mapper = PPtr<ScriptMapper>(m_Persistent->GetInstanceIDForFileObject("mainData", 5)).Get();
        ASSERT_NE(mapper, nullptr);
        ManagerTable::Set(kScriptMapper, mapper);
    }
    void TearDown() override
    {
        SetEnabledShaderKeywords(0);
        ManagerTable::Set(kScriptMapper, nullptr);
        ClearBuiltinResourceProviders();
        DestroyAllLiveObjects();
        Shader::CleanupDefaultShader();
        m_Persistent.reset();
        SetGfxDevice(nullptr);
        m_Device.reset();
        m_Context.reset();
        ResetGraphicsCaps();
    }

    // A shipped shader by its place in the file (library shaders have no
    // lookup key).
    Shader* Builtin(const std::string& file) const
    {
        return PPtr<Shader>(m_Persistent->GetInstanceIDForFileObject(BuiltinResourceManager::kResourceFileName,
                                                                     GetBuiltinShaderPathID(file)))
            .Get();
    }
    // The LOD of the subshader the forward loop draws with: its own forward
    // subshader, or else the vertex-lit one, which it then draws vertex-lit.
    static int ForwardLOD(const Shader& shader)
    {
        const Prismal::IntShader* parsed = shader.GetParsedShader();
        if (!parsed)
            return -1;
        int active = parsed->GetActiveSubShaderIndex(Prismal::kPathForward);
        if (active < 0)
            active = parsed->GetActiveSubShaderIndex(Prismal::kPathVertexLit);
        return active < 0 ? -1 : parsed->GetSubShader(active).GetLOD();
    }

    class Platform final : public GlesDevicePlatform
    {
    public:
        GLuint framebuffer = 0;
        GLuint GetSystemFramebuffer() const override { return framebuffer; }
    };

    TempFolder m_Folder;
    std::unique_ptr<HeadlessGlesContext> m_Context;
    Platform m_Platform;
    std::unique_ptr<GfxDevice> m_Device;
    std::unique_ptr<PersistentManager> m_Persistent;
};

class BuiltinShadersOnDevice : public BuiltinShadersTest, public testing::WithParamInterface<int>
{
protected:
    int Api() const override { return GetParam(); }
};

class BuiltinShadersOnGLES20 : public BuiltinShadersTest
{
protected:
    int Api() const override { return 2; }
};

// What the replacement loop and the depth textures need: every subshader a
// library shader keeps on the device names a "RenderType" the replacement
// shader has a subshader for.
TEST_P(BuiltinShadersOnDevice, TheReplacementShaderCoversEveryRenderType)
{
    Shader* replacement = Builtin("Internal-UnlitReplacement.shader");
    ASSERT_NE(replacement, nullptr);
    ASSERT_TRUE(replacement->IsSupported());
    const int renderType = Prismal::GetShaderTagID("RENDERTYPE");
    for (const auto& [file, text] : GetBuiltinShaderSources())
    {
        Shader* shader = Builtin(file);
        ASSERT_NE(shader, nullptr) << file;
        const Prismal::IntShader* parsed = shader->GetParsedShader();
        ASSERT_NE(parsed, nullptr) << file;
        for (int i = 0; i < parsed->GetSubShaderCount(); ++i)
        {
            const Prismal::ShaderTagMap& tags = parsed->GetSubShader(i).GetTags();
            const auto value = tags.find(renderType);
            ASSERT_NE(value, tags.end()) << file << " subshader " << i << " has no RenderType";
            EXPECT_GE(replacement->FindSubShaderWithTag(renderType, value->second), 0)
                << file << " subshader " << i << ": " << Prismal::GetShaderTagName(value->second);
        }
    }
}

// The grab-pass shader draws through its grab where the device can grab
// (render textures and non-power-of-two textures), else through the plain blend.
TEST_P(BuiltinShadersOnDevice, TheGrabShaderGrabsOnlyWhereTheDeviceCan)
{
    Shader* grab = Builtin("Grab-Tint.shader");
    ASSERT_NE(grab, nullptr);
    ASSERT_TRUE(grab->IsSupported());
    const Prismal::IntShader* parsed = grab->GetParsedShader();
    const int active = parsed->GetActiveSubShaderIndex(Prismal::kPathVertexLit);
    ASSERT_GE(active, 0);
    const Prismal::SubShader& drawn = parsed->GetSubShader(active);
    bool grabs = false;
    for (int i = 0; i < drawn.GetTotalPassCount(); ++i)
        grabs = grabs || drawn.GetPass(i)->GetKind() == Prismal::Pass::kGrab;
    EXPECT_EQ(grabs, RenderTexture::IsEnabled() && GetGraphicsCaps().npotSupport > 0);
}

TEST_P(BuiltinShadersOnDevice, EveryShaderKeepsASubshaderTheDeviceRuns)
{
    ASSERT_FALSE(GetBuiltinShaderSources().empty());
    for (const auto& [file, text] : GetBuiltinShaderSources())
    {
        Shader* shader = Builtin(file);
        ASSERT_NE(shader, nullptr) << file;
        ASSERT_NE(shader->GetParsedShader(), nullptr) << file;
        EXPECT_TRUE(shader->IsSupported()) << file;
        EXPECT_GT(shader->GetParsedShader()->GetSubShaderCount(), 0) << file;
    }
    // "Diffuse" lights through programs: the ES 1.1 device keeps only the
    // vertex-lit fallback's subshader, the ES 2.0 device its own first.
    Shader* diffuse = Builtin("Normal-Diffuse.shader");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(ForwardLOD(*diffuse), GetParam() == 2 ? 200 : 100);
}

// Only the ES 2.0 device runs "Diffuse"'s own subshader.
TEST_F(BuiltinShadersOnGLES20, DetailLevelsPickDiffuseOrItsFallback)
{
    Shader* diffuse = Builtin("Normal-Diffuse.shader");
    ASSERT_NE(diffuse, nullptr);
    Shader::SetGlobalMaximumLOD(100);
    EXPECT_EQ(ForwardLOD(*diffuse), 100) << "the fallback's subshader";
    Shader::SetGlobalMaximumLOD(300);
    EXPECT_EQ(ForwardLOD(*diffuse), 200) << "its own subshader";
    Shader::SetGlobalMaximumLOD(INT_MAX);
}

// The program variants of "Diffuse"'s forward passes by the keywords the
// light setup enables: the lightmap state and the vertex lights in the base
// pass, the light type in the additive one.
TEST_F(BuiltinShadersOnGLES20, KeywordsSelectTheLightmapAndLightTypeVariants)
{
    Shader* diffuse = Builtin("Normal-Diffuse.shader");
    ASSERT_NE(diffuse, nullptr);
    const Prismal::IntShader* parsed = diffuse->GetParsedShader();
    ASSERT_NE(parsed, nullptr);
    const int active = parsed->GetActiveSubShaderIndex(Prismal::kPathForward);
    ASSERT_GE(active, 0);
    const Prismal::SubShader& subShader = parsed->GetSubShader(active);
    const auto variantsOf = [&](int lightMode) -> Prismal::ProgramVariants* {
        for (int i = 0; i < subShader.GetTotalPassCount(); ++i)
            if (subShader.GetPass(i)->GetLightMode() == lightMode)
                return subShader.GetPass(i)->GetState().GetProgram(Prismal::kProgramSlotVertex);
        return nullptr;
    };
    const auto bit = [](const char* name) { return GetShaderKeywordBit(GetShaderKeywordIndex(name)); };

    const struct
    {
        int lightMode;
        std::vector<const char*> enabled;
        const char* selected;
        std::vector<const char*> notSelected;
    } cases[] = {
        {Prismal::kLightModeForwardBase, {"DIRECTIONAL", "LIGHTMAP_ON"}, "LIGHTMAP_ON", {"LIGHTMAP_OFF"}},
        {Prismal::kLightModeForwardBase,
         {"DIRECTIONAL", "LIGHTMAP_OFF"},
         "LIGHTMAP_OFF",
         {"LIGHTMAP_ON", "VERTEXLIGHT_ON"}},
        {Prismal::kLightModeForwardBase,
         {"DIRECTIONAL", "LIGHTMAP_OFF", "VERTEXLIGHT_ON"},
         "VERTEXLIGHT_ON",
         {"LIGHTMAP_ON"}},
        {Prismal::kLightModeForwardAdd, {"DIRECTIONAL"}, "DIRECTIONAL", {"POINT"}},
        {Prismal::kLightModeForwardAdd, {"POINT"}, "POINT", {"SPOT"}},
        {Prismal::kLightModeForwardAdd, {"SPOT"}, "SPOT", {"POINT"}},
    };
    std::set<const GpuProgram*> programs;
    for (const auto& c : cases)
    {
        Prismal::ProgramVariants* variants = variantsOf(c.lightMode);
        ASSERT_NE(variants, nullptr) << c.lightMode;
        uint32_t keywords = 0;
        for (const char* name : c.enabled)
            keywords |= bit(name);
        SetEnabledShaderKeywords(keywords);
        const Prismal::SubProgram* chosen = variants->Select();
        ASSERT_NE(chosen, nullptr) << c.selected;
        EXPECT_NE(chosen->keywords & bit(c.selected), 0u) << c.selected;
        for (const char* other : c.notSelected)
            EXPECT_EQ(chosen->keywords & bit(other), 0u) << c.selected << " not " << other;
        programs.insert(chosen->program);
    }
    EXPECT_EQ(programs.size(), std::size(cases)) << "each case draws with a program of its own";
}

// The depth-and-normals shader's encoding, drawn on the device: a quad at
// view depth d with view normal n under far plane 1 gives the normal's scaled
// stereographic projection in RG (0.5, 0.5 facing the camera) and the depth
// in B + A / 255.
TEST_F(BuiltinShadersOnGLES20, DepthNormalsEncodeTheViewNormalAndLinearDepth)
{
    Shader* shader = Builtin("Camera-DepthNormalTexture.shader");
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->IsSupported());
    m_Device->SetViewport(0, 0, 16, 16);
    // Identity matrices: view space is clip space. _ProjectionParams: (flip,
    // near, far, 1 / far).
    const Matrix4x4f identity = Matrix4x4f::identity;
    m_Device->SetProjectionMatrix(identity.GetPtr());
    m_Device->SetViewMatrix(identity.GetPtr());
    m_Device->SetWorldMatrix(identity.GetPtr());
    m_Device->GetBuiltinParamValues().SetVectorParam(kShaderVecProjectionParams, Vector4f(1.0f, 0.1f, 1.0f, 1.0f));
    const struct
    {
        Vector3f normal;
        float depth;
        int rg[2];
    } cases[] = {
        {Vector3f(0, 0, 1), 0.5f, {128, 128}},
        // x / (z + 1) / 1.7777 * 0.5 + 0.5 = 0.781.
        {Vector3f(1, 0, 0), 0.25f, {199, 128}},
        {Vector3f(0, -0.6f, 0.8f), 0.7f, {128, 104}},
    };
    for (const auto& c : cases)
    {
        const float black[4] = {0, 0, 0, 0};
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
        ASSERT_NE(shader->SetPass(0, 0, shader->GetDefaultProperties()), nullptr);
        // Both windings: the shader culls back faces, and which winding faces
        // the camera depends on whether the target is drawn flipped.
        m_Device->ImmediateBegin(kPrimitiveQuads);
        m_Device->ImmediateNormal(c.normal.x, c.normal.y, c.normal.z);
        for (const auto& [x, y] : {std::pair(-1.0f, -1.0f),
                                   {1.0f, -1.0f},
                                   {1.0f, 1.0f},
                                   {-1.0f, 1.0f},
                                   {-1.0f, -1.0f},
                                   {-1.0f, 1.0f},
                                   {1.0f, 1.0f},
                                   {1.0f, -1.0f}})
            m_Device->ImmediateVertex(x, y, -c.depth);
        m_Device->ImmediateEnd();
        uint8_t rgba[4] = {0, 0, 0, 0};
        ASSERT_TRUE(m_Context->ReadPixels(8, 8, 1, 1, rgba));
        EXPECT_NEAR(rgba[0], c.rg[0], 2) << "depth " << c.depth;
        EXPECT_NEAR(rgba[1], c.rg[1], 2) << "depth " << c.depth;
        // Decoded as the readers of the texture decode it: to within a unit of
        // the second part, not of the first.
        const float decoded = float(rgba[2]) / 255.0f + float(rgba[3]) / (255.0f * 255.0f);
        EXPECT_NEAR(decoded, c.depth, 1.0f / 4096.0f) << "B " << int(rgba[2]) << " A " << int(rgba[3]);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, BuiltinShadersOnDevice, testing::Values(2, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 2 ? std::string("GLES20") : std::string("GLES11");
                         });
} // namespace
