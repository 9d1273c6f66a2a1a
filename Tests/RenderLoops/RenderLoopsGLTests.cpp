// The render loops on real devices. On OpenGL ES 1.1 the vertex-lit loop sets
// a material up once per light list and sends its combiners once. On OpenGL
// ES 2.0 the replacement loop: a camera rendered
// explicitly with a flat-colour replacement shader shows each object in the
// colour its "RenderType" selects, and the camera's depth-and-normals pass
// (through the built-in "Hidden/Camera-DepthNormalTexture") fills its texture
// where objects are and leaves the clear elsewhere.
#include "External/prismal/Library/properties.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Filters/RendererTestSupport.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Side of the square framebuffer in pixels; the window rectangle and the pixels the tests read are
// worked out from it.
constexpr int kSize = 64;
typedef std::array<int, 4> Pixel;

// Objects tagged "Opaque" draw red, "TransparentCutout" green.
constexpr const char kFlatReplacement[] = R"(Shader "Test/Flat Replacement" {
    SubShader { Tags { "RenderType" = "Opaque" } Pass { Lighting Off Color (1, 0, 0, 1) } }
    SubShader { Tags { "RenderType" = "TransparentCutout" } Pass { Lighting Off Color (0, 1, 0, 1) } }
})";
// This shader and the two below draw plain white, so a red or green pixel can come only from the
// replacement shader.
constexpr const char kOpaque[] = R"(Shader "Test/Opaque" { SubShader { Tags { "RenderType" = "Opaque" }
    Pass { Lighting Off Color (1, 1, 1, 1) } } })";
constexpr const char kCutout[] = R"(Shader "Test/Cutout" { SubShader { Tags { "RenderType" = "TransparentCutout" }
    Pass { Lighting Off Color (1, 1, 1, 1) } } })";
constexpr const char kUntagged[] = R"(Shader "Test/Untagged" { SubShader {
    Pass { Lighting Off Color (1, 1, 1, 1) } } })";

