#pragma once
// A renderer for culling tests: a component with a box at a world position
// and a layer, counting what the culling scene asks of it and logging its
// notifications; and a fixture that adds a culling scene to the camera
// fixture and uses the real culler (the seams' defaults).

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Camera/CameraTestSupport.h"

namespace camera_tests
{
constexpr int32_t kTestRendererClassID = 166;

class TestRenderer : public Velto::Component, public BaseRenderer
{
    VELTO_DECLARE_CLASS_WITH_ID(TestRenderer, Component, kTestRendererClassID, false)
public:
    TestRenderer(BaseAllocator* allocator, int32_t mode) : Component(allocator, mode), BaseRenderer(0) {}
    static void PostInitializeClass();

    void Render(int32_t, const ChannelAssigns&) override {}
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const override
    {
        position = box.GetCenter();
        rotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const override
    {
        matrix.SetTranslate(box.GetCenter());
        inverse.SetTranslate(-box.GetCenter());
    }
    void GetWorldMatrix(Matrix4x4f& matrix) const override { matrix.SetTranslate(box.GetCenter()); }
    void GetWorldAABB(AABB& out) const override { out = box; }
    void GetLocalAABB(AABB& out) const override { out = AABB(Vector3f(0, 0, 0), box.GetExtent()); }
    void UpdateVisibleNode(VisibleNode& node, uint32_t flags) override
    {
        ++updates;
        lastUpdateFlags = flags;
        node.wantsWillRenderObject = wantsWillRender ? 1 : 0;
        if (flags & kVisibleNodeTransformDirty)
            node.worldMatrix.SetTranslate(box.GetCenter());
    }
    void OnBecameVisible() override
    {
        Log().push_back(Name() + " visible");
        if (onVisible)
            onVisible();
    }
    void OnBecameInvisible() override { Log().push_back(Name() + " invisible"); }
    int32_t GetLayer() const override { return layer; }
    int32_t GetMaterialCount() const override { return 0; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return PPtr<Velto::Material>(); }
    Velto::Component* GetMessageReceiver() override { return this; }

    void WillRenderObject()
    {
        Log().push_back(Name() + " OnWillRenderObject");
        if (onWillRender)
            onWillRender();
    }
    std::string Name() const { return GetGameObject() ? GetGameObject()->GetName() : "?"; }

    AABB box = AABB(Vector3f(0.0f, 0.0f, -10.0f), Vector3f(1.0f, 1.0f, 1.0f));
    int32_t layer = 0;
    bool wantsWillRender = false;
    int updates = 0;
    uint32_t lastUpdateFlags = 0;
    std::function<void()> onWillRender;
    std::function<void()> onVisible;
};

class CullingTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        SetCameraRenderSeams(nullptr);
        scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kScene, scene);
    }
    void TearDown() override
    {
        for (int32_t id : gameObjects)
        {
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        }
        gameObjects.clear();
        ManagerTable::Set(kScene, nullptr);
        Object::Destroy(scene);
        CameraTest::TearDown();
        EXPECT_EQ(GetLiveVisibleNodeCount(), 0u);
        EXPECT_EQ(GetActiveRenderCount(), 0);
    }

    // A renderer in the scene, at z = -distance in front of a camera at the
    // origin that looks down -z.
    TestRenderer& MakeRenderer(const char* name, float distance = 10.0f, int32_t layer = 0, bool inScene = true)
    {
        static const char* const kComponents[] = {"TestRenderer", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, kComponents);
        gameObjects.push_back(gameObject->GetInstanceID());
        TestRenderer& renderer = *gameObject->QueryComponent<TestRenderer>();
        renderer.box = AABB(Vector3f(0.0f, 0.0f, -distance), Vector3f(1.0f, 1.0f, 1.0f));
        renderer.layer = layer;
        if (inScene)
            scene->AddRenderer(renderer);
        return renderer;
    }

    // World-to-clip of a perspective camera at the origin looking down -z,
    // far plane at 100.
    static Matrix4x4f Frustum()
    {
        Matrix4x4f m;
        m.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        return m;
    }

    // One cull through a culler, as a camera's cull does.
    void CullWith(Culler& culler, VisibleNodeList& out, uint32_t mask = ~0u, const float* relative = nullptr,
                  int32_t frame = 0, bool usePVS = true, const Vector3f& position = Vector3f(0, 0, 0))
    {
        static const float kNone[32] = {};
        // As the camera does: each cull fills an emptied list.
        out.clear();
        culler.Cull(position, Frustum(), mask, relative ? relative : kNone, nullptr, out, usePVS, frame);
    }

    static std::vector<std::string> Names(const VisibleNodeList& list)
    {
        std::vector<std::string> names;
        for (VisibleNode* node : list)
            names.push_back(static_cast<TestRenderer*>(node->node->renderer)->Name());
        return names;
    }

    Velto::Scene* scene = nullptr;
};
} // namespace camera_tests
