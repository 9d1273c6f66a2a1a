// A lens flare on a real OpenGL ES 2.0 device over a headless context, drawn
// with the built-in "Internal-Flare.shader" through a camera's flare layer:
// once faded in, its sprite (an image of four coloured quarters) lies around
// the source's screen point, upright and unmirrored; after the ray-cast
// double has reported hits long enough, nothing is drawn.
#include "External/prismal/Library/properties.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kSize = 64;
// Red, green and blue; alpha is read from the device but not compared.
typedef std::array<int, 3> Pixel;

// Answers every ray cast with `hit`.
class HittingPhysics final : public GlobalGameManager
{
    VELTO_DECLARE_CLASS_WITH_ID(HittingPhysics, GlobalGameManager, 192, false)
public:
    HittingPhysics(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode) {}
    bool RaycastAny(const Ray&, float, int32_t) override { return hit; }
    // Starts false, so nothing blocks the flare until the test sets it.
    bool hit = false;
};
VELTO_IMPLEMENT_CLASS(HittingPhysics)

void DeclareFlareClasses()
{
    // Passed to StartObjectModelForTests, because the fixture and the test create these classes by
    // class id or component name.
    Flare::DeclareClass();
    LensFlare::DeclareClass();
    HittingPhysics::DeclareClass();
}

