// Forward light selection for 1,000 objects and 8 point lights (candidate
// search with the spatial tests in object space, importance sort, forward
// assignment and blending into the loops' byte buffers) against a bare loop
// doing the same world-space distance tests and importances, measured in the
// same run; compare the rows as a ratio:
//   BM_FindForwardLights1000x8 / BM_BareDistanceTests1000x8
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// With 25 objects to a row these make 40 rows, so the grid spans x 0 to 19.2 and z 0 to 11.7.
constexpr int kObjects = 1000;
constexpr int kLights = 8;

// Stands in for a real renderer so that only light selection is measured. The getters with out
// parameters write nothing, so whatever the benchmark needs from them has to be stored in the
// scene node and VisibleNode by hand, as World's constructor does.
class LayerRenderer final : public BaseRenderer
{
public:
    LayerRenderer() : BaseRenderer(0) {}
    void Render(int32_t, const ChannelAssigns&) override {}
    void GetWorldPositionAndRotation(Vector3f&, Quaternionf&) const override {}
    void GetWorldMatrixAndInverse(Matrix4x4f&, Matrix4x4f&) const override {}
    void GetWorldMatrix(Matrix4x4f&) const override {}
    void GetWorldAABB(AABB&) const override {}
    void GetLocalAABB(AABB&) const override {}
    void UpdateVisibleNode(VisibleNode&, uint32_t) override {}
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 0; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return PPtr<Velto::Material>(); }
};

// The VisibleNode points at the scene node of the renderer beside it, so a LitObject must stay at
// one address once it is wired up.
struct LitObject
{
    LayerRenderer renderer;
    VisibleNode visible;
};

struct World
{
    RenderSettings* settings = nullptr;
    std::vector<Light*> lights;
    // Held by pointer so that growth of the vector does not move the objects and break their node
    // pointers.
    std::vector<std::unique_ptr<LitObject>> objects;

    World()
    {
        // Everything below is created by class ID, so the classes have to be registered and
        // initialised before the first CreateByClassID.
        SetMainThreadID();
        RegisterRenderingClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        settings = static_cast<RenderSettings*>(
            Object::CreateByClassID(CLASS_RenderSettings, 0, nullptr, kCreateObjectDefault));
        settings->ResetToDefaults();
        ManagerTable::Set(kRenderSettings, settings);

        static const char* const kComponents[] = {"Transform", nullptr};
        for (int i = 0; i < kLights; ++i)
        {
            Velto::GameObject* gameObject = CreateGameObjectWithComponents("light", kComponents);
            // Two rows of four lights, 6 apart and 1 above the objects: light 5 lands at (6, 1,
            // 6).
            gameObject->QueryComponent<Transform>()->SetLocalPosition(
                Vector3f(float(i % 4) * 6.0f, 1.0f, float(i / 4) * 6.0f));
            auto* light = static_cast<Light*>(Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault));
            light->ResetToDefaults();
            // Intensities climb from 1.0 to 2.75, so two lights at equal distance still differ in
            // importance.
            light->SetIntensity(1.0f + 0.25f * float(i));
            light->SetRange(9.0f);
            gameObject->AddComponentInternal(light);
            // This list serves the bare loop only; FindForwardLights is handed no lights by the
            // benchmark.
            lights.push_back(light);
        }
        for (int i = 0; i < kObjects; ++i)
        {
            auto object = std::make_unique<LitObject>();
            // Object 26, for example, sits at (0.8, 0, 0.3).
            const Vector3f position(float(i % 25) * 0.8f, 0.0f, float(i / 25) * 0.3f);
            object->visible.worldMatrix.SetTranslate(position);
            object->visible.localAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
            // Must agree with the matrix and local box above. The matrix only translates, so the
            // half-size stays 0.5, and the object-space and world-space tests see the same box.
            object->renderer.GetSceneNode().worldAABB = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
            object->visible.node = &object->renderer.GetSceneNode();
            objects.push_back(std::move(object));
        }
    }
};

// Built on the first call and shared by both benchmarks. The library may call a benchmark function
// several times, and the static keeps class registration from running again.
World& GetWorld()
{
    static World world;
    return world;
}

void BM_FindForwardLights1000x8(benchmark::State& state)
{
    World& world = GetWorld();
    const LightManager& manager = world.settings->GetLightManager();
    GrowableByteBuffer blocks;
    GrowableByteBuffer scratch;
    const ColorRGBAf ambient = world.settings->GetAmbientLight();
    int64_t lightsChosen = 0;
    for (auto _ : state)
    {
        // Each iteration starts at offset 0 again, so the blocks do not pile up from one pass to
        // the next.
        blocks.Rewind(0);
        for (const auto& object : world.objects)
        {
            // The result is an offset into blocks, not a pointer, so it still holds if the buffer
            // grows; the pointer is taken afterwards and dropped before the next call.
            const size_t offset =
                manager.FindForwardLights(object->visible, false, false, 2, false, ambient, blocks, scratch);
            const auto* block = blocks.At<ForwardLightsBlock>(offset);
            lightsChosen += block->addLightCount + block->vertexLightCount;
        }
        benchmark::DoNotOptimize(blocks.GetData());
    }
    // A run in which no light was ever chosen would time only rejections, so it is reported as an
    // error.
    if (lightsChosen == 0)
        state.SkipWithError("no object was reached by a light");
}
BENCHMARK(BM_FindForwardLights1000x8);

// The same world-space overlap and distance tests and importances, summed.
void BM_BareDistanceTests1000x8(benchmark::State& state)
{
    World& world = GetWorld();
    for (auto _ : state)
    {
        float total = 0.0f;
        for (const auto& object : world.objects)
        {
            const AABB& box = object->renderer.GetSceneNode().worldAABB;
            for (const Light* light : world.lights)
            {
                const float range = light->GetRange();
                // The cube around the light rejects first, then the sphere trims its corners.
                // Light 0 at (0, 1, 0) and object 685 at (8, 0, 8.1) pass the cube test, since the
                // gaps of 7.5 and 7.6 are below 9, but the squared distance of about 114 exceeds
                // 81.
                if (!AABBsOverlap(box, AABB(light->GetWorldPosition(), Vector3f(range, range, range))))
                    continue;
                if (!SphereIntersectsAABB(box, Sphere(light->GetWorldPosition(), range)))
                    continue;
                // The attenuation is taken at the squared distance from the box centre, so no
                // square root is needed here.
                total += GetLightLuminance(*light) *
                         light->AttenuationAt(SqrMagnitude(box.GetCenter() - light->GetWorldPosition()));
            }
        }
        // Using the sum keeps the compiler from dropping the whole loop.
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_BareDistanceTests1000x8);
} // namespace

BENCHMARK_MAIN();
