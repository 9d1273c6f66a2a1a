// Texture2D on the OpenGL ES 2.0 device of a headless context: textures the
// data builder wrote are read from their file (on the main thread, and on a
// loading thread whose textures the preload step's uploader sends up), and a
// program sampling each one 1:1 with nearest filtering draws exactly its
// pixels into the framebuffer.
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Misc/LevelLoadCompletion.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/Graphics/Texture2DTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/TextureData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Each fragment samples the texel under it: uv runs 0..1 across the viewport.
const char kSampleUnderFragment[] = "uniform sampler2D _MainTex;\n"
                                    "varying highp vec2 uv;\n"
                                    "#ifdef VERTEX\n"
                                    "attribute highp vec4 _glesVertex;\n"
                                    "void main() { gl_Position = _glesVertex; uv = _glesVertex.xy * 0.5 + 0.5; }\n"
                                    "#endif\n#ifdef FRAGMENT\n"
                                    "void main() { gl_FragColor = texture2D(_MainTex, uv); }\n"
                                    "#endif\n";

class FramebufferPlatform final : public GlesDevicePlatform
{
public:
    GLuint framebuffer = 0;
    GLuint GetSystemFramebuffer() const override { return framebuffer; }
};

class Texture2DGLTest : public Gles20FramebufferTest
{
protected:
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterShaderClasses, &DeclareTextureTestClasses);
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        device.reset(GfxDeviceGLES20::Create(context->GetApi(), &platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
        device->SetViewport(0, 0, kSize, kSize);
        program = std::make_unique<GlslGpuProgramGLES20>(kSampleUnderFragment, *device);
    }

    void TearDown() override
    {
        program.reset();
        SetShaderLibraryBridge(nullptr);
        SetGfxDevice(nullptr);
        if (device)
        {
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        context.reset();
        ResetGraphicsCaps();
    }

    // A kSize x kSize RGBA32 texture of opaque pixels from `seed`, point
    // sampled and clamped.
    static Texture2DDescription Describe(uint8_t seed, bool readable)
    {
        Texture2DDescription description;
        description.width = description.height = kSize;
        description.readable = readable;
        description.settings.m_FilterMode = kTexFilterNearest;
        description.settings.m_WrapMode = kTexWrapClamp;
        for (int i = 0; i < kSize * kSize; ++i)
            description.pixels.insert(description.pixels.end(),
                                      {uint8_t(seed + i), uint8_t(seed * 3 + i / 7), uint8_t(i * 5), 255});
        return description;
    }

    // The framebuffer after a full-screen draw sampling the texture.
    Bytes Draw(const Texture2D& texture)
    {
        library.textures["_MainTex"] = texture.GetTextureID();
        subProgram.program = program.get();
        device->SetPrograms(AsSubProgram(subProgram), nullptr, nullptr);
        ClearTo(0, 0, 0);
        DrawFullScreen();
        Bytes pixels(size_t(kSize) * kSize * 4);
        EXPECT_TRUE(context->ReadPixels(0, 0, kSize, kSize, pixels.data()));
        return pixels;
    }

    FramebufferPlatform platform;
    std::unique_ptr<GlslGpuProgramGLES20> program;
    TestSubProgram subProgram;
    TempFolder folder;
};
} // namespace

TEST_F(Texture2DGLTest, ABuiltTextureLoadsUploadsAndDrawsItsPixels)
{
    ASSERT_TRUE(program->IsSupported());
    const Texture2DDescription onMain = Describe(11, true);
    const Texture2DDescription onLoader = Describe(90, false);
    const std::string path = folder / "sharedassets0.assets";
    {
        std::string error;
        Texture2D* first = BuildTexture2D(onMain, &error);
        ASSERT_NE(first, nullptr) << error;
        Texture2D* second = BuildTexture2D(onLoader, &error);
        ASSERT_NE(second, nullptr) << error;
        SerializedFileWriter writer(path);
        ASSERT_TRUE(writer.AddObject(*first, 1));
        ASSERT_TRUE(writer.AddObject(*second, 2));
        ASSERT_TRUE(writer.WriteToFile(path));
        Object::Destroy(first);
        Object::Destroy(second);
    }

    PathNamePersistentManager manager;
    // Read on the main thread: AfterLoad uploads.
    auto* texture = dynamic_cast<Texture2D*>(manager.LoadObjectNow(manager.GetInstanceIDForFileObject(path, 1)));
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_TRUE(device->IsTexture(texture->GetTextureID(), kTexDim2D));
    EXPECT_EQ(Draw(*texture), onMain.pixels);

    // Read on a loading thread: the preload step's uploader sends it up
    // before integration, which then leaves it alone.
    const int32_t loadedID = manager.GetInstanceIDForFileObject(path, 2);
    const int32_t pathIDs[] = {2};
    int32_t instanceIDs[] = {0};
    std::thread loader([&] { manager.LoadObjectsThreaded(path, pathIDs, instanceIDs, 1, false); });
    loader.join();
    UploadPendingTextures();
    auto* queued = dynamic_cast<Texture2D*>(manager.FindInLoadingQueue(loadedID));
    ASSERT_NE(queued, nullptr);
    EXPECT_TRUE(queued->IsUploaded());
    manager.IntegrateAllLoadedObjects();
    auto* threaded = dynamic_cast<Texture2D*>(Object::LookupInstanceID(loadedID));
    ASSERT_NE(threaded, nullptr);
    EXPECT_TRUE(threaded->IsUploaded());
    // Not readable: its pixels live on the device only.
    EXPECT_EQ(threaded->GetImageData(), nullptr);
    EXPECT_EQ(Draw(*threaded), onLoader.pixels);

    Object::Destroy(texture);
    Object::Destroy(threaded);
}
