#include "Tests/Camera/GUITestSupport.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <cstdio>
#include <cstring>

namespace gui_tests
{
namespace
{
// Two passes, each binding the main texture, so a draw per pass shows.
const char kGUITextureShader[] = R"(Shader "Hidden/Internal-GUITexture" {
    Properties { _MainTex ("Texture", 2D) = "white" {} }
    SubShader {
        Lighting Off Cull Off ZWrite Off ZTest Always
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass { SetTexture [_MainTex] { combine primary * texture double } }
        Pass { SetTexture [_MainTex] { combine texture } }
    }
})";
} // namespace

VELTO_IMPLEMENT_CLASS(ProbeElement)

std::vector<std::string>& DrawLog()
{
    // One log serves the whole process and callers get a reference to it, so entries stay until
    // someone clears it; SetUp does so for each case.
    static std::vector<std::string> log;
    return log;
}

void DeclareGUITestClasses()
{
    // Tests add this component by its class name, so the class has to be declared while the object
    // model starts.
    ProbeElement::DeclareClass();
}

void ProbeElement::Draw(const Rectf& r)
{
    // Without a current camera, or with one that has no game object, the entry starts with "?". A
    // full window drawn by "Cam" for "Listed" gives "Cam Listed 0,0,480,320", since %g prints
    // whole numbers without decimals.
    Camera* camera = GetRenderManagerPtr() ? GetRenderManagerPtr()->GetCurrentCamera() : nullptr;
    const char* cameraName = camera && camera->GetGameObject() ? camera->GetGameObject()->GetName() : "?";
    char rect[64];
    std::snprintf(rect, sizeof(rect), " %g,%g,%g,%g", double(r.x), double(r.y), double(r.width), double(r.height));
    DrawLog().push_back(std::string(cameraName) + " " + GetGameObject()->GetName() + rect);
}

bool RecordingGUIVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                               void** outVertices, void** outIndices)
{
    // A refusal leaves the output pointers untouched and records no chunk, just the count.
    if (refuse)
    {
        ++refused;
        return false;
    }
    Chunk chunk;
    chunk.channelMask = channelMask;
    chunk.maxVertices = maxVertices;
    chunk.maxIndices = maxIndices;
    chunk.mode = renderMode;
    chunks.push_back(chunk);
    // Both buffers are refilled for each chunk, so a vertex or index that is counted but never
    // written shows this pattern, not data from the previous chunk. The refill may also move the
    // memory, so pointers from an earlier call must not be kept.
    m_VertexMemory.assign(size_t(maxVertices) * sizeof(Vertex), 0xCD);
    m_IndexMemory.assign(maxIndices, 0xCDCD);
    *outVertices = m_VertexMemory.data();
    *outIndices = m_IndexMemory.data();
    return true;
}

void RecordingGUIVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    // Needs a preceding GetChunk that succeeded, with counts no larger than the maximums asked for
    // there. The used part is copied out because the next GetChunk overwrites the working buffers.
    Chunk& chunk = chunks.back();
    chunk.vertexCount = actualVertices;
    chunk.indexCount = actualIndices;
    chunk.vertices.resize(actualVertices);
    std::memcpy(chunk.vertices.data(), m_VertexMemory.data(), actualVertices * sizeof(Vertex));
    chunk.indices.assign(m_IndexMemory.begin(), m_IndexMemory.begin() + actualIndices);
}

void RecordingGUIVBO::DrawChunk(const ChannelAssigns&, uint32_t primitiveCount)
{
    // A draw with nothing to draw from is counted instead of recorded, so a test can detect it.
    if (refuse || chunks.empty())
    {
        ++drawsWithoutChunk;
        return;
    }
    const GfxDevice& device = GetGfxDevice();
    // Several draws can add to the same chunk, one for each shader pass for example. The matrices
    // are copied now because the device's current ones may change before the test looks.
    chunks.back().draws.push_back(
        {primitiveCount, Matrix4x4f(device.GetViewMatrix()), Matrix4x4f(device.GetProjectionMatrix())});
}

void GUITest::SetUp()
{
    // Comes first because the objects created below by class identifier need their classes
    // registered.
    StartObjectModelForTests(&RegisterRenderingClasses, &DeclareGUITestClasses);
    DrawLog().clear();
    SetGfxDevice(&device);
    ResetGraphicsCaps();
    device.dynamicVBO = &vbo;
    persistent.reset(new PathNamePersistentManager(0, 2));
    persistent->EnsureMinimumFileInstanceID();

    // The built-in resources file with the GUI texture shader.
    std::string error;
    // The provider has to be registered before the resources file is written, and the file written
    // and remapped before InitializeResources. A failed assertion here leaves SetUp early, and the
    // test body is then skipped.
    ASSERT_TRUE(RegisterBuiltinResourceProvider(
        "Internal-GUITexture.shader", "Shader",
        [] {
            std::string ignored;
            return static_cast<Object*>(BuildShader(kGUITextureShader, &ignored));
        },
        &error))
        << error;
    const std::string path = m_Folder.Path() + "/velto default resources";
    ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
    persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
    GetBuiltinResourceManager().InitializeResources();

    manager =
        static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kRenderManager, manager);
    time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kTimeManager, time);
    SetCameraRenderSeams(&m_Seams);
    // This size is where the 0,0,480,320 rectangles in the expected logs come from; a camera on
    // the lower half gets 0,0,480,160.
    manager->SetWindowRect(Rectf(0.0f, 0.0f, 480.0f, 320.0f), nullptr);
}

