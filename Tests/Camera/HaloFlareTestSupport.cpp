/*
 * Builds a small engine around each halo and flare test and records what is drawn. SetUp starts
 * the object model, installs the recording device and buffer, writes a resources file with two
 * small shaders to a temporary folder, and then makes the managers and a camera. The Make
 * functions add objects and note the IDs by which TearDown finds them again. During a draw,
 * GetChunk opens a record, ReleaseChunk stores the vertices and DrawChunk adds the matrices, so
 * the calls must come in that order. TearDown removes objects before managers, and the device
 * last.
 */
#include "Tests/Camera/HaloFlareTestSupport.h"

#include "External/prismal/Library/properties.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <cstring>

namespace halo_flare_tests
{
namespace
{
// The property name _HaloFalloff is what binds the texture, so it must match the name the halo
// code sets.
const char kHaloShader[] = R"(Shader "Hidden/Internal-Halo" {
    Properties { _HaloFalloff ("Falloff", 2D) = "white" {} }
    SubShader {
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_HaloFalloff] { combine texture * primary } }
    }
})";
const char kFlareShader[] = R"(Shader "Hidden/Internal-Flare" {
    Properties { _FlareTexture ("Flare", 2D) = "black" {} }
    SubShader {
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_FlareTexture] { combine texture * primary } }
    }
})";

// The lambda keeps the pointer and not a copy, so the text must outlive the registration, as the
// constant arrays above do. The error string reports on the registration alone, not on the
// shader's build.
bool Provide(const char* name, const char* text, std::string* error)
{
    return RegisterBuiltinResourceProvider(
        name, "Shader",
        [text] {
            std::string ignored;
            return static_cast<Object*>(BuildShader(text, &ignored));
        },
        error);
}
} // namespace

VELTO_IMPLEMENT_CLASS(RaycastDouble)

void DeclareHaloFlareTestClasses()
{
    Flare::DeclareClass();
    LensFlare::DeclareClass();
    Halo::DeclareClass();
    HaloLayer::DeclareClass();
    RaycastDouble::DeclareClass();
}

// Does no geometry: the answer is whatever the test put in `hit`, and the arguments are stored for
// checking.
bool RaycastDouble::RaycastAny(const Ray& ray, float distance, int32_t layerMask)
{
    ++casts;
    lastOrigin = ray.origin;
    lastDirection = ray.direction;
    lastDistance = distance;
    lastLayerMask = layerMask;
    return hit;
}

// All chunks share one block of memory, so a chunk must be released before the next is asked for,
// or its vertices are overwritten. There is no index memory, and callers get null for it.
bool RecordingVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t, RenderMode renderMode,
                            void** outVertices, void** outIndices)
{
    // A refusal leaves no record and does not touch the output pointers.
    if (refuse)
        return false;
    Chunk chunk;
    chunk.channelMask = channelMask;
    chunk.maxVertices = maxVertices;
    chunk.mode = renderMode;
    chunks.push_back(chunk);
    // Filled with a pattern, so a vertex left unwritten shows.
    m_Memory.assign(maxVertices, Vertex{Vector3f(-999.0f, -999.0f, -999.0f), ColorRGBA32(1, 2, 3, 4), Vector2f()});
    *outVertices = m_Memory.data();
    *outIndices = nullptr;
    return true;
}

void RecordingVBO::ReleaseChunk(uint32_t actualVertices, uint32_t)
{
    // Copies only the vertices the caller says it wrote. The count must not exceed the maximum
    // asked for, since the block is no longer than that.
    chunks.back().vertices.assign(m_Memory.begin(), m_Memory.begin() + actualVertices);
}

void RecordingVBO::DrawChunk(const ChannelAssigns&, uint32_t primitiveCount)
{
    // Fails the test and returns, where back() on an empty vector would be undefined.
    ASSERT_FALSE(chunks.empty());
    const GfxDevice& device = GetGfxDevice();
    // The matrices are copied now because the device's own change with later draws.
    chunks.back().draws.push_back(
        {primitiveCount, Matrix4x4f(device.GetViewMatrix()), Matrix4x4f(device.GetWorldMatrix())});
}

