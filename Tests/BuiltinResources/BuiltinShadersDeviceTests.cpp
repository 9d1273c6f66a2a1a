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
#include "External/prismal/Library/subshader.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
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
#include <memory>
#include <string>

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

    static Shader* Builtin(const std::string& file) { return GetBuiltinResourceManager().GetResource<Shader>(file); }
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

TEST_F(BuiltinShadersOnGLES20, TheLightmapKeywordSelectsTheLightmappedVariant)
{
    Shader* diffuse = Builtin("Normal-Diffuse.shader");
    ASSERT_NE(diffuse, nullptr);
    const Prismal::IntShader* parsed = diffuse->GetParsedShader();
    ASSERT_NE(parsed, nullptr);
    const int active = parsed->GetActiveSubShaderIndex(Prismal::kPathForward);
    ASSERT_GE(active, 0);
    Prismal::Pass* base = nullptr;
    const Prismal::SubShader& subShader = parsed->GetSubShader(active);
    for (int i = 0; i < subShader.GetTotalPassCount(); ++i)
        if (subShader.GetPass(i)->GetLightMode() == Prismal::kLightModeForwardBase)
            base = subShader.GetPass(i);
    ASSERT_NE(base, nullptr);
    Prismal::ProgramVariants* variants = base->GetState().GetProgram(Prismal::kProgramSlotVertex);
    ASSERT_NE(variants, nullptr);

    const uint32_t directional = GetShaderKeywordBit(GetShaderKeywordIndex("DIRECTIONAL"));
    const uint32_t lightmapOn = GetShaderKeywordBit(GetShaderKeywordIndex("LIGHTMAP_ON"));
    const uint32_t lightmapOff = GetShaderKeywordBit(GetShaderKeywordIndex("LIGHTMAP_OFF"));
    SetEnabledShaderKeywords(directional | lightmapOn);
    const Prismal::SubProgram* lit = variants->Select();
    ASSERT_NE(lit, nullptr);
    EXPECT_NE(lit->keywords & lightmapOn, 0u);
    SetEnabledShaderKeywords(directional | lightmapOff);
    const Prismal::SubProgram* unlit = variants->Select();
    ASSERT_NE(unlit, nullptr);
    EXPECT_EQ(unlit->keywords & lightmapOn, 0u);
    EXPECT_NE(unlit->keywords & lightmapOff, 0u);
    EXPECT_NE(lit->program, unlit->program);
}

INSTANTIATE_TEST_SUITE_P(Devices, BuiltinShadersOnDevice, testing::Values(2, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 2 ? std::string("GLES20") : std::string("GLES11");
                         });
} // namespace
