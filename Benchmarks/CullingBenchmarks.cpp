// Culling 5,000 renderers, half of them in the frustum, through the culler
// (scene walk, layer tests, visible-node refresh and the camera's list)
// against a bare frustum test of the same boxes, measured in the same run;
// compare the rows as a ratio:
//   BM_CullerCull5000 / BM_BareFrustumTest5000
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Keep this even: the boxes alternate in front and behind, and the culler benchmark expects
// exactly kCount / 2 visible, here 2500.
constexpr int kCount = 5000;

// A renderer that is only a fixed box. It draws nothing and has no materials, so a cull over these
// measures the culler's own work plus these small virtual calls.
class BoxRenderer final : public BaseRenderer
{
public:
    explicit BoxRenderer(const AABB& box) : BaseRenderer(0), m_Box(box) {}
    void Render(int32_t, const ChannelAssigns&) override {}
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
    // Centred on the origin, because the world matrix already carries the translation to the box's
    // centre.
    void GetLocalAABB(AABB& box) const override { box = AABB(Vector3f(0, 0, 0), m_Box.GetExtent()); }
    void UpdateVisibleNode(VisibleNode& node, uint32_t flags) override
    {
        // The box never moves, so the matrix is written only when the flags mark the transform
        // dirty.
        if (flags & kVisibleNodeTransformDirty)
            node.worldMatrix.SetTranslate(m_Box.GetCenter());
    }
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 0; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return PPtr<Velto::Material>(); }

private:
    AABB m_Box;
};

struct World
{
    Velto::Scene* scene = nullptr;
    std::vector<std::unique_ptr<BoxRenderer>> renderers;
    // The same boxes the renderers hold by value, laid out contiguously for the bare test.
    std::vector<AABB> boxes;
    Matrix4x4f worldToClip;

    // Classes are registered and initialised before CreateByClassID makes the scene, and the scene
    // exists before renderers are added to it.
    World()
    {
        SetMainThreadID();
        RegisterRenderingClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kScene, scene);
        // Projection alone, with no view matrix: the camera sits at the origin.
        worldToClip.SetPerspective(60.0f, 1.0f, 0.3f, 1000.0f);
        // Alternately in front of the camera (it looks down -z) and behind it.
        for (int i = 0; i < kCount; ++i)
        {
            // Depth runs from 10 to 109: i = 0 gives z = -10 (visible), i = 1 gives z = 11
            // (behind). In front, x stays within 3.5 and y within 2.5 including the extent, while
            // the 60 degree frustum is about 5.5 to each side at z = -9.5, so no front box is cut
            // off.
            const float z = (i % 2 == 0 ? -1.0f : 1.0f) * (10.0f + float(i % 100));
            boxes.emplace_back(Vector3f(float(i % 7) - 3.0f, float(i % 5) - 2.0f, z), Vector3f(0.5f, 0.5f, 0.5f));
            renderers.push_back(std::make_unique<BoxRenderer>(boxes.back()));
            // The scene gets a reference to the heap object, which stays put when the vector of
            // pointers grows.
            scene->AddRenderer(*renderers.back());
        }
    }
};

World& GetWorld()
{
    // Built on the first call, which both benchmarks make before their timed loops.
    static World world;
    return world;
}

void BM_CullerCull5000(benchmark::State& state)
{
    World& world = GetWorld();
    Culler culler;
    VisibleNodeList out;
    out.reserve(kCount);
    const float relative[32] = {};
    for (auto _ : state)
    {
        out.clear();
        culler.Cull(Vector3f(0, 0, 0), world.worldToClip, ~0u, relative, nullptr, out, true, 1);
        benchmark::DoNotOptimize(out.data());
    }
    // Cleared in each iteration, the list holds the last pass only.
    if (out.size() != size_t(kCount / 2))
        state.SkipWithError("expected half of the renderers to be visible");
    // The world outlives this call and the library may run the function several times, so its
    // nodes are dropped here.
    world.scene->DestroyAllVisibleNodes();
}
BENCHMARK(BM_CullerCull5000);

void BM_BareFrustumTest5000(benchmark::State& state)
{
    World& world = GetWorld();
    Plane planes[6];
    // Extracted once, outside the timing, so the loop costs only the box tests and the list.
    ExtractProjectionPlanes(world.worldToClip, planes);
    std::vector<const AABB*> out;
    out.reserve(kCount);
    for (auto _ : state)
    {
        out.clear();
        for (const AABB& box : world.boxes)
            if (AABBTouchesPlanes(box, planes))
                out.push_back(&box);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BareFrustumTest5000);
} // namespace

BENCHMARK_MAIN();