void HaloFlareTest::SetUp()
{
    // The classes must be declared first, since the objects below are created by class ID.
    StartObjectModelForTests(&RegisterRenderingClasses, &DeclareHaloFlareTestClasses);
    SetGfxDevice(&device);
    ResetGraphicsCaps();
    device.dynamicVBO = &vbo;
    Prismal::InitializeGlobalProperties();
    persistent.reset(new PathNamePersistentManager(0, 2));
    persistent->EnsureMinimumFileInstanceID();

    std::string error;
    // Both providers must be registered before the file is written, because its contents come from
    // them. A failed ASSERT here leaves the managers null; TearDown still runs and copes with
    // empty slots.
    ASSERT_TRUE(Provide("Internal-Halo.shader", kHaloShader, &error)) << error;
    ASSERT_TRUE(Provide("Internal-Flare.shader", kFlareShader, &error)) << error;
    const std::string path = m_Folder.Path() + "/velto default resources";
    ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
    // Sends the built-in file name to the temporary file, so it has to come before
    // InitializeResources looks for it.
    persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
    GetBuiltinResourceManager().InitializeResources();

    manager =
        static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kRenderManager, manager);
    manager->SetWindowRect(Rectf(0.0f, 0.0f, 320.0f, 480.0f), nullptr);
    time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kTimeManager, time);
    settings =
        static_cast<RenderSettings*>(Object::CreateByClassID(CLASS_RenderSettings, 0, nullptr, kCreateObjectDefault));
    settings->ResetToDefaults();
    ManagerTable::Set(kRenderSettings, settings);
    halos = static_cast<HaloManager*>(Object::CreateByClassID(CLASS_HaloManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kHaloManager, halos);
    halos->AfterLoad(0);
    // Made last, when the render manager is already in its slot.
    camera = &MakeCamera();
    manager->SetCurrentCamera(camera);
}

void HaloFlareTest::TearDown()
{
    // IDs and not pointers are kept, so an object that a test has destroyed itself is simply not
    // found.
    for (int32_t id : gameObjects)
        if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
            DestroyGameObjectHierarchy(*gameObject);
    for (int32_t id : objects)
        if (Object* object = Object::LookupInstanceID(id))
            Object::Destroy(object);
    CleanupFlareManager();
    // Reverse order of creation. SetUp leaves the physics slot empty; it is listed for a test that
    // puts a RaycastDouble there.
    for (int32_t slot : {kHaloManager, kRenderSettings, kTimeManager, kRenderManager, kPhysicsManager})
    {
        GameManager* slotManager = ManagerTable::Get(slot);
        // Emptied before the manager is destroyed, so that nothing can reach it through the table
        // meanwhile.
        ManagerTable::Set(slot, nullptr);
        if (slotManager)
            Object::Destroy(slotManager);
    }
    ClearBuiltinResourceProviders();
    persistent.reset();
    Prismal::CleanupGlobalProperties();
    ResetGraphicsCaps();
    // The device is a member of the fixture and dies with it, so the global pointer must not
    // outlast this call.
    SetGfxDevice(nullptr);
}

Velto::GameObject& HaloFlareTest::MakeObject(const char* name, const Vector3f& position, int32_t layer)
{
    static const char* const kTransform[] = {"Transform", nullptr};
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, kTransform);
    gameObjects.push_back(gameObject->GetInstanceID());
    gameObject->SetLayer(layer);
    gameObject->QueryComponent<Transform>()->SetLocalPosition(position);
    return *gameObject;
}

Camera& HaloFlareTest::MakeCamera(const Vector3f& position)
{
    Velto::GameObject& gameObject = MakeObject("camera", position);
    auto* made = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, kCreateObjectDefault));
    made->ResetToDefaults();
    // The camera belongs to its game object from here on and is destroyed with it, so its ID is
    // not listed separately.
    gameObject.AddComponentInternal(made);
    return *made;
}

Light& HaloFlareTest::MakeHaloLight(const Vector3f& position, int32_t layer)
{
    Velto::GameObject& gameObject = MakeObject("light", position, layer);
    auto* light = static_cast<Light*>(Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault));
    light->ResetToDefaults();
    light->SetDrawHalo(true);
    gameObject.AddComponentInternal(light);
    // Comes last, so the light wakes with its halo flag set and its game object and layer in
    // place.
    light->AfterLoad(0);
    return *light;
}

Flare& HaloFlareTest::MakeFlare(int32_t layout)
{
    auto* flare = static_cast<Flare*>(Object::CreateByClassID(Flare::kClassID, 0, nullptr, kCreateObjectDefault));
    flare->ResetToDefaults();
    flare->SetTextureLayout(layout);
    // A flare has no game object to take it along, so it needs its own entry for TearDown.
    objects.push_back(flare->GetInstanceID());
    return *flare;
}

void HaloFlareTest::RenderHalos()
{
    // Set again on each call, as a test may have made another camera current.
    manager->SetCurrentCamera(camera);
    halos->RenderRenderable();
}
} // namespace halo_flare_tests
