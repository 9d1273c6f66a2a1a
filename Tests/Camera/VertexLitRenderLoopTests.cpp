// The vertex-lit loop on the recording device: pass choice for lightmapped
// and unlit objects, one pass set-up per run of equal draw states, the
// vertex light list, the combiner cache and the inside-the-loop flag, and no
// allocation once its arrays have grown.
#include "External/prismal/Library/properties.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Camera/RenderLoopTestSupport.h"
#include "Tests/Common/AllocationCounter.h"

#include <algorithm>

namespace camera_tests
{
namespace
{
typedef std::vector<std::string> Strings;

// A vertex pass, a lightmapped pass and an unlit one.
constexpr const char kVertexLitWithAlways[] = R"(Shader "VLitAlways" { SubShader {
    Pass { Name "V" Tags { "LightMode" = "Vertex" } }
    Pass { Name "VLM" Tags { "LightMode" = "VertexLM" } }
    Pass { Name "RGBM" Tags { "LightMode" = "VertexLMRGBM" } }
    Pass { Name "ALW" } } })";
constexpr const char kOnePassVertexLit[] = R"(Shader "VLitOne" { SubShader {
    Pass { Name "V" Tags { "LightMode" = "Vertex" } } } })";

// The skybox logs as in the other loop tests; the vertex-lit list goes to
// the real loop.
class VertexLitSeams final : public RenderLoopSeams
{
public:
    void DrawSkybox(Camera&) override { DrawLog().push_back("skybox"); }
};

// Records, as it is called, whether the device would see the loop drawing.
class InsideProbeRenderable final : public Renderable
{
public:
    void RenderRenderable() override { DrawLog().push_back(IsInsideVertexLitLoop() ? "R inside" : "R outside"); }
};

bool gLogInside = false;
void LogBatchAndInside(const BatchInstance* instances, size_t count, const ChannelAssigns& channels)
{
    if (gLogInside)
        DrawLog().push_back(IsInsideVertexLitLoop() ? "draw inside" : "draw outside");
    LogBatch(instances, count, channels);
}

class VertexLitLoopTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        SetRenderLoopSeams(&vertexLitSeams);
        Prismal::InitializeGlobalProperties();
        settings = static_cast<RenderSettings*>(
            Object::CreateByClassID(CLASS_RenderSettings, 0, nullptr, kCreateObjectDefault));
        settings->ResetToDefaults();
        ManagerTable::Set(kRenderSettings, settings);
        lightmaps = static_cast<LightmapSettings*>(
            Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
        lightmaps->SetLightmaps(std::vector<LightmapData>(2));
        ManagerTable::Set(kLightmapSettings, lightmaps);
        SetEnabledShaderKeywords(0);
        gLogInside = false;
    }
    void TearDown() override
    {
        for (int32_t id : lightObjects)
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        for (auto& renderable : probes)
            manager->RemoveRenderable(renderable.get());
        ManagerTable::Set(kLightmapSettings, nullptr);
        Object::Destroy(lightmaps);
        ManagerTable::Set(kRenderSettings, nullptr);
        Object::Destroy(settings);
        Prismal::CleanupGlobalProperties();
        RenderLoopTest::TearDown();
    }
    Light& MakeDirectionalLight(float intensity)
    {
        static const char* const kComponents[] = {"Transform", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("light", kComponents);
        lightObjects.push_back(gameObject->GetInstanceID());
        auto* light = static_cast<Light*>(Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault));
        light->ResetToDefaults();
        light->SetType(kLightDirectional);
        light->SetIntensity(intensity);
        gameObject->AddComponentInternal(light);
        light->AfterLoad(0);
        return *light;
    }
    void RenderVertexLit() { Render(RenderLoop::kPathVertexLit); }
    VertexLitRenderLoop& Loop() { return camera->GetRenderLoop().GetVertexLitLoop(); }
    const VertexLightsBlock& ListOf(uint32_t entry)
    {
        return *Loop().GetLightLists().At<VertexLightsBlock>(size_t(Loop().GetEntryData()[entry].lightListOffset));
    }
    // Pass set-ups since the device's pass log was last cleared.
    int PassSetUps() const
    {
        return int(std::count(device.passCalls.begin(), device.passCalls.end(), std::string("SetRasterState")));
    }

    VertexLitSeams vertexLitSeams;
    RenderSettings* settings = nullptr;
    LightmapSettings* lightmaps = nullptr;
    std::vector<int32_t> lightObjects;
    std::vector<std::unique_ptr<InsideProbeRenderable>> probes;
};