// Runs the engine on a real headless context. SetUp builds from the bottom up: context, device,
// data files in a temporary folder, managers, then the camera. TearDown takes it down the other
// way, since objects need the device and the device needs the context. The New... helpers record
// what they create, so tests delete nothing themselves.
class ReplacementGLTest : public testing::Test
{
protected:
    // 2 or 1: the OpenGL ES version of the device.
    virtual int Api() const { return 2; }

    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterEngineModules);
        GlesContextSettings settings;
        settings.apiVersion = Api();
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(m_Context, settings);
        // The context draws into a framebuffer of its own, and the platform object tells the
        // device to use that one as the screen.
        m_Platform.framebuffer = m_Context->GetFramebuffer();
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        if (Api() == 2)
            m_Device.reset(GfxDeviceGLES20::Create(m_Context->GetApi(), &m_Platform));
        else
        {
            // The recorder wraps the context's API and the device is created on the recorder, so
            // the recorder must outlive the device.
            m_Recording = std::make_unique<RecordingGlesApi>(m_Context->GetApi());
            m_Device.reset(GfxDeviceGLES::Create(*m_Recording, &m_Platform));
        }
        testing::internal::GetCapturedStdout();
        // Checked only after the capture has ended; a fatal failure earlier would leave stdout
        // captured.
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device.get());
        Prismal::InitializeGlobalProperties();
        RenderBufferManager::Initialize();

        // The built-in shaders, reached by name through the data folder's map.
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        std::string error;
        // The built-in content has to be registered before the two files below are written from
        // it.
        ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
        PlayerDataDescription description = MinimalPlayerData();
        ListShadersInScriptMapper(description);
        ListBuiltinShadersInPlayerData(description);
        ASSERT_TRUE(WritePlayerData(m_Folder.Path(), description, &error)) << error;
        const std::string path = m_Folder.Path() + "/velto default resources";
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        // The engine asks for these files by their bare names, while the test has them in its
        // temporary folder.
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        m_Persistent->SetPathRemap("mainData", m_Folder.Path() + "/mainData");
        GetBuiltinResourceManager().InitializeResources();
        auto* mapper = PPtr<ScriptMapper>(m_Persistent->GetInstanceIDForFileObject("mainData", 5)).Get();
        ASSERT_NE(mapper, nullptr);
        // This slot is set by hand and not through NewManager, because the mapper is loaded from a
        // file; TearDown therefore clears it separately.
        ManagerTable::Set(kScriptMapper, mapper);

        NewManager(CLASS_TimeManager, kTimeManager);
        auto* renderManager = static_cast<RenderManager*>(NewManager(CLASS_RenderManager, kRenderManager));
        renderManager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)), nullptr);
        NewManager(CLASS_Scene, kScene);

        // A camera at (0, 0, -5) looking along +z, clearing to blue.
        static const char* const kCamera[] = {"Transform", "Camera", nullptr};
        Velto::GameObject& cameraObject = NewObject("camera", kCamera);
        renderer_tests::SetLocalPosition(cameraObject, Vector3f(0.0f, 0.0f, -5.0f));
        m_Camera = cameraObject.QueryComponent<Camera>();
        m_Camera->GetSettingsInternal().clearFlags = kCameraClearSolidColor;
        m_Camera->GetSettingsInternal().backgroundColor = ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f);
        // The settings are changed directly, behind the camera's back, so its cached matrices are
        // marked for recalculation.
        m_Camera->MarkMatricesDirty();
    }
    void TearDown() override
    {
        // IDs are stored instead of pointers because destroying one object can take others with
        // it; an ID whose object is gone looks up as null and is skipped.
        for (int32_t id : m_Objects)
        {
            Object* object = Object::LookupInstanceID(id);
            if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
                DestroyGameObjectHierarchy(*gameObject);
            else if (object)
                Object::Destroy(object);
        }
        // Managers go in reverse order of creation, and each slot is emptied before its manager is
        // destroyed so that nothing can reach it through the table.
        for (auto it = m_Managers.rbegin(); it != m_Managers.rend(); ++it)
        {
            ManagerTable::Set(it->first, nullptr);
            Object::Destroy(it->second);
        }
        ManagerTable::Set(kScriptMapper, nullptr);
        RenderBufferManager::Cleanup();
        ClearBuiltinResourceProviders();
        DestroyAllLiveObjects();
        Shader::CleanupDefaultShader();
        Prismal::CleanupGlobalProperties();
        m_Persistent.reset();
        // The global device pointer is cleared before the device is deleted. The recorder goes
        // after the device that calls it, and the context last, since both work through its API.
        SetGfxDevice(nullptr);
        m_Device.reset();
        m_Recording.reset();
        m_Context.reset();
        ResetGraphicsCaps();
    }

    // Creates a manager by class and puts it in its slot. The pair is remembered so that TearDown
    // can clear the slot and destroy the manager; the returned pointer is only for setting it up.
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
    // Follows the steps of a loaded shader by hand: store the text, parse it, then run PostParse.
    // The shader is ready for a material only after the last step.
    Shader& NewShader(const char* text)
    {
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
        m_Objects.push_back(shader->GetInstanceID());
        shader->SetScriptText(text);
        shader->ParseShader(shader->GetScript());
        shader->PostParse();
        return *shader;
    }
    // A box of half size 0.6 at (x, 0, 0) drawn with `material`, or with a
    // new material of `shader`.
    Velto::GameObject& NewBox(float x, Shader& shader) { return NewBox(x, NewMaterial(shader)); }
    // A material made here can be given to several boxes, which the vertex-lit test needs; the
    // NewBox overload taking a shader makes a new one for each box.
    Velto::Material& NewMaterial(Shader& shader)
    {
        Velto::Material* material = Velto::Material::CreateMaterial(shader, 0);
        m_Objects.push_back(material->GetInstanceID());
        return *material;
    }
    Velto::GameObject& NewBox(float x, Velto::Material& material)
    {
        // The boxes share one mesh, built on the first call.
        if (!m_Mesh)
        {
            m_Mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
            m_Objects.push_back(m_Mesh->GetInstanceID());
            std::vector<Vector3f> corners;
            std::vector<Vector3f> normals;
            for (int i = 0; i < 8; ++i)
            {
                // The three lowest bits of i choose the signs of x, y and z: i = 5 is binary 101
                // and gives (0.6, -0.6, 0.6). The normals point from the centre through the
                // corners, so each corner is shared by three faces and eight vertices are enough.
                const Vector3f corner(i & 1 ? 0.6f : -0.6f, i & 2 ? 0.6f : -0.6f, i & 4 ? 0.6f : -0.6f);
                corners.push_back(corner);
                normals.push_back(corner / Magnitude(corner));
            }
            // Two triangles for each of the six faces, 36 indices in all.
            const uint32_t indices[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                        2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
            // EXPECT is used because ASSERT returns without a value and cannot stand in a function
            // that returns a reference.
            EXPECT_TRUE(m_Mesh->SetVertices(corners.data(), 8));
            EXPECT_TRUE(m_Mesh->SetNormals(normals.data(), 8));
            EXPECT_TRUE(m_Mesh->SetTriangles(indices, 36, 0, false));
            // Culling works with the bounds, so they have to match the new vertices before a box
            // is drawn.
            m_Mesh->RecalculateBounds();
        }
        static const char* const kMeshObject[] = {"Transform", "MeshFilter", "MeshRenderer", nullptr};
        Velto::GameObject& object = NewObject("box", kMeshObject);
        object.QueryComponent<MeshFilter>()->SetSharedMesh(m_Mesh);
        MeshRenderer& renderer = *object.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(0, &material);
        renderer_tests::SetLocalPosition(object, Vector3f(x, 0.0f, 0.0f));
        return object;
    }
    // The renderers join the culling scene, then the camera culls and renders.
    void CullAndRender(Shader* replacement, const std::string& tag)
    {
        Renderer::ProcessPendingUpdates();
        m_Camera->Cull();
        m_Camera->Render(Camera::kRenderFlagSetViewport, replacement, tag);
    }
    // Reads one pixel of the current render target. The channels are widened to int so that
    // differences can be negative in Near.
    Pixel Read(int x, int y)
    {
        uint8_t rgba[4] = {};
        EXPECT_TRUE(m_Device->ReadPixels(x, y, 1, 1, rgba));
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
    static bool Near(const Pixel& a, const Pixel& b)
    {
        // Allows each channel to be off by up to 8, as devices round colours differently: 128
        // matches 120 but not 119.
        for (int i = 0; i < 4; ++i)
            if (std::abs(a[i] - b[i]) > 8)
                return false;
        return true;
    }

    class Platform final : public GlesDevicePlatform
    {
    public:
        GLuint framebuffer = 0;
        GLuint GetSystemFramebuffer() const override { return framebuffer; }
    };

    TempFolder m_Folder;
    std::unique_ptr<HeadlessGlesContext> m_Context;
    // OpenGL ES 1.1: every call the device makes.
    std::unique_ptr<RecordingGlesApi> m_Recording;
    // The device keeps using this through the pointer given at creation, so it must live longer
    // than m_Device.
    Platform m_Platform;
    std::unique_ptr<GfxDevice> m_Device;
    std::unique_ptr<PersistentManager> m_Persistent;
    std::vector<int32_t> m_Objects;
    std::vector<std::pair<int32_t, GameManager*>> m_Managers;
    Camera* m_Camera = nullptr;
    Mesh* m_Mesh = nullptr;
};

TEST_F(ReplacementGLTest, AnExplicitRenderShowsEachObjectInTheColourItsTagSelects)
{
    Shader& replacement = NewShader(kFlatReplacement);
    NewBox(-1.5f, NewShader(kOpaque));
    NewBox(0.0f, NewShader(kUntagged));
    NewBox(1.5f, NewShader(kCutout));
    CullAndRender(&replacement, "RenderType");
    // The boxes' centres: left, middle, right; a corner is background.
    const int y = kSize / 2;
    // Column 16 lies halfway between the left edge and the centre at 32, where the box at x = -1.5
    // is expected; column 48 is its mirror for x = 1.5.
    EXPECT_TRUE(Near(Read(kSize / 2 - 16, y), Pixel{255, 0, 0, 255}));
    // The untagged shader gives no RenderType to match, so the blue background must show here and
    // not the shader's own white.
    EXPECT_TRUE(Near(Read(kSize / 2, y), Pixel{0, 0, 255, 255})) << "untagged: not drawn";
    EXPECT_TRUE(Near(Read(kSize / 2 + 16, y), Pixel{0, 255, 0, 255}));
    EXPECT_TRUE(Near(Read(2, 2), Pixel{0, 0, 255, 255}));
}

// The camera gives its depth textures back when its render ends: this reads
// the depth-and-normals texture while the render loop runs, from the
// renderable walk.
class DepthNormalsReader final : public Renderable
{
public:
    DepthNormalsReader(Camera& camera, GfxDevice& device) : m_Camera(camera), m_Device(device) {}
    void RenderRenderable() override
    {
        RenderTexture* texture = m_Camera.GetDepthNormalsTexture();
        // The texture is there only while the camera renders, and the flag makes the first call
        // that finds it the only one that reads.
        if (!texture || read)
            return;
        // Set before the target is switched, so read means that the texture was found, not that
        // the pixels were read. If the switch fails, both pixels keep their -1 values.
        read = true;
        // The camera is in the middle of drawing, so its target is put back after the reads, or
        // the rest of the frame would go into this texture.
        RenderTexture* previous = RenderTexture::GetActive();
        if (!RenderTexture::SetActive(texture))
            return;
        // The box stands at the origin in front of the camera and covers the middle of the
        // texture; pixel (1, 1) near the corner shows the clear.
        object = Take(texture->GetWidth() / 2, texture->GetHeight() / 2);
        background = Take(1, 1);
        RenderTexture::SetActive(previous);
    }
    Pixel Take(int x, int y)
    {
        uint8_t rgba[4] = {};
        // A failed read gives -1 in each channel, a value no real pixel can have.
        if (!m_Device.ReadPixels(x, y, 1, 1, rgba))
            return {-1, -1, -1, -1};
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    bool read = false;
    Pixel object = {-1, -1, -1, -1};
    Pixel background = {-1, -1, -1, -1};

private:
    Camera& m_Camera;
    GfxDevice& m_Device;
};

TEST_F(ReplacementGLTest, TheDepthNormalsPassFillsItsTextureWhereObjectsAre)
{
    // Without this format there would be no texture to read, so the test is skipped instead of
    // failing.
    if (!GetGraphicsCaps().supportsRenderTextureFormat[kRTFormatDepth])
        GTEST_SKIP() << "the device lists no depth render-texture format: the camera makes no depth textures";
    NewBox(0.0f, NewShader(kOpaque));
    m_Camera->SetDepthTextureMode(Camera::kDepthNormalsTexture);
    DepthNormalsReader reader(*m_Camera, *m_Device);
    RenderManager& manager = GetRenderManager();
    manager.AddRenderable(2000, &reader);
    CullAndRender(nullptr, "");
    // The reader lives on the stack, so it is taken out of the manager before the ASSERT below can
    // end the test.
    manager.RemoveRenderable(&reader);
    ASSERT_TRUE(reader.read) << "no depth-and-normals texture while the camera drew";
    const Pixel& b = reader.background;
    const Pixel& o = reader.object;
    // The expected clear colour; the middle of the texture must differ from it.
    EXPECT_TRUE(Near(b, Pixel{128, 128, 255, 255})) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    EXPECT_FALSE(Near(o, Pixel{128, 128, 255, 255})) << o[0] << "," << o[1] << "," << o[2] << "," << o[3];
    // A failed read of -1 would also differ from the clear colour and pass the check above, so it
    // is ruled out here.
    EXPECT_NE(o[0], -1);
}
// ---- The vertex-lit loop on the OpenGL ES 1.1 device
class VertexLitGLTest : public ReplacementGLTest
{
protected:
    // SetUp of the base asks this and then creates the ES 1.1 device on a recorder, which Count
    // reads.
    int Api() const override { return 1; }
    void SetUp() override
    {
        ReplacementGLTest::SetUp();
        // A skip or a failed ASSERT in the base returns only from the base's SetUp, so it is
        // checked here before more is created on a half-built fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto* settings = static_cast<RenderSettings*>(NewManager(CLASS_RenderSettings, kRenderSettings));
        settings->ResetToDefaults();
    }
    // A directional light reaching the layers of `mask`.
    void NewLight(uint32_t mask)
    {
        static const char* const kLight[] = {"Transform", "Light", nullptr};
        Light& light = *NewObject("light", kLight).QueryComponent<Light>();
        light.SetType(kLightDirectional);
        light.SetCullingMask(mask);
    }
    // Calls named `name` whose second argument is `second`.
    int Count(const char* name, int64_t second) const
    {
        int count = 0;
        for (const RecordingGlesApi::Call& call : m_Recording->calls)
            count += call.name == name && call.args.size() >= 2 && call.args[1].i == second;
        return count;
    }
};

TEST_F(VertexLitGLTest, OneMaterialUnderDifferentLightsSetsUpTwiceAndSendsItsCombinersOnce)
{
    // The pass is tagged Vertex so that the vertex-lit loop draws it. Its combiner uses a constant
    // colour, which is sent by a call of its own and can be counted separately.
    Velto::Material& material = NewMaterial(NewShader(R"(Shader "Test/Lit" { SubShader {
        Pass { Tags { "LightMode" = "Vertex" } Lighting On Material { Diffuse (1, 1, 1, 1) }
            SetTexture [_MainTex] { constantColor (1, 1, 1, 1) combine texture * primary double, texture * constant }
        } } })"));
    // One light reaches layer 0 and the other layer 1. The second box is moved to layer 1 below,
    // so the boxes share a material but have different light lists.
    NewLight(1u << 0);
    NewLight(1u << 1);
    NewBox(-1.5f, material);
    NewBox(1.5f, material).SetLayer(1);
    // Drops the calls made while setting up, so the counts cover this one render.
    m_Recording->calls.clear();
    CullAndRender(nullptr, "");
    // Each set-up sends its lights; the combiner set goes out once: its
    // words (which the device also keeps per unit) and its constant colour
    // (which it would send again for every set-up outside the loop).
    EXPECT_EQ(Count("glLightfv", GL_POSITION), 2);
    EXPECT_EQ(Count("glTexEnvi", GL_COMBINE_RGB), 1);
    EXPECT_EQ(Count("glTexEnvfv", GL_TEXTURE_ENV_COLOR), 1);
    // Counts both ways of drawing. Two draws show that both boxes were really drawn, so the single
    // combiner set above does not come from a box that was culled.
    int draws = 0;
    for (const RecordingGlesApi::Call& call : m_Recording->calls)
        draws += call.name == "glDrawElements" || call.name == "glDrawArrays";
    EXPECT_EQ(draws, 2);
}
} // namespace