void GUITest::TearDown()
{
    // Identifiers are kept instead of pointers, so an object already destroyed, by the test or
    // along with its parent, is looked up, not found and skipped.
    for (int32_t id : gameObjects)
        if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
            DestroyGameObjectHierarchy(*gameObject);
    for (int32_t id : objects)
        if (Object* object = Object::LookupInstanceID(id))
            Object::Destroy(object);
    SetCameraRenderSeams(nullptr);
    // Each table entry is cleared before its manager is destroyed, so the table never points to a
    // dead object.
    ManagerTable::Set(kTimeManager, nullptr);
    Object::Destroy(time);
    ManagerTable::Set(kRenderManager, nullptr);
    Object::Destroy(manager);
    // The shared GUI texture material and the shader loaded from the resources
    // file hold states of this case's device: the next case's device loads its own.
    for (int32_t classID : {int32_t(CLASS_Material), int32_t(CLASS_Shader)})
    {
        // The identifiers are collected first and looked up again one by one, since destroying one
        // object may remove another in the list. Materials go before the shaders they use.
        std::vector<int32_t> live;
        Object::FindAllDerivedObjects(classID, &live, false);
        for (int32_t instanceID : live)
            if (Object* object = Object::LookupInstanceID(instanceID))
                Object::Destroy(object);
    }
    ClearBuiltinResourceProviders();
    persistent.reset();
    ResetGraphicsCaps();
    // The device is detached last, after the objects that hold its states are gone.
    SetGfxDevice(nullptr);
}

Velto::GameObject& GUITest::MakeObject(const char* name, const std::vector<const char*>& components,
                                       const Vector3f& position, int32_t layer)
{
    static const char* const kTransform[] = {"Transform", nullptr};
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, kTransform);
    gameObjects.push_back(gameObject->GetInstanceID());
    gameObject->SetLayer(layer);
    Transform& transform = *gameObject->QueryComponent<Transform>();
    transform.SetLocalPosition(position);
    // Everything made here, cameras included, starts with zero scale; a test that depends on scale
    // must set it afterwards.
    transform.SetLocalScale(Vector3f(0.0f, 0.0f, 0.0f));
    for (const char* component : components)
    {
        std::string error;
        // ASSERT_NE would need a function returning void, so a component that can't be added is
        // reported and the loop goes on.
        EXPECT_NE(AddComponentByName(*gameObject, component, &error), nullptr) << component << ": " << error;
    }
    return *gameObject;
}

Camera& GUITest::MakeCamera(const char* name, bool withGUILayer)
{
    Velto::GameObject& gameObject = MakeObject(name, {});
    auto* camera = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, kCreateObjectDefault));
    camera->ResetToDefaults();
    // Each camera gets a depth one higher than the previous one, so cameras render in the order
    // they were made.
    camera->SetDepth(nextDepth);
    nextDepth += 1.0f;
    gameObject.AddComponentInternal(camera);
    if (withGUILayer)
    {
        std::string error;
        EXPECT_NE(AddComponentByName(gameObject, "GUILayer", &error), nullptr) << error;
    }
    return *camera;
}

GUITexture& GUITest::MakeGUITexture(const char* name, Texture* texture, const Vector3f& position, const Rectf& inset,
                                    int32_t layer)
{
    // Position and layer are already set when the component is added.
    Velto::GameObject& gameObject = MakeObject(name, {"GUITexture"}, position, layer);
    GUITexture& element = ComponentOf<GUITexture>(gameObject);
    element.SetTexture(texture);
    element.SetPixelInset(inset);
    return element;
}

Texture2D& GUITest::MakeTexture(int width, int height, bool mipMaps)
{
    auto* texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
    texture->ResetToDefaults();
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, mipMaps ? Texture2D::kMipMapFlag : 0, 1));
    // Filling with 0xFF makes each RGBA32 pixel opaque white; a 32 by 32 base level takes 32 * 32
    // * 4 = 4096 bytes.
    if (texture->GetImageData())
        std::memset(texture->GetImageData(), 0xFF, size_t(texture->GetCompleteImageSize()));
    // A texture with a zero side is still returned and tracked, but never uploaded.
    if (width > 0 && height > 0)
        texture->UploadTexture(false);
    objects.push_back(texture->GetInstanceID());
    return *texture;
}

void GUITest::RenderFrame()
{
    manager->RenderCameras();
}

Transform& GUITest::TransformOf(Velto::Component& component)
{
    // The component must be attached to a game object that has a transform, as those from
    // MakeObject do; neither pointer is checked.
    return *component.GetGameObject()->QueryComponent<Transform>();
}
} // namespace gui_tests
