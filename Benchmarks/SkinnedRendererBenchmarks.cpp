// One frame of sixteen skinned renderers (65,000 vertices each, the most a
// mesh takes; 4 bones per vertex, normals, uv0 and tangents, 30 bones) on the
// recording device, with W workers. The figure is the speed-up of W workers
// against 0 workers measured in the same run.

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kRenderers = 16;
constexpr int kVertices = Mesh::kMaxVertices;
constexpr int kBones = 30;

// Built once, in an order that matters: the device and the mesh classes come before the first
// object made by class ID. Sixteen renderers then share one mesh and one set of bones, and each is
// rendered once here, so the timed loop is left with the skinning update alone.
struct SkinnedScene
{
    TestGfxDevice device;
    std::vector<SkinnedMeshRenderer*> renderers;

    SkinnedScene()
    {
        SetGfxDevice(&device);
        StartObjectModelForTests(&RegisterMeshClasses);
        ManagerTable::Set(
            kScene, static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault)));
        // Entry b of bones and entry b of poses must belong to the same bone, because the vertex
        // influences name bones by index.
        std::vector<PPtr<Transform>> bones;
        std::vector<Matrix4x4f> poses;
        for (int b = 0; b < kBones; ++b)
        {
            const char* names[] = {"Transform", nullptr};
            Velto::GameObject* bone = CreateGameObjectWithComponents("bone", names);
            auto* transform = bone->QueryComponent<Transform>();
            transform->SetLocalPosition(Vector3f(float(b) * 0.1f, 0, 0));
            // The bind pose is taken while the bone is only translated; the rotation on the next
            // line then moves the bone away from it. Bone 10 binds at x = 1.0 and ends turned by
            // 0.1 radians. With the two lines swapped, the pose would cancel the rotation.
            poses.push_back(transform->GetWorldToLocalMatrix());
            transform->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.01f * float(b)));
            bones.emplace_back(transform);
        }
        auto* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
        std::vector<Vector3f> vertices, normals;
        std::vector<Vector2f> uv;
        std::vector<Vector4f> tangents;
        std::vector<BoneInfluence> skin;
        for (int v = 0; v < kVertices; ++v)
        {
            // 101 and 37 share no factor, so positions repeat only after 3737 vertices, within x 0
            // to 3.0 and y 0 to 3.6.
            vertices.emplace_back(float(v % 101) * 0.03f, float(v % 37) * 0.1f, 0.0f);
            normals.emplace_back(0.0f, 0.0f, 1.0f);
            uv.emplace_back(0.5f, 0.5f);
            tangents.emplace_back(1.0f, 0.0f, 0.0f, 1.0f);
            // The weights add up to 1 and the four bones always differ: vertex 25 takes bones 25,
            // 2, 8 and 16.
            skin.push_back(
                {{0.4f, 0.3f, 0.2f, 0.1f}, {v % kBones, (v + 7) % kBones, (v + 13) % kBones, (v + 21) % kBones}});
        }
        mesh->SetVertices(vertices.data(), kVertices);
        mesh->SetNormals(normals.data(), kVertices);
        mesh->SetUV(uv.data(), kVertices);
        mesh->SetTangents(tangents.data(), kVertices);
        mesh->SetBoneWeights(skin.data(), kVertices);
        mesh->SetBindPoses(poses.data(), kBones);
        // One triangle is enough, since the timed work goes by vertices and not by indices.
        const uint32_t indices[] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, false);
        ChannelAssigns lit;
        lit.Bind(kVertexChannelVertex, kShaderInputVertex);
        lit.Bind(kVertexChannelNormal, kShaderInputNormal);
        lit.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0);
        lit.Bind(kVertexChannelTangent, kShaderInputTexCoord0 + 1);
        for (int r = 0; r < kRenderers; ++r)
        {
            const char* names[] = {"Transform", "SkinnedMeshRenderer", nullptr};
            Velto::GameObject* object = CreateGameObjectWithComponents("skinned", names);
            auto* renderer = object->QueryComponent<SkinnedMeshRenderer>();
            renderer->SetQuality(4);
            renderer->SetBones(bones);
            renderer->SetSharedMesh(mesh);
            // Called by hand because no camera culls in this benchmark.
            renderer->OnBecameVisible();
            renderer->Render(0, lit);
            renderers.push_back(renderer);
        }
    }
};

// Built on the first call and kept for every worker count, so all runs skin the same data.
SkinnedScene& Shared()
{
    static SkinnedScene scene;
    return scene;
}

void BM_SkinnedFrame16Renderers(benchmark::State& state)
{
    (void)Shared();
    const int workers = int(state.range(0));
    // Each run has its own scheduler, destroyed after the loop so that the next run can start one
    // with another worker count.
    CreateJobScheduler(workers);
    // Every renderer is visible, so each frame skins all sixteen.
    for (auto _ : state)
    {
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        benchmark::ClobberMemory();
    }
    DestroyJobScheduler();
    state.counters["workers"] = double(workers);
    state.SetItemsProcessed(state.iterations() * kRenderers * kVertices);
}
// Wall-clock time is needed here: the default CPU time covers the main thread only and would leave
// out the work done on the workers.
BENCHMARK(BM_SkinnedFrame16Renderers)->Arg(0)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
