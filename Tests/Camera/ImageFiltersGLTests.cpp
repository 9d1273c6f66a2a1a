// Image filters on the OpenGL ES 2.0 device over a headless context, with the
// built-in copy shader loaded from a builder-made data folder. Test filters
// Blit through an inverting material and log what they were handed: the
// chain's textures (the camera's, one spare, the screen), its order by
// priority, its copy under force, its refusal without render textures, the
// screen grab of a camera drawing over another's picture, and a chain
// changed from inside a callback. Blit's pass check and flipped sources too.
#include "External/prismal/Library/properties.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Filters/RendererTestSupport.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int kSize = 64;
typedef std::array<int, 3> Pixel;

constexpr const char kInvert[] = R"(Shader "Test/Invert" {
    Properties { _MainTex ("Source", 2D) = "white" {} }
    SubShader { Pass { ZTest Always Cull Off ZWrite Off Lighting Off
        SetTexture [_MainTex] { combine one - texture } } } })";
constexpr const char kTwoPasses[] = R"(Shader "Test/Two Passes" {
    Properties { _MainTex ("Source", 2D) = "white" {} }
    SubShader {
        Pass { ZTest Always Cull Off ZWrite Off SetTexture [_MainTex] { combine texture } }
        Pass { ZTest Always Cull Off ZWrite Off SetTexture [_MainTex] { combine texture } } } })";
constexpr const char kFlat[] = R"(Shader "Test/Flat" {
    Properties { _Color ("Color", Color) = (1, 0, 0, 1) }
    SubShader { Pass { Lighting Off Color [_Color] } } })";

// What a test filter does when it runs, by its object's instance identifier.
std::map<int32_t, std::function<void(RenderTexture*, RenderTexture*)>>& Actions()
{
    static std::map<int32_t, std::function<void(RenderTexture*, RenderTexture*)>> actions;
    return actions;
}
std::map<int32_t, int32_t>& Priorities()
{
    static std::map<int32_t, int32_t> priorities;
    return priorities;
}
void RunAction(Object* object, RenderTexture* source, RenderTexture* destination)
{
    Actions()[object->GetInstanceID()](source, destination);
}
int32_t PriorityOf(Object* object)
{
    return Priorities()[object->GetInstanceID()];
}

class ImageFiltersGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterEngineModules);
        Actions().clear();
        Priorities().clear();
        GlesContextSettings settings;
        settings.apiVersion = 2;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(m_Context, settings);
        m_Platform.framebuffer = m_Context->GetFramebuffer();
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        m_Device.reset(GfxDeviceGLES20::Create(m_Context->GetApi(), &m_Platform));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device.get());
        Prismal::InitializeGlobalProperties();
        RenderBufferManager::Initialize();
        ASSERT_TRUE(ImageFiltersSupported()) << "llvmpipe renders into textures of any size";

        // The built-in copy shader, by resource name.
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        std::string error;
        ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
        const std::string path = m_Folder.Path() + "/velto default resources";
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        GetBuiltinResourceManager().InitializeResources();

        NewManager(CLASS_TimeManager, kTimeManager);
        auto* renderManager = static_cast<RenderManager*>(NewManager(CLASS_RenderManager, kRenderManager));
        renderManager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)), nullptr);
        NewManager(CLASS_Scene, kScene);

        m_Camera = &NewCamera("camera", ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
        m_Invert = &NewMaterial(NewShader(kInvert));
    }
    void TearDown() override
    {
        for (int32_t id : m_Objects)
        {
            Object* object = Object::LookupInstanceID(id);
            if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
                DestroyGameObjectHierarchy(*gameObject);
            else if (object)
                Object::Destroy(object);
        }
        for (auto it = m_Managers.rbegin(); it != m_Managers.rend(); ++it)
        {
            ManagerTable::Set(it->first, nullptr);
            Object::Destroy(it->second);
        }
        RenderTexture::SetActive(nullptr);
        CleanupImageFilters();
        RenderBufferManager::Cleanup();
        ClearBuiltinResourceProviders();
        DestroyAllLiveObjects();
        Shader::CleanupDefaultShader();
        Prismal::CleanupGlobalProperties();
        m_Persistent.reset();
        SetGfxDevice(nullptr);
        m_Device.reset();
        m_Context.reset();
        ResetGraphicsCaps();
    }

    GameManager* NewManager(int32_t classID, int32_t slot)
    {
        auto* manager = static_cast<GameManager*>(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(slot, manager);
        m_Managers.emplace_back(slot, manager);
        return manager;
    }
    Velto::GameObject& NewObject(const char* name, const char* const* components)
    {
        Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, components);
        m_Objects.push_back(gameObject->GetInstanceID());
        return *gameObject;
    }
    // At (0, 0, -5) looking along +z, clearing to `background`.
    Camera& NewCamera(const char* name, const ColorRGBAf& background)
    {
        static const char* const kCamera[] = {"Transform", "Camera", nullptr};
        Velto::GameObject& cameraObject = NewObject(name, kCamera);
        renderer_tests::SetLocalPosition(cameraObject, Vector3f(0.0f, 0.0f, -5.0f));
        Camera& camera = *cameraObject.QueryComponent<Camera>();
        camera.GetSettingsInternal().clearFlags = kCameraClearSolidColor;
        camera.GetSettingsInternal().backgroundColor = background;
        camera.MarkMatricesDirty();
        return camera;
    }
    Shader& NewShader(const char* text)
    {
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
        m_Objects.push_back(shader->GetInstanceID());
        shader->SetScriptText(text);
        shader->ParseShader(shader->GetScript());
        shader->PostParse();
        return *shader;
    }
    Velto::Material& NewMaterial(Shader& shader)
    {
        Velto::Material* material = Velto::Material::CreateMaterial(shader, 0);
        m_Objects.push_back(material->GetInstanceID());
        return *material;
    }
    // A red box of half size 1 on the left of the camera's view (x -1.5).
    void NewRedBox()
    {
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
        m_Objects.push_back(mesh->GetInstanceID());
        std::vector<Vector3f> corners;
        for (int i = 0; i < 8; ++i)
            corners.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        const uint32_t indices[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        EXPECT_TRUE(mesh->SetVertices(corners.data(), 8));
        EXPECT_TRUE(mesh->SetTriangles(indices, 36, 0, false));
        mesh->RecalculateBounds();
        static const char* const kMeshObject[] = {"Transform", "MeshFilter", "MeshRenderer", nullptr};
        Velto::GameObject& object = NewObject("box", kMeshObject);
        object.QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer& renderer = *object.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(0, &NewMaterial(NewShader(kFlat)));
        renderer_tests::SetLocalPosition(object, Vector3f(-1.5f, 0.0f, 0.0f));
    }

    // A filter on the camera whose object is a new game object.
    ImageFilter AddFilter(Camera& camera, int32_t priority, std::function<void(RenderTexture*, RenderTexture*)> action)
    {
        static const char* const kNothing[] = {nullptr};
        const int32_t id = NewObject("filter", kNothing).GetInstanceID();
        Actions()[id] = std::move(action);
        Priorities()[id] = priority;
        const ImageFilter filter{id, &RunAction, &PriorityOf};
        camera.GetImageFilters().AddImageFilter(filter);
        return filter;
    }
    // A filter that logs its name and what it was handed, then inverts.
    ImageFilter AddInverter(Camera& camera, const std::string& name, int32_t priority = 0)
    {
        return AddFilter(camera, priority, [this, name](RenderTexture* source, RenderTexture* destination) {
            const std::string from = Name(source);
            const std::string to = Name(destination);
            m_Log.push_back(name + " " + from + " -> " + to + " taken " +
                            std::to_string(GetRenderBufferManager().GetTakenSet().size()));
            Blit(source, destination, m_Invert, -1);
        });
    }
    std::string Name(RenderTexture* texture)
    {
        if (!texture)
            return "screen";
        for (size_t i = 0; i < m_Seen.size(); ++i)
            if (m_Seen[i] == texture)
                return "T" + std::to_string(i);
        m_Seen.push_back(texture);
        return "T" + std::to_string(m_Seen.size() - 1);
    }

    static void Draw(Camera& camera)
    {
        Renderer::ProcessPendingUpdates();
        camera.Cull();
        camera.Render(Camera::kRenderFlagSetViewport, nullptr, "");
    }
    Pixel Read(int x, int y)
    {
        uint8_t rgba[4] = {};
        EXPECT_TRUE(m_Device->ReadPixels(x, y, 1, 1, rgba));
        return {rgba[0], rgba[1], rgba[2]};
    }
    // The screen's pixel, whatever target was left active.
    Pixel ReadScreen(int x, int y)
    {
        RenderTexture::SetActive(nullptr);
        return Read(x, y);
    }
    static bool Near(const Pixel& a, const Pixel& b)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > 8)
                return false;
        return true;
    }
    // The box on the left, the background at the right.
    void ExpectPicture(const Pixel& box, const Pixel& background)
    {
        EXPECT_PRED2(Near, ReadScreen(16, kSize / 2), box);
        EXPECT_PRED2(Near, ReadScreen(56, kSize / 2), background);
    }

    class Platform final : public GlesDevicePlatform
    {
    public:
        GLuint framebuffer = 0;
        GLuint GetSystemFramebuffer() const override { return framebuffer; }
    };

    TempFolder m_Folder;
    std::unique_ptr<HeadlessGlesContext> m_Context;
    Platform m_Platform;
    std::unique_ptr<GfxDevice> m_Device;
    std::unique_ptr<PersistentManager> m_Persistent;
    std::vector<int32_t> m_Objects;
    std::vector<std::pair<int32_t, GameManager*>> m_Managers;
    Camera* m_Camera = nullptr;
    Velto::Material* m_Invert = nullptr;
    std::vector<std::string> m_Log;
    std::vector<RenderTexture*> m_Seen;
};

