#pragma once
// Halos and flares on the recording device: a camera at the origin looking
// along +z (so a point at world z = d lies at camera-space z = -d), the
// level's render settings and halo manager, and a built-in resources file
// whose "Internal-Halo.shader" and "Internal-Flare.shader" are small shaders
// of one pass. The dynamic buffer records every chunk (vertices decoded) and
// every draw with the device's view matrix at that moment. Flare, LensFlare,
// Halo and HaloLayer are declared by the program, as the player does not.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/GfxDevice/TestGfxDevice.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halo_flare_tests
{
// One vertex as halos and flares lay it out.
struct Vertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};

class RecordingVBO final : public DynamicVBO
{
public:
    struct Draw
    {
        uint32_t primitives;
        Matrix4x4f view;
        Matrix4x4f world;
    };
    struct Chunk
    {
        uint32_t channelMask = 0;
        uint32_t maxVertices = 0;
        RenderMode mode = kDrawIndexedTriangles;
        std::vector<Vertex> vertices; // as released
        std::vector<Draw> draws;
    };

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount) override;

    // Every chunk refused.
    bool refuse = false;
    std::vector<Chunk> chunks;

private:
    std::vector<Vertex> m_Memory;
};

void DeclareHaloFlareTestClasses();

// Answers every ray cast with `hit`, and remembers the last one.
class RaycastDouble final : public GlobalGameManager
{
    VELTO_DECLARE_CLASS_WITH_ID(RaycastDouble, GlobalGameManager, 191, false)
public:
    RaycastDouble(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode) {}
    bool RaycastAny(const Ray& ray, float distance, int32_t layerMask) override;

    bool hit = false;
    int casts = 0;
    Vector3f lastOrigin{0.0f, 0.0f, 0.0f};
    Vector3f lastDirection{0.0f, 0.0f, 0.0f};
    float lastDistance = 0.0f;
    int32_t lastLayerMask = 0;
};

class HaloFlareTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object with a transform at `position` on `layer`.
    Velto::GameObject& MakeObject(const char* name, const Vector3f& position, int32_t layer = 0);
    Camera& MakeCamera(const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f));
    // A point light of range 10 with m_DrawHalo, enabled, woken.
    Light& MakeHaloLight(const Vector3f& position, int32_t layer = 0);
    Flare& MakeFlare(int32_t layout = 0);
    template <class T>
    T& AddComponent(Velto::GameObject& gameObject)
    {
        std::string error;
        Velto::Component* component = AddComponentWithRequirements(gameObject, T::kClassID, nullptr, &error);
        EXPECT_NE(component, nullptr) << error;
        return *static_cast<T*>(component);
    }
    static Transform& TransformOf(Velto::Component& component)
    {
        return *component.GetGameObject()->QueryComponent<Transform>();
    }
    // The halo manager draws for the current camera.
    void RenderHalos();

    TestGfxDevice device;
    RecordingVBO vbo;
    RenderManager* manager = nullptr;
    TimeManager* time = nullptr;
    RenderSettings* settings = nullptr;
    HaloManager* halos = nullptr;
    Camera* camera = nullptr;
    std::vector<int32_t> gameObjects;
    std::vector<int32_t> objects;
    std::unique_ptr<PersistentManager> persistent;

private:
    TempFolder m_Folder;
};
} // namespace halo_flare_tests
