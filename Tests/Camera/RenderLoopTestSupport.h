#pragma once
// The render loops over the recording device: a camera from the camera
// fixture, shaders parsed from text, and LoopRenderer, a batchable renderer
// with its own visible node that logs every draw as "name/subset/PASS" (the
// pass found by the binding the draw was handed; "!" marks a draw made at
// once by the loop rather than through the batch renderer). The multi-draw
// is replaced by one that logs "batch(n)" before drawing its instances, and
// the skybox and renderables log "skybox" and "R<queue>".

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace camera_tests
{
inline std::vector<std::string>& DrawLog()
{
    static std::vector<std::string> log;
    return log;
}

// The pass whose binding a draw was handed, by name.
inline std::string& PassNameOf(const ChannelAssigns* channels);

class LoopRenderer final : public BaseRenderer, public BatchableRenderer
{
public:
    explicit LoopRenderer(std::string rendererName) : BaseRenderer(0), name(std::move(rendererName))
    {
        visible.node = &m_SceneNode;
        visible.transformType = 2;
        visible.localAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
        SetDistance(10.0f);
    }

    // Placed at z = -distance in front of a camera at the origin.
    void SetDistance(float distance)
    {
        m_SceneNode.worldAABB = AABB(Vector3f(0.0f, 0.0f, -distance), Vector3f(1.0f, 1.0f, 1.0f));
        visible.worldMatrix.SetTranslate(Vector3f(0.0f, 0.0f, -distance));
    }

    // The loop's own draws (additive passes): the light colour they saw too.
    void Render(int32_t subsetIndex, const ChannelAssigns& channels) override
    {
        addColors.push_back(GetGfxDevice().GetBuiltinParamValues().GetVectorParam(kShaderVecLightColor0Forward).x);
        Log(subsetIndex, &channels, "!");
    }
    void DrawSubMesh(int subMeshIndex, const ChannelAssigns& channels) override { Log(subMeshIndex, &channels, ""); }
    int GetRendererType() const override { return kRendererTypeMesh; }
    bool ApplyCustomProperties(int32_t) override { return customProperties; }
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf&) const override
    {
        position = m_SceneNode.worldAABB.GetCenter();
    }
    void GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const override
    {
        matrix = visible.worldMatrix;
        inverse = Matrix4x4f::identity;
    }
    void GetWorldMatrix(Matrix4x4f& matrix) const override { matrix = visible.worldMatrix; }
    void GetWorldAABB(AABB& box) const override { box = m_SceneNode.worldAABB; }
    void GetLocalAABB(AABB& box) const override { box = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)); }
    void UpdateVisibleNode(VisibleNode&, uint32_t) override {}
    int32_t GetLayer() const override { return layer; }
    int32_t GetMaterialCount() const override { return int32_t(materials.size()); }
    PPtr<Velto::Material> GetMaterial(int32_t index) const override { return materials[size_t(index)]; }
    int32_t GetSubsetIndex(int32_t index) const override { return subsets.empty() ? index : subsets[size_t(index)]; }
    int32_t GetStaticBatchIndex() const override { return staticBatchIndex; }

    void Log(int subset, const ChannelAssigns* channels, const char* mark)
    {
        ++drawCount;
        if (quiet)
            return;
        DrawLog().push_back(name + "/" + std::to_string(subset) + "/" + PassNameOf(channels) + mark);
    }

    std::string name;
    VisibleNode visible;
    std::vector<PPtr<Velto::Material>> materials;
    std::vector<int32_t> subsets;
    int32_t staticBatchIndex = 0;
    int32_t layer = 0;
    bool customProperties = false;
    // Counts its draws without logging them.
    bool quiet = false;
    int drawCount = 0;
    std::vector<float> addColors;
};

class LoggingRenderable final : public Renderable
{
public:
    explicit LoggingRenderable(int32_t q) : queue(q) {}
    void RenderRenderable() override
    {
        DrawLog().push_back("R" + std::to_string(queue));
        if (onRender)
            onRender();
    }
    int32_t queue;
    std::function<void()> onRender;
};

class LoggingLoopSeams final : public RenderLoopSeams
{
public:
    void DrawSkybox(Camera&) override { DrawLog().push_back("skybox"); }
    void RenderVertexLitLoop(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque) override
    {
        DrawLog().push_back(std::string("vertexlit(") + (opaque ? "opaque," : "transparent,") +
                            std::to_string(entries.Size()) + "," + std::to_string(context.rangeStart) + ")");
    }
};