// Brings up just enough of the engine to render one camera into a 64 x 64 headless context. SetUp
// goes from the context through the device and the resource file to the managers and the camera.
// TearDown takes the objects and managers away first and the context near the end, since the rest
// depends on it.
class FlareGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterEngineModules, &DeclareFlareClasses);
        GlesContextSettings settings;
        settings.apiVersion = 2;
        // A square target gives an aspect of 1, so the same scale from units to pixels holds in
        // both directions.
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(m_Context, settings);
        // Set before Create, which is handed the platform and may ask it for the system
        // framebuffer.
        m_Platform.framebuffer = m_Context->GetFramebuffer();
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        m_Device.reset(GfxDeviceGLES20::Create(m_Context->GetApi(), &m_Platform));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device.get());
        Prismal::InitializeGlobalProperties();
        RenderBufferManager::Initialize();

        // The built-in resources, with the flare shader.
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        std::string error;
        // The order matters: the content is registered, written to a file in the temporary folder,
        // the resource name is mapped to that file, and only then are the resources initialised.
        ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
        const std::string path = m_Folder.Path() + "/velto default resources";
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        GetBuiltinResourceManager().InitializeResources();

        m_Time = static_cast<TimeManager*>(NewManager(CLASS_TimeManager, kTimeManager));
        auto* renderManager = static_cast<RenderManager*>(NewManager(CLASS_RenderManager, kRenderManager));
        renderManager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)), nullptr);
        NewManager(CLASS_Scene, kScene);
        static_cast<RenderSettings*>(NewManager(CLASS_RenderSettings, kRenderSettings))->ResetToDefaults();
        // Fills the physics slot with the double, so the flare's visibility ray gets its answer
        // from m_Physics->hit.
        m_Physics = static_cast<HittingPhysics*>(NewManager(HittingPhysics::kClassID, kPhysicsManager));

        // A camera at the origin looking along +z, clearing to black, with a flare layer.
        static const char* const kCamera[] = {"Transform", "Camera", "FlareLayer", nullptr};
        m_Camera = NewObject("camera", kCamera).QueryComponent<Camera>();
        m_Camera->GetSettingsInternal().clearFlags = kCameraClearSolidColor;
        m_Camera->GetSettingsInternal().backgroundColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
        // The settings were written through the internal reference, past the setters, so the
        // matrices are marked stale by hand.
        m_Camera->MarkMatricesDirty();
        m_Clock = std::make_unique<ScopedClockSource>(m_Stepped);
        // Comes after the stepped clock is installed, so that time restarts on that clock and not
        // on the real one.
        m_Time->ResetTime();
    }
    void TearDown() override
    {
        m_Clock.reset();
        for (int32_t id : m_Objects)
        {
            // Looking up by id gives null for an object that is already gone, and both branches
            // then skip it.
            Object* object = Object::LookupInstanceID(id);
            // A game object takes its whole hierarchy with it; others, such as the flare and the
            // texture, are destroyed one by one.
            if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
                DestroyGameObjectHierarchy(*gameObject);
            else if (object)
                Object::Destroy(object);
        }
        CleanupFlareManager();
        // Managers go in reverse order of creation. Each slot is emptied before its manager is
        // destroyed, so that no lookup can return a dead one.
        for (auto it = m_Managers.rbegin(); it != m_Managers.rend(); ++it)
        {
            ManagerTable::Set(it->first, nullptr);
            Object::Destroy(it->second);
        }
        RenderBufferManager::Cleanup();
        ClearBuiltinResourceProviders();
        Shader::CleanupDefaultShader();
        Prismal::CleanupGlobalProperties();
        m_Persistent.reset();
        // The global pointer is cleared before the device is freed, and the device goes before the
        // context that its GL calls need.
        SetGfxDevice(nullptr);
        m_Device.reset();
        m_Context.reset();
        ResetGraphicsCaps();
    }

    // Creates the manager, puts it in its slot and records the pair, so that TearDown can undo
    // both.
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
    // 8 x 8 in four quarters: red top left, green top right, blue bottom
    // left, white bottom right (rows from the bottom, as the device takes
    // them).
    Texture2D& NewQuarters()
    {
        auto* texture =
            static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
        m_Objects.push_back(texture->GetInstanceID());
        texture->ResetToDefaults();
        EXPECT_TRUE(texture->InitTexture(8, 8, kTexFormatRGBA32, 0, 1));
        uint8_t* pixels = texture->GetImageData();
        for (int y = 0; y < 8; ++y)
        {
            for (int x = 0; x < 8; ++x)
            {
                // Row 0 is the bottom row, so y from 4 up is the top half. For x = 6, y = 1 the
                // pixel is bottom right: all three channels get 255, which is white. For x = 1, y
                // = 6 only red does.
                const bool top = y >= 4, right = x >= 4;
                const uint8_t rgba[4] = {uint8_t(top && !right   ? 255
                                                 : !top && right ? 255
                                                                 : 0),
                                         uint8_t(top && right    ? 255
                                                 : !top && right ? 255
                                                                 : 0),
                                         uint8_t(!top ? 255 : 0), 255};
                std::memcpy(pixels + (y * 8 + x) * 4, rgba, 4);
            }
        }
        texture->SetFilterMode(0);
        texture->UploadTexture(false);
        return *texture;
    }
    // Renders one frame. The clock steps before the time manager updates, and both come before the
    // render, so the flare's fade moves by a full 0.1 s each time.
    void Frame()
    {
        m_Stepped.Step();
        m_Time->Update();
        m_Camera->Render(Camera::kRenderFlagSetViewport, nullptr, std::string());
    }
    // Reads one pixel, with y counted from the bottom: the probes of the sprite's upper half have
    // the larger y.
    Pixel Read(int x, int y)
    {
        uint8_t rgba[4] = {};
        EXPECT_TRUE(m_Device->ReadPixels(x, y, 1, 1, rgba));
        return {rgba[0], rgba[1], rgba[2]};
    }
    static bool Near(const Pixel& a, const Pixel& b)
    {
        // Each channel may differ by up to 8 of 255, which leaves room for rounding and blending
        // but still tells the quarters apart.
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > 8)
                return false;
        return true;
    }

    class Platform final : public GlesDevicePlatform
    {
    public:
        // SetUp copies the headless context's framebuffer here, since the camera's output has to
        // land where Read looks.
        GLuint framebuffer = 0;
        GLuint GetSystemFramebuffer() const override { return framebuffer; }
    };

    TempFolder m_Folder;
    std::unique_ptr<HeadlessGlesContext> m_Context;
    Platform m_Platform;
    std::unique_ptr<GfxDevice> m_Device;
    std::unique_ptr<PersistentManager> m_Persistent;
    // Ids, not pointers, so that TearDown can tell which objects still exist.
    std::vector<int32_t> m_Objects;
    // Slot and manager in order of creation; TearDown walks it backwards.
    std::vector<std::pair<int32_t, GameManager*>> m_Managers;
    TimeManager* m_Time = nullptr;
    HittingPhysics* m_Physics = nullptr;
    Camera* m_Camera = nullptr;
    SteppedClockSource m_Stepped{0.1};
    // Installs m_Stepped for as long as it lives.
    std::unique_ptr<ScopedClockSource> m_Clock;
};

