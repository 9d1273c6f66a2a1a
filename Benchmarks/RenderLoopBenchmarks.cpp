// A camera's frame over 5,000 renderers on the recording device (pass-level
// recording off): the cull through the culler, then the render loop's entries,
// split, forward-loop pass choice, light blocks, sort and draw through the
// batch renderer, against a bare frustum test of the same boxes plus a
// std::sort of 5,000 24-byte keys. Half of the renderers are in view, over
// three materials (one transparent). Compare the rows as a ratio:
//   BM_CullAndRenderLoop5000 / BM_BareCullAndSort5000
// or read it from BM_LoopAgainstBareCullAndSort5000's "x_bare", which times
// both in alternating rounds of one run.
// The renderers stand in for mesh renderers: batchable, with a draw that
// does nothing, so the figure is the loop's own cost, not the meshes'.
#include "Benchmarks/BareCullAndSort.h"
#include "Benchmarks/InterleavedRatio.h"
#include "External/prismal/Library/properties.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr int kCount = 5000;

class BoxMeshRenderer final : public BaseRenderer, public BatchableRenderer
{
public:
    BoxMeshRenderer(const AABB& box, PPtr<Velto::Material> material) : BaseRenderer(0), m_Box(box), m_Material(material)
    {
    }
    void Render(int32_t, const ChannelAssigns&) override {}
    void DrawSubMesh(int, const ChannelAssigns&) override {}
    int GetRendererType() const override { return kRendererTypeMesh; }
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const override
    {
        position = m_Box.GetCenter();
        rotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const override
    {
        matrix.SetTranslate(m_Box.GetCenter());
        inverse.SetTranslate(-m_Box.GetCenter());
    }
    void GetWorldMatrix(Matrix4x4f& matrix) const override { matrix.SetTranslate(m_Box.GetCenter()); }
    void GetWorldAABB(AABB& box) const override { box = m_Box; }
    void GetLocalAABB(AABB& box) const override { box = AABB(Vector3f(0, 0, 0), m_Box.GetExtent()); }
    void UpdateVisibleNode(VisibleNode& node, uint32_t flags) override
    {
        if (flags & kVisibleNodeTransformDirty)
        {
            node.worldMatrix.SetTranslate(m_Box.GetCenter());
            node.transformType = 2;
        }
        if (flags & kVisibleNodeBoundsDirty)
            node.localAABB = AABB(Vector3f(0, 0, 0), m_Box.GetExtent());
    }
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 1; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return m_Material; }

private:
    AABB m_Box;
    PPtr<Velto::Material> m_Material;
};

const char kShaderText[] = R"(Shader "Bench" { SubShader { Pass { } } })";

struct World
{
    TestGfxDevice device;
    Velto::Scene* scene = nullptr;
    RenderManager* manager = nullptr;
    Camera* camera = nullptr;
    Shader* shader = nullptr;
    std::vector<std::unique_ptr<BoxMeshRenderer>> renderers;
    std::vector<AABB> boxes;

    World()
    {
        StartObjectModelForTests(&RegisterRenderingClasses);
        SetGfxDevice(&device);
        device.recordPassCalls = false;
        Prismal::InitializeGlobalProperties();
        manager =
            static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kRenderManager, manager);
        scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kScene, scene);

        static const char* const kComponents[] = {"Transform", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("camera", kComponents);
        camera = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, kCreateObjectDefault));
        camera->ResetToDefaults();
        camera->GetSettingsInternal().farClip = 1000.0f;
        gameObject->AddComponentInternal(camera);

        shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
        shader->SetScriptText(kShaderText);
        shader->ParseShader(shader->GetScript());
        shader->PostParse();
        Velto::Material* materials[3];
        for (int m = 0; m < 3; ++m)
        {
            materials[m] = Velto::Material::CreateMaterial(*shader, 0);
            materials[m]->SetQueueWord(Velto::Material::kQueueFixedBit | (m == 2 ? 3000u : 2000u));
        }
        // Alternately in front of the camera (it looks down +z) and behind it.
        for (int i = 0; i < kCount; ++i)
        {
            const float z = (i % 2 == 0 ? 1.0f : -1.0f) * (10.0f + float(i % 100));
            boxes.emplace_back(Vector3f(float(i % 7) - 3.0f, float(i % 5) - 2.0f, z), Vector3f(0.5f, 0.5f, 0.5f));
            renderers.push_back(std::make_unique<BoxMeshRenderer>(boxes.back(), materials[(i / 2) % 3]));
            scene->AddRenderer(*renderers.back());
        }
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

// One camera frame: the cull, then the forward loop over what it kept.
struct LoopFrame
{
    VisibleNodeList nodes;
    float relative[32] = {};
    int32_t frame = 0;

    LoopFrame() { nodes.reserve(kCount); }

    void operator()()
    {
        Camera& camera = *GetWorld().camera;
        nodes.clear();
        camera.GetOrCreateCuller().Cull(camera.GetWorldPosition(), camera.GetWorldToClipMatrix(), ~0u, relative,
                                        nullptr, nodes, true, ++frame);
        camera.GetRenderLoop().Render(camera, RenderLoop::kPathForward, nodes, false);
        benchmark::DoNotOptimize(nodes.data());
    }
};

void BM_CullAndRenderLoop5000(benchmark::State& state)
{
    LoopFrame loop;
    for (auto _ : state)
        loop();
    if (loop.nodes.size() != size_t(kCount / 2))
        state.SkipWithError("expected half of the renderers to be visible");
}
BENCHMARK(BM_CullAndRenderLoop5000);

void BM_BareCullAndSort5000(benchmark::State& state)
{
    BareCullAndSort floor(GetWorld().camera->GetWorldToClipMatrix(), GetWorld().boxes);
    for (auto _ : state)
        floor();
    if (floor.KeptCount() != size_t(kCount / 2))
        state.SkipWithError("expected half of the boxes to be visible");
}
BENCHMARK(BM_BareCullAndSort5000);

// The two rows above in alternating rounds of 50 frames: "x_bare" is the
// loop's frame as a ratio to the floor's, the median of the rounds' ratios.
void BM_LoopAgainstBareCullAndSort5000(benchmark::State& state)
{
    LoopFrame loop;
    BareCullAndSort floor(GetWorld().camera->GetWorldToClipMatrix(), GetWorld().boxes);
    TimeInterleavedRatio(state, 50, "x_bare", loop, floor);
}
BENCHMARK(BM_LoopAgainstBareCullAndSort5000)->Iterations(21)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