// The binding-to-name map, filled as shaders are made.
inline std::vector<std::pair<const ChannelAssigns*, std::string>>& PassNames()
{
    static std::vector<std::pair<const ChannelAssigns*, std::string>> names;
    return names;
}

inline std::string& PassNameOf(const ChannelAssigns* channels)
{
    for (auto& entry : PassNames())
        if (entry.first == channels)
            return entry.second;
    static std::string unknown = "?";
    return unknown;
}

inline void LogBatch(const BatchInstance* instances, size_t count, const ChannelAssigns& channels)
{
    DrawLog().push_back("batch(" + std::to_string(count) + ")");
    for (size_t i = 0; i < count; ++i)
        instances[i].renderer->DrawSubMesh(instances[i].subMeshIndex, channels);
}

class RenderLoopTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        DrawLog().clear();
        PassNames().clear();
        camera = &MakeCamera("cam");
        camera->GetSettingsInternal().clearFlags = 1;
        seams.skybox = true;
        SetRenderLoopSeams(&loopSeams);
        SetRenderMultipleFunction(&LogBatch);
    }
    void TearDown() override
    {
        SetRenderMultipleFunction(nullptr);
        SetRenderLoopSeams(nullptr);
        for (auto& renderable : renderables)
            manager->RemoveRenderable(renderable.get());
        renderers.clear();
        std::vector<Object*> materials;
        Object::FindAllDerivedObjectPointers(CLASS_Material, &materials, false);
        for (Object* material : materials)
            Object::Destroy(material);
        for (Shader* shader : shaders)
            Object::Destroy(shader);
        Shader::CleanupDefaultShader();
        CameraTest::TearDown();
    }

    // A parsed shader; its passes' names go into the pass-name map.
    Shader& MakeShader(const std::string& text)
    {
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
        shader->SetScriptText(text);
        shader->ParseShader(shader->GetScript());
        shader->PostParse();
        shaders.push_back(shader);
        const Prismal::IntShader* parsed = shader->GetParsedShader();
        for (int s = 0; parsed && s < parsed->GetSubShaderCount(); ++s)
        {
            const Prismal::SubShader& sub = parsed->GetSubShader(s);
            for (int p = 0; p < sub.GetTotalPassCount(); ++p)
                PassNames().emplace_back(&sub.GetPass(p)->GetChannels(), sub.GetPass(p)->GetName());
        }
        return *shader;
    }
    // A material of the shader with a fixed queue.
    static Velto::Material& MakeMaterial(Shader& shader, int32_t queue = 2000)
    {
        Velto::Material* material = Velto::Material::CreateMaterial(shader, 0);
        material->SetQueueWord(Velto::Material::kQueueFixedBit | uint32_t(queue));
        return *material;
    }
    LoopRenderer& MakeRenderer(const std::string& name, Velto::Material* material, float distance = 10.0f)
    {
        renderers.push_back(std::make_unique<LoopRenderer>(name));
        LoopRenderer& renderer = *renderers.back();
        renderer.SetDistance(distance);
        if (material)
            renderer.materials.push_back(PPtr<Velto::Material>(material));
        nodes.push_back(&renderer.visible);
        return renderer;
    }
    void AddRenderable(int32_t queue)
    {
        renderables.push_back(std::make_unique<LoggingRenderable>(queue));
        manager->AddRenderable(queue, renderables.back().get());
    }
    void Render(int32_t path = RenderLoop::kPathForward, bool noRenderables = false)
    {
        camera->GetRenderLoop().Render(*camera, path, nodes, noRenderables);
    }

    Camera* camera = nullptr;
    LoggingLoopSeams loopSeams;
    std::vector<Shader*> shaders;
    std::vector<std::unique_ptr<LoopRenderer>> renderers;
    std::vector<std::unique_ptr<LoggingRenderable>> renderables;
    VisibleNodeList nodes;
};

// One plain pass: light mode ALWAYS, drawn by the forward path.
constexpr const char kUnlitShader[] = R"(Shader "Unlit" { SubShader { Pass { Name "P" } } })";
// A forward subshader with a base and an additive pass.
constexpr const char kForwardShader[] = R"(Shader "Fwd" { SubShader {
    Pass { Name "BASE" Tags { "LightMode" = "ForwardBase" } }
    Pass { Name "ADD" Tags { "LightMode" = "ForwardAdd" } } } })";
// Only a vertex-lit subshader.
constexpr const char kVertexLitShader[] = R"(Shader "VLit" { SubShader {
    Pass { Name "V" Tags { "LightMode" = "Vertex" } }
    Pass { Name "VLM" Tags { "LightMode" = "VertexLM" } } } })";
} // namespace camera_tests