const Pixel kRed{255, 0, 0}, kBlue{0, 0, 255}, kCyan{0, 255, 255}, kYellow{255, 255, 0}, kGreen{0, 255, 0};

TEST_F(ImageFiltersGLTest, OneFilterReadsTheCamerasTextureAndWritesTheScreenWithoutASpare)
{
    NewRedBox();
    AddInverter(*m_Camera, "invert");
    Draw(*m_Camera);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"invert T0 -> screen taken 1"}));
    ExpectPicture(kCyan, kYellow);
    EXPECT_TRUE(GetRenderBufferManager().GetTakenSet().empty());
    EXPECT_EQ(m_Camera->GetImageFilters().GetTemporaryTexture(), nullptr);
}

TEST_F(ImageFiltersGLTest, ThreeFiltersPingPongBetweenTheCamerasTextureAndOneSpare)
{
    NewRedBox();
    AddInverter(*m_Camera, "a");
    AddInverter(*m_Camera, "b");
    AddInverter(*m_Camera, "c");
    Draw(*m_Camera);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"a T0 -> T1 taken 2", "b T1 -> T0 taken 2", "c T0 -> screen taken 2"}));
    ExpectPicture(kCyan, kYellow);
    EXPECT_TRUE(GetRenderBufferManager().GetTakenSet().empty());
    EXPECT_EQ(GetRenderBufferManager().GetFreeList().size(), 2u);
}

TEST_F(ImageFiltersGLTest, PrioritiesOrderTheChainAndEqualOnesKeepTheirOrder)
{
    std::vector<std::string> order;
    const auto log = [&order](const char* name) {
        return [&order, name](RenderTexture*, RenderTexture*) { order.push_back(name); };
    };
    AddFilter(*m_Camera, 2, log("2 first"));
    AddFilter(*m_Camera, 1, log("1"));
    const ImageFilter twice = AddFilter(*m_Camera, 2, log("2 second"));
    m_Camera->GetImageFilters().AddImageFilter(twice);
    Draw(*m_Camera);
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2 first", "2 second", "2 second"}));

    // Removing a filter added twice removes both entries.
    m_Camera->GetImageFilters().RemoveImageFilter(twice);
    order.clear();
    Draw(*m_Camera);
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2 first"}));
}

TEST_F(ImageFiltersGLTest, ForceWithoutFiltersCopiesTheCamerasTextureToItsTarget)
{
    GetRenderManager().SetCurrentCamera(m_Camera);
    ImageFilters filters;
    filters.Prepare(true);
    RenderTexture* texture = filters.GetTemporaryTexture();
    ASSERT_NE(texture, nullptr);
    RenderTexture::SetActive(texture);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_Device->Clear(kGfxClearAll, green, 1.0f, 0);
    filters.DoRender(nullptr, true);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_PRED2(Near, ReadScreen(kSize / 2, kSize / 2), kGreen);
    EXPECT_EQ(filters.GetTemporaryTexture(), nullptr);
    EXPECT_TRUE(GetRenderBufferManager().GetTakenSet().empty());
}