TEST_F(VertexLitLoopTest, LightmappedObjectsDrawVertexLMAndUnlitPassesOthersVertexAndUnlit)
{
    Velto::Material& material = MakeMaterial(MakeShader(kVertexLitWithAlways));
    MakeRenderer("plain", &material, 5.0f);
    MakeRenderer("mapped", &material, 6.0f).SetLightmapIndex(1);
    // Index 2 names no lightmap of the two, 255 none at all: both are drawn
    // as unlightmapped.
    MakeRenderer("past", &material, 7.0f).SetLightmapIndex(2);
    MakeRenderer("none", &material, 8.0f).SetLightmapIndex(255);
    SetRenderMultipleFunction(nullptr);
    RenderVertexLit();
    // Opaque order: first passes of every object (by pass index), then the
    // second passes.
    EXPECT_EQ(DrawLog(), (Strings{"plain/0/V", "past/0/V", "none/0/V", "mapped/0/VLM", "plain/0/ALW", "mapped/0/ALW",
                                  "past/0/ALW", "none/0/ALW", "skybox"}));
}

TEST_F(VertexLitLoopTest, AShaderWithOnlyAForwardSubshaderIsNotDrawn)
{
    MakeRenderer("fwd", &MakeMaterial(MakeShader(kForwardShader)), 5.0f);
    MakeRenderer("unlit", &MakeMaterial(MakeShader(kUnlitShader)), 6.0f);
    RenderVertexLit();
    EXPECT_EQ(DrawLog(), (Strings{"unlit/0/P", "skybox"}));
    EXPECT_EQ(Loop().GetEntryData()[0].subShaderIndex, -1);
}

TEST_F(VertexLitLoopTest, EqualDrawStatesSetThePassUpOnceAndShareOneBatch)
{
    MakeDirectionalLight(1.0f);
    Velto::Material& material = MakeMaterial(MakeShader(R"(Shader "VLitLM" { SubShader {
        Pass { Name "VLM" Tags { "LightMode" = "VertexLM" } } } })"));
    MakeRenderer("a", &material, 5.0f).SetLightmapIndex(0);
    MakeRenderer("b", &material, 6.0f).SetLightmapIndex(0);
    device.passCalls.clear();
    RenderVertexLit();
    EXPECT_EQ(DrawLog(), (Strings{"batch(2)", "a/0/VLM", "b/0/VLM", "skybox"}));
    EXPECT_EQ(PassSetUps(), 1);
}