TEST_F(FlareGLTest, ASpriteAroundTheSourceOnceFadedInAndNoneBehindAHit)
{
    auto* flare = static_cast<Flare*>(Object::CreateByClassID(Flare::kClassID, 0, nullptr, kCreateObjectDefault));
    m_Objects.push_back(flare->GetInstanceID());
    flare->ResetToDefaults();
    flare->SetTexture(&NewQuarters());
    flare->SetTextureLayout(2); // one image, the whole texture
    flare->SetUseFog(false);
    FlareElement element;
    element.m_Size = 30.0f; // half size 0.01 x 10 x 30 = 3 units at depth 10
    // White, with light colour and fog off, so the pixels show the texture's own colours.
    element.m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    element.m_UseLightColor = false;
    // Without zoom the size does not depend on the brightness, and the sprite keeps its full
    // extent whatever the fade.
    element.m_Zoom = false;
    flare->SetElements({element});

    // The source at (1, 0.5, 10): on screen at 32 + (1, 0.5) x 32 / (10 tan 30)
    // = (37.5, 34.8); the sprite reaches 16.6 pixels to each side.
    static const char* const kLens[] = {"Transform", "LensFlare", nullptr};
    Velto::GameObject& lensObject = NewObject("lens", kLens);
    lensObject.QueryComponent<Transform>()->SetLocalPosition(Vector3f(1.0f, 0.5f, 10.0f));
    LensFlare& lens = *lensObject.QueryComponent<LensFlare>();
    lens.SetFlare(flare);
    // Submits the flare and the object's position to the manager, so both have to be set by now.
    lens.UpdateFlare();

    // Steps of 0.3 a frame: faded in well within ten frames.
    for (int i = 0; i < 10; ++i)
        Frame();
    const Pixel red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
    struct Probe
    {
        int x, y;
        Pixel expected;
    };
    // The sprite spans about 20.9 to 54.1 across and 18.2 to 51.4 up, and its quarters meet at
    // (37.5, 34.8). The first four probes lie in one quarter each, so a flipped or turned image
    // fails. (10, 34) lies to the left of the sprite and (37, 58) above it, which catches one
    // drawn too large.
    const Probe probes[] = {
        {29, 43, red}, {46, 43, green}, {29, 26, blue}, {46, 26, white}, {10, 34, black}, {37, 58, black},
    };
    for (const Probe& p : probes)
    {
        const Pixel got = Read(p.x, p.y);
        EXPECT_TRUE(Near(got, p.expected)) << p.x << "," << p.y << " is " << got[0] << " " << got[1] << " " << got[2];
    }

    // Behind something: out by 0.15 a frame.
    m_Physics->hit = true;
    // From 1 at 0.15 a frame the fade reaches 0 in the seventh frame, so ten leave a margin.
    for (int i = 0; i < 10; ++i)
        Frame();
    for (const Probe& p : probes)
    {
        const Pixel got = Read(p.x, p.y);
        EXPECT_TRUE(Near(got, black)) << p.x << "," << p.y << " is " << got[0] << " " << got[1] << " " << got[2];
    }
}
} // namespace