TEST_F(ImageFiltersGLTest, WithoutRenderTexturesTheCameraDrawsToItsTargetAndTheErrorComesOnce)
{
    NewRedBox();
    AddInverter(*m_Camera, "invert");
    GetGraphicsCaps().hasRenderToTexture = false;
    LogCapture log;
    Draw(*m_Camera);
    Draw(*m_Camera);
    EXPECT_EQ(log.Count("can't use image filters (npot-RT are not supported or RT are disabled completely)"), 1);
    EXPECT_TRUE(m_Log.empty());
    ExpectPicture(kRed, kBlue);
}

TEST_F(ImageFiltersGLTest, BlitRefusesAPassBeyondTheMaterialsAndLeavesTheDestinationActive)
{
    Velto::Material& twoPasses = NewMaterial(NewShader(kTwoPasses));
    ASSERT_EQ(twoPasses.GetPassCount(), 2);
    RenderTexture* source = GetRenderBufferManager().GetTempBuffer(kSize, kSize, 0, 0, false, false);
    RenderTexture* destination = GetRenderBufferManager().GetTempBuffer(kSize, kSize, 0, 0, false, false);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    RenderTexture::SetActive(source);
    m_Device->Clear(kGfxClearAll, red, 1.0f, 0);
    RenderTexture::SetActive(destination);
    m_Device->Clear(kGfxClearAll, blue, 1.0f, 0);
    RenderTexture::SetActive(nullptr);

    LogCapture log;
    Blit(source, destination, &twoPasses, 2);
    Blit(source, destination, &twoPasses, -2);
    EXPECT_EQ(log.Count("Invalid pass number for Graphics.Blit"), 2);
    EXPECT_EQ(RenderTexture::GetActive(), destination);
    EXPECT_PRED2(Near, Read(kSize / 2, kSize / 2), kBlue);
    // Pass 1 is there.
    Blit(source, destination, &twoPasses, 1);
    EXPECT_PRED2(Near, Read(kSize / 2, kSize / 2), kRed);
    GetRenderBufferManager().ReleaseTempBuffer(source);
    GetRenderBufferManager().ReleaseTempBuffer(destination);
}

TEST_F(ImageFiltersGLTest, ASourceMarkedFlippedIsDrawnUpsideDown)
{
    RenderTexture* source = GetRenderBufferManager().GetTempBuffer(kSize, kSize, 0, 0, false, false);
    RenderTexture::SetActive(source);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_Device->Clear(kGfxClearAll, red, 1.0f, 0);
    // The lower half green.
    m_Device->SetScissorRect(0, 0, kSize, kSize / 2);
    m_Device->Clear(kGfxClearAll, green, 1.0f, 0);
    m_Device->DisableScissor();

    BlitCopy(source, nullptr);
    EXPECT_PRED2(Near, Read(kSize / 2, 8), kGreen);
    EXPECT_PRED2(Near, Read(kSize / 2, kSize - 8), kRed);
    source->SetTexelSize(source->GetTexelSize().x, -std::abs(source->GetTexelSize().y));
    BlitCopy(source, nullptr);
    EXPECT_PRED2(Near, Read(kSize / 2, 8), kRed);
    EXPECT_PRED2(Near, Read(kSize / 2, kSize - 8), kGreen);
    GetRenderBufferManager().ReleaseTempBuffer(source);
}

// A camera that only clears depth draws over another's picture: it cannot
// render into its own texture, so it grabs its pixel rectangle of the frame
// after drawing, and its filter shows both cameras' drawing inverted there.
TEST_F(ImageFiltersGLTest, ACameraDrawingOverAnothersPictureGrabsItsRectangleForTheFilters)
{
    Camera& over = NewCamera("over", ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f));
    over.GetSettingsInternal().clearFlags = kCameraClearDepthOnly;
    // The left three quarters of the screen.
    over.SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.75f, 1.0f));
    over.GetSettingsInternal().cullingMask.m_Bits = 1u << 3;
    over.MarkMatricesDirty();
    ASSERT_TRUE(over.UsesScreenGrab());
    NewRedBox();
    AddInverter(over, "invert");

    // The first camera draws the box over blue; the second draws nothing of
    // its own (its mask sees only layer 3) and inverts what lies under it.
    Draw(*m_Camera);
    Draw(over);
    ASSERT_EQ(m_Log.size(), 1u);
    EXPECT_EQ(m_Log[0], "invert T0 -> screen taken 1");
    EXPECT_PRED2(Near, ReadScreen(30, kSize / 2), kYellow);
    EXPECT_PRED2(Near, ReadScreen(60, kSize / 2), kBlue);
    // The box stands at x -1.5 of the first camera's view: left of the
    // centre, under the second camera's rectangle.
    bool cyan = false;
    for (int x = 0; x < 40; ++x)
        cyan = cyan || Near(ReadScreen(x, kSize / 2), kCyan);
    EXPECT_TRUE(cyan);
}

