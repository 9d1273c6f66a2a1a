#pragma once
// Lights on game objects with the level's render settings (and so its light
// list), the recording device and the global property sheet, for the tests of
// lights, per-object light selection and render settings. Objects to light
// are plain visible-node records with a renderer that only knows its layer.

#include "External/prismal/Library/properties.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Camera/CameraTestSupport.h"

#include <memory>

namespace light_tests
{
// A renderer that is only a layer (selection asks for nothing else).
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
    int32_t GetLayer() const override { return layer; }
    int32_t GetMaterialCount() const override { return 0; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return PPtr<Velto::Material>(); }

    int32_t layer = 0;
};

// One object as the render loops hand it over: world matrix T x R x S
// (uniform scale), its local box and the world box around it.
struct LitObject
{
    LayerRenderer renderer;
    VisibleNode visible;

    LitObject(const Vector3f& position, const Quaternionf& rotation, float scale, const Vector3f& localExtent)
    {
        visible.worldMatrix.SetTRS(position, rotation, Vector3f(scale, scale, scale));
        visible.inverseScale = 1.0f / scale;
        visible.localAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), localExtent);
        TransformAABBByMatrix(visible.localAABB, visible.worldMatrix, renderer.GetSceneNode().worldAABB);
        visible.node = &renderer.GetSceneNode();
    }
    explicit LitObject(const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f))
        : LitObject(position, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, Vector3f(0.5f, 0.5f, 0.5f))
    {
    }
};

struct LightSpec
{
    int32_t type = kLightPoint;
    Vector3f position{0.0f, 0.0f, 0.0f};
    Quaternionf rotation{0.0f, 0.0f, 0.0f, 1.0f};
    float intensity = 1.0f;
    float range = 10.0f;
    int32_t renderMode = kLightRenderModeAuto;
    ColorRGBAf color{1.0f, 1.0f, 1.0f, 1.0f};
    float spotAngle = 30.0f;
    uint32_t cullingMask = 0xFFFFFFFFu;
};

inline Quaternionf Degrees(const Vector3f& axis, float degrees)
{
    return AxisAngleToQuaternion(axis, degrees * float(M_PI) / 180.0f);
}

class LightTest : public camera_tests::CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Prismal::InitializeGlobalProperties();
        settings = static_cast<RenderSettings*>(
            Object::CreateByClassID(CLASS_RenderSettings, 0, nullptr, kCreateObjectDefault));
        settings->ResetToDefaults();
        ManagerTable::Set(kRenderSettings, settings);
        SetEnabledShaderKeywords(0);
    }
    void TearDown() override
    {
        for (int32_t id : lightObjects)
        {
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        }
        ManagerTable::Set(kRenderSettings, nullptr);
        Object::Destroy(settings);
        Prismal::CleanupGlobalProperties();
        CameraTest::TearDown();
    }

    LightManager& Manager() { return settings->GetLightManager(); }

    // A light on its own active game object, set up before it joins (and so
    // registers with the light list).
    Light& MakeLight(const LightSpec& spec, bool enabled = true)
    {
        static const char* const kComponents[] = {"Transform", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("light", kComponents);
        lightObjects.push_back(gameObject->GetInstanceID());
        Transform& transform = *gameObject->QueryComponent<Transform>();
        transform.SetLocalPosition(spec.position);
        transform.SetLocalRotation(spec.rotation);
        auto* light = static_cast<Light*>(Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault));
        light->ResetToDefaults();
        light->SetType(spec.type);
        light->SetIntensity(spec.intensity);
        light->SetRange(spec.range);
        light->SetRenderMode(spec.renderMode);
        light->SetColor(spec.color);
        light->SetSpotAngle(spec.spotAngle);
        light->SetCullingMask(spec.cullingMask);
        light->SetEnabledInternal(enabled);
        gameObject->AddComponentInternal(light);
        light->AfterLoad(0);
        return *light;
    }
    static Transform& TransformOf(Light& light) { return *light.GetGameObject()->QueryComponent<Transform>(); }

    RenderSettings* settings = nullptr;
    std::vector<int32_t> lightObjects;
};
} // namespace light_tests