TEST_F(VertexLitLoopTest, ARunEndsWhereTheDrawStateChanges)
{
    // The sun reaches every layer, the moon none: until a case moves b to
    // layer 3 and the two lights swap there.
    Light& sun = MakeDirectionalLight(1.0f);
    Light& moon = MakeDirectionalLight(0.5f);
    Velto::Material& material = MakeMaterial(MakeShader(kOnePassVertexLit));
    struct Case
    {
        const char* what;
        void (*change)(LoopRenderer& b, Light& sun, Light& moon);
        int setUps;
    };
    const Case cases[] = {
        {"equal", [](LoopRenderer&, Light&, Light&) {}, 1},
        {"scale within 1e-6", [](LoopRenderer& b, Light&, Light&) { b.visible.inverseScale = 1.0000005f; }, 1},
        {"scale apart", [](LoopRenderer& b, Light&, Light&) { b.visible.inverseScale = 0.5f; }, 2},
        {"transform type", [](LoopRenderer& b, Light&, Light&) { b.visible.transformType = 4; }, 2},
        {"tiling", [](LoopRenderer& b, Light&, Light&) { b.SetLightmapTilingOffset(Vector4f(2, 2, 0, 0)); }, 2},
        {"no light",
         [](LoopRenderer& b, Light& s, Light&) {
             s.SetCullingMask(~(1u << 3));
             b.layer = 3;
         },
         2},
        {"another light",
         [](LoopRenderer& b, Light& s, Light& m) {
             s.SetCullingMask(~(1u << 3));
             m.SetCullingMask(1u << 3);
             b.layer = 3;
         },
         2},
        {"custom properties", [](LoopRenderer& b, Light&, Light&) { b.customProperties = true; }, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        nodes.clear();
        sun.SetCullingMask(0xFFFFFFFFu);
        moon.SetCullingMask(0u);
        MakeRenderer("a", &material, 5.0f);
        LoopRenderer& b = MakeRenderer("b", &material, 6.0f);
        c.change(b, sun, moon);
        device.passCalls.clear();
        DrawLog().clear();
        RenderVertexLit();
        EXPECT_EQ(PassSetUps(), c.setUps);
        const Strings expected =
            c.setUps == 1 ? Strings{"batch(2)", "a/0/V", "b/0/V", "skybox"} : Strings{"a/0/V", "b/0/V", "skybox"};
        EXPECT_EQ(DrawLog(), expected);
    }
}

// Static batches of a two-pass shader run pass by pass: the second pass of
// the first object differs from the first pass of the second only in its
// pass index, and must start a run of its own.
TEST_F(VertexLitLoopTest, StaticBatchesOfSeveralPassesSetUpAndBatchEachPass)
{
    MakeDirectionalLight(1.0f);
    Velto::Material& material = MakeMaterial(MakeShader(kVertexLitWithAlways));
    LoopRenderer& a = MakeRenderer("a", &material, 5.0f);
    LoopRenderer& b = MakeRenderer("b", &material, 6.0f);
    a.staticBatchIndex = b.staticBatchIndex = 1;
    device.passCalls.clear();
    RenderVertexLit();
    EXPECT_EQ(DrawLog(), (Strings{"batch(2)", "a/0/V", "b/0/V", "batch(2)", "a/0/ALW", "b/0/ALW", "skybox"}));
    EXPECT_EQ(PassSetUps(), 2);
}

TEST_F(VertexLitLoopTest, OnlyTheEightMostImportantOfTenLightsReachTheDevice)
{
    for (int i = 0; i < 10; ++i)
        MakeDirectionalLight(0.1f + 0.05f * float((i * 7) % 10));
    MakeRenderer("a", &MakeMaterial(MakeShader(kOnePassVertexLit)));
    RenderVertexLit();
    const VertexLightsBlock& list = ListOf(0);
    ASSERT_EQ(list.lightCount, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(list.GetLights()[i]->GetIntensity(), 0.1f + 0.05f * float(9 - i)) << i;
    // The device got those eight, brightest first, and its lights from 8 on
    // were switched off.
    EXPECT_EQ(device.lastDisabledLight, 8);
    EXPECT_FLOAT_EQ(device.lights[0].color[0], 0.55f);
    EXPECT_FLOAT_EQ(device.lights[7].color[0], 0.2f);
}

TEST_F(VertexLitLoopTest, TheCombinerCacheIsForgottenAtPrepareAndWhenTheLightmapChanges)
{
    Velto::Material& material = MakeMaterial(MakeShader(kVertexLitWithAlways));
    MakeRenderer("a", &material, 5.0f);
    MakeRenderer("b", &material, 6.0f);
    device.forgetCombinersCalls = 0;
    RenderVertexLit();
    // Once for the opaque list, once for the (empty) transparent one.
    EXPECT_EQ(device.forgetCombinersCalls, 2);

    renderers[1]->SetLightmapIndex(0);
    device.forgetCombinersCalls = 0;
    RenderVertexLit();
    // Records: a/V (-1), b/VLM (0), a/ALW (-1), b/ALW (0): three changes.
    EXPECT_EQ(device.forgetCombinersCalls, 2 + 3);
}

TEST_F(VertexLitLoopTest, TheDeviceSeesTheLoopDrawingObjectsButNotRenderables)
{
    EXPECT_FALSE(IsInsideVertexLitLoop());
    probes.push_back(std::make_unique<InsideProbeRenderable>());
    manager->AddRenderable(2000, probes.back().get());
    probes.push_back(std::make_unique<InsideProbeRenderable>());
    manager->AddRenderable(2400, probes.back().get());
    Velto::Material& material = MakeMaterial(MakeShader(kOnePassVertexLit));
    MakeRenderer("a", &material, 5.0f);
    MakeRenderer("b", &material, 6.0f);
    SetRenderMultipleFunction(&LogBatchAndInside);
    gLogInside = true;
    RenderVertexLit();
    EXPECT_EQ(DrawLog(), (Strings{"R outside", "draw inside", "batch(2)", "a/0/V", "b/0/V", "R outside", "skybox"}));
    EXPECT_FALSE(IsInsideVertexLitLoop());
}

TEST_F(VertexLitLoopTest, AFailedSetUpDrawsNothingForTheRestOfItsRun)
{
    // A grab pass gives no channel binding; it is supported where render
    // textures of any size are.
    GetGraphicsCaps().hasRenderToTexture = true;
    GetGraphicsCaps().npotSupport = kNPOTFull;
    Velto::Material& failing = MakeMaterial(MakeShader(R"(Shader "Grab" { SubShader { GrabPass { } } })"));
    MakeRenderer("a", &failing, 5.0f);
    MakeRenderer("b", &failing, 6.0f);
    MakeRenderer("c", &failing, 7.0f).visible.inverseScale = 0.5f;
    MakeRenderer("d", &MakeMaterial(MakeShader(kOnePassVertexLit)), 8.0f);
    device.disableLightsCalls = 0;
    RenderVertexLit();
    EXPECT_EQ(DrawLog(), (Strings{"d/0/V", "skybox"}));
    // Each set-up sends the vertex lights once: a's run (a, b) tried once,
    // c's state differs and tried again, d drew.
    EXPECT_EQ(device.disableLightsCalls, 3);
}

// Draws a batch without logging it (logging allocates).
void DrawBatchQuietly(const BatchInstance* instances, size_t count, const ChannelAssigns& channels)
{
    for (size_t i = 0; i < count; ++i)
        instances[i].renderer->DrawSubMesh(instances[i].subMeshIndex, channels);
}

TEST_F(VertexLitLoopTest, FramesOf500RenderersAllocateNothingOnceTheArraysHaveGrown)
{
    for (float intensity : {1.0f, 0.5f, 0.25f})
        MakeDirectionalLight(intensity);
    Shader& vertexLit = MakeShader(kVertexLitWithAlways);
    Velto::Material* materials[] = {&MakeMaterial(vertexLit, 2000), &MakeMaterial(vertexLit, 2000),
                                    &MakeMaterial(vertexLit, 3000)};
    for (int i = 0; i < 500; ++i)
    {
        LoopRenderer& renderer = MakeRenderer("r", materials[i % 3], 5.0f + float(i % 17));
        renderer.quiet = true;
        renderer.visible.transformType = i % 50 == 0 ? 4 : 2;
        renderer.SetLightmapIndex(i % 7 == 0 ? 1 : 255);
    }
    probes.push_back(std::make_unique<InsideProbeRenderable>());
    manager->AddRenderable(2400, probes.back().get());
    device.recordPassCalls = false;
    SetRenderMultipleFunction(&DrawBatchQuietly);
    RenderVertexLit();
    RenderVertexLit();
    const RenderPassRecord* passes = Loop().GetPassRecords().Data();
    const uint8_t* lists = Loop().GetLightLists().GetData();
    for (auto& renderer : renderers)
        renderer->drawCount = 0;
    DrawLog().clear();
    size_t allocations = 0;
    {
        allocation_counter::Scope counting;
        RenderVertexLit();
        RenderVertexLit();
        allocations = counting.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(Loop().GetPassRecords().Data(), passes);
    EXPECT_EQ(Loop().GetLightLists().GetData(), lists);
    int draws = 0;
    for (auto& renderer : renderers)
        draws += renderer->drawCount;
    // Two passes per object and frame.
    EXPECT_EQ(draws, 2 * 2 * 500);
    EXPECT_EQ(DrawLog(), (Strings{"R outside", "skybox", "R outside", "skybox"}));
}
} // namespace
} // namespace camera_tests