// A filter that disables the next one mid-chain, and one whose object is
// gone: the chain passes over both, and the picture still reaches the screen.
TEST_F(ImageFiltersGLTest, FiltersRemovedOrDestroyedDuringTheChainArePassedOver)
{
    NewRedBox();
    ImageFilter second;
    const ImageFilter first = AddFilter(*m_Camera, 0, [&](RenderTexture* source, RenderTexture* destination) {
        const std::string from = Name(source);
        m_Log.push_back("first " + from + " -> " + Name(destination));
        m_Camera->GetImageFilters().RemoveImageFilter(second);
        Blit(source, destination, m_Invert, -1);
    });
    second = AddInverter(*m_Camera, "second", 1);
    const ImageFilter third = AddInverter(*m_Camera, "third", 2);
    Draw(*m_Camera);
    // The second is passed over: the third reads what the first wrote.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"first T0 -> T1", "third T1 -> screen taken 2"}));
    ExpectPicture(kRed, kBlue);

    // The last one's object is gone: what the chain made so far is copied.
    m_Log.clear();
    Object::Destroy(Object::LookupInstanceID(third.instanceID));
    Draw(*m_Camera);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"first T0 -> T1"}));
    ExpectPicture(kCyan, kYellow);
    (void)first;
}
} // namespace

namespace
{
// A camera with a filter draws into its filter texture, not the screen: when
// its filter writes nothing, the screen keeps what the camera below drew.
TEST_F(ImageFiltersGLTest, ACameraWithAFilterThatWritesNothingLeavesTheScreenAsItWas)
{
    Camera& under = NewCamera("under", ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    int calls = 0;
    AddFilter(*m_Camera, 0, [&calls](RenderTexture*, RenderTexture*) { ++calls; });
    Draw(under);
    Draw(*m_Camera);
    EXPECT_EQ(calls, 1);
    EXPECT_PRED2(Near, ReadScreen(kSize / 2, kSize / 2), kRed);
}

// Whatever a filter leaves active (nothing written, or a texture of the
// chain), the camera's target is active once the chain ends: the GUI layer
// draws there next, and the chain's textures go back to the pool, where the
// active one would later be released and destroyed while still bound.
TEST_F(ImageFiltersGLTest, TheCamerasTargetIsActiveAfterTheChainWhateverTheFiltersLeftActive)
{
    auto* texture =
        static_cast<RenderTexture*>(Object::CreateByClassID(CLASS_RenderTexture, 0, nullptr, kCreateObjectDefault));
    m_Objects.push_back(texture->GetInstanceID());
    texture->SetWidth(kSize);
    texture->SetHeight(kSize);
    texture->AfterLoad(kAfterLoadCreatedAtRuntime);

    struct Case
    {
        const char* name;
        bool toTexture;
        int filters;
        bool activateSource;
    };
    const Case cases[] = {
        {"writes nothing, to the screen", false, 1, false},
        {"writes nothing, to a texture", true, 1, false},
        {"leaves its source active, to the screen", false, 1, true},
        {"two filters leave their sources active, to a texture", true, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Camera& camera = NewCamera(c.name, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f));
        camera.SetTargetTexture(c.toTexture ? texture : nullptr);
        for (int i = 0; i < c.filters; ++i)
        {
            AddFilter(camera, 0, [&c](RenderTexture* source, RenderTexture*) {
                if (c.activateSource)
                    RenderTexture::SetActive(source);
            });
        }
        LogCapture log;
        Draw(camera);
        EXPECT_EQ(RenderTexture::GetActive(), c.toTexture ? texture : nullptr);
        GetRenderBufferManager().ReleaseAll();
        EXPECT_EQ(log.Size(), 0u) << (log.Size() ? log.Entries()[0].message : "");
    }
}
} // namespace
