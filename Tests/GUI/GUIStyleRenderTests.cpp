// A GUI style rendered on the OpenGL ES 2.0 and ES 1.1 devices over headless
// contexts, with the built-in resources velto-data writes (the GUI shaders
// and the default font): inside a pushed clip rectangle, a solid background
// is cut exactly at the clip edges by the clip texture, and the white text
// lands inside its text box only.
#include "External/prismal/Library/properties.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIRegistration.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 160;
constexpr int kHeight = 120;

class GUIStyleOnDevice : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterGUIClasses);
        MakeDevice(GetParam());
        ASSERT_NE(nullptr, m_Device);
        Prismal::InitializeGlobalProperties();
        Shader::SetGlobalMaximumLOD(INT_MAX);
        InitializeBuiltinTextures();
        GUI::ResetGlobals();

        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        std::string error;
        ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
        const std::string path = m_Folder.Path() + "/velto default resources";
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        GetBuiltinResourceManager().InitializeResources();

        CreateScreenManager();
        GetScreenManager().SetScreenSize(kWidth, kHeight);
        GUIClip::CreateGlobalState();
    }
    void TearDown() override
    {
        TextMeshGenerator2::Flush();
        GUIClip::DestroyGlobalState();
        ReleaseScreenManager();
        GUI::ResetGlobals();
        for (Object* object : m_Objects)
            Object::Destroy(object);
        ClearBuiltinResourceProviders();
        m_Persistent.reset();
        CleanupBuiltinTextures();
        // What the engine keeps for the run (the shaders loaded from the
        // resources file, the fonts' textures) belongs to this case's
        // device: the next case's device makes its own.
        std::vector<int32_t> live;
        Object::FindAllDerivedObjects(0, &live, false);
        for (int32_t instanceID : live)
            if (Object* object = Object::LookupInstanceID(instanceID))
                Object::Destroy(object);
        Prismal::CleanupGlobalProperties();
        SetGfxDevice(nullptr);
        m_Device.reset();
        m_Context.reset();
        ResetGraphicsCaps();
    }

    // A context and device of the API given, made current.
    void MakeDevice(int apiVersion)
    {
        GlesContextSettings settings;
        settings.apiVersion = apiVersion;
        settings.width = kWidth;
        settings.height = kHeight;
        VELTO_CREATE_TEST_CONTEXT(m_Context, settings);
        m_Platform.framebuffer = m_Context->GetFramebuffer();
        // The capability probe prints the renderer and its extensions.
        testing::internal::CaptureStdout();
        if (apiVersion == 2)
            m_Device.reset(GfxDeviceGLES20::Create(m_Context->GetApi(), &m_Platform));
        else
            m_Device.reset(GfxDeviceGLES::Create(m_Context->GetApi(), &m_Platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(m_Device.get());
    }

    Texture2D* SolidTexture(uint8_t r, uint8_t g, uint8_t b)
    {
        auto* texture =
            static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
        texture->ResetToDefaults();
        EXPECT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32, 0, 1));
        uint8_t* texels = texture->GetImageData();
        for (int i = 0; i < 16 * 16; ++i)
        {
            texels[i * 4 + 0] = r;
            texels[i * 4 + 1] = g;
            texels[i * 4 + 2] = b;
            texels[i * 4 + 3] = 255;
        }
        texture->UploadTexture(false);
        m_Objects.push_back(texture);
        return texture;
    }

    // A repaint over the blue-cleared screen inside the clip rectangle
    // (40, 40, 100, 60), which both cases draw in.
    void BeginClippedRepaint(InputEvent& event)
    {
        const float blue[4] = {0.0f, 0.0f, 0.5f, 1.0f};
        m_Device->SetViewport(0, 0, kWidth, kHeight);
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, blue, 1.0f, 0);
        event.type = InputEvent::kRepaint;
        GUIClip::Begin(&event, InputEvent::kRepaint);
        GUIClip::Push(&event, InputEvent::kRepaint, Rectf(40.0f, 40.0f, 100.0f, 60.0f), Vector2f(0.0f, 0.0f),
                      Vector2f(0.0f, 0.0f), false);
    }

    static void EndClippedRepaint(InputEvent& event)
    {
        GUIClip::Pop(&event, InputEvent::kRepaint);
        GUIClip::End(InputEvent::kRepaint);
    }

    // The whole screen, rows from the top.
    std::vector<uint8_t> ReadScreen()
    {
        std::vector<uint8_t> bottomUp(size_t(kWidth) * kHeight * 4);
        EXPECT_TRUE(m_Context->ReadPixels(0, 0, kWidth, kHeight, bottomUp.data()));
        std::vector<uint8_t> topDown(bottomUp.size());
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&topDown[size_t(y) * kWidth * 4], &bottomUp[size_t(kHeight - 1 - y) * kWidth * 4],
                        size_t(kWidth) * 4);
        return topDown;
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
    std::vector<Object*> m_Objects;
};

TEST_P(GUIStyleOnDevice, TheBackgroundStopsAtTheClipEdgesAndTheTextStaysInItsBox)
{
    InputEvent event;
    BeginClippedRepaint(event);

    GUIStyle style;
    style.m_Normal.background = SolidTexture(255, 0, 0);
    style.m_Border = RectOffset{4, 4, 4, 4};
    style.m_Alignment = 4;
    style.m_Normal.textColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    const uint16_t hi[] = {'H', 'i'};
    const UTF16String text(hi, 2);
    const Rectf r(-20.0f, 10.0f, 200.0f, 30.0f);
    style.Draw(r, text, nullptr, false, false, false, false);
    EndClippedRepaint(event);

    // Where the text went: the box is centred in r, the mesh anchored in it.
    TextMeshGenerator2* generator = style.GetGenerator(r, text, nullptr);
    ASSERT_NE(nullptr, generator);
    const Rectf& bounds = generator->GetRect();
    ASSERT_GT(bounds.width, 0.0f);
    const float bx = std::floor((r.width - bounds.width) * 0.5f + r.x + 0.5f);
    const float by = std::floor((r.height - bounds.height) * 0.5f + r.y + 0.5f);
    const Vector2f anchor = generator->GetTextOffset(Rectf(bx, by, bounds.width, bounds.height));
    // On screen: the pushed rectangle's corner is at (40, 40).
    const int textLeft = int(anchor.x + bounds.x) + 40;
    const int textTop = int(anchor.y) + 40;
    const int textRight = textLeft + int(bounds.width);
    const int textBottom = textTop + int(bounds.height);

    const std::vector<uint8_t> screen = ReadScreen();
    auto pixel = [&screen](int x, int y) { return &screen[(size_t(y) * kWidth + size_t(x)) * 4]; };
    auto isClear = [&](int x, int y) {
        const uint8_t* p = pixel(x, y);
        return p[0] < 8 && p[1] < 8 && p[2] > 120 && p[2] < 136;
    };
    auto isWhite = [&](int x, int y) {
        const uint8_t* p = pixel(x, y);
        return p[0] > 247 && p[1] > 247 && p[2] > 247;
    };
    auto isBackground = [&](int x, int y) {
        const uint8_t* p = pixel(x, y);
        return p[0] > 247 && p[1] < 8 && p[2] < 8;
    };

    int white = 0;
    int whiteOutsideBox = 0;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const bool inside = x >= 40 && x < 140 && y >= 50 && y < 80;
            if (!inside)
            {
                wrong += !isClear(x, y);
                continue;
            }
            if (isWhite(x, y))
            {
                ++white;
                const bool inBox = x >= textLeft && x < textRight && y >= textTop && y < textBottom;
                whiteOutsideBox += !inBox;
            }
            else if (!(x >= textLeft && x < textRight && y >= textTop && y < textBottom))
            {
                // Outside the text box the background is solid.
                wrong += !isBackground(x, y);
            }
        }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(white, 0);
    EXPECT_EQ(0, whiteOutsideBox);
    // Exactly at both clip edges, and at the rectangle's rows.
    for (int y : {50, 65, 79})
    {
        EXPECT_TRUE(isClear(39, y)) << y;
        EXPECT_TRUE(isBackground(40, y)) << y;
        EXPECT_TRUE(isBackground(139, y)) << y;
        EXPECT_TRUE(isClear(140, y)) << y;
    }
    for (int x : {40, 139})
    {
        EXPECT_TRUE(isClear(x, 49)) << x;
        EXPECT_TRUE(isClear(x, 80)) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GUIStyleOnDevice, testing::Values(2, 1), [](const testing::TestParamInfo<int>& info) {
    return info.param == 2 ? std::string("GLES20") : std::string("GLES11");
});
} // namespace

namespace
{
// A text, a background, then a text again, as a row of buttons draws them:
// the background draw turns off the second coordinate array that the first
// text's clip stage used, and the next text must get it back for its clip
// stage, or its whole mesh samples one point of the clip texture.
TEST_P(GUIStyleOnDevice, TextAfterABackgroundIsCutAtTheClipEdge)
{
    InputEvent event;
    BeginClippedRepaint(event);
    GUIStyle first;
    first.m_Normal.textColor = ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f);
    const uint16_t hi[] = {'H', 'i'};
    first.Draw(Rectf(60.0f, 0.0f, 30.0f, 20.0f), UTF16String(hi, 2), nullptr, false, false, false, false);
    GUIStyle box;
    box.m_Normal.background = SolidTexture(0, 0, 255);
    box.m_Border = RectOffset{4, 4, 4, 4};
    box.Draw(Rectf(60.0f, 20.0f, 20.0f, 20.0f), UTF16String(), nullptr, false, false, false, false);
    // Word-wrapped lines from inside the clip rectangle down past its bottom edge.
    GUIStyle style;
    style.m_WordWrap = true;
    style.m_Normal.textColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    const uint16_t text[] = {'W', 'W', ' ', 'W', 'W', ' ', 'W', 'W', ' ', 'W', 'W', ' ', 'W', 'W', ' ', 'W', 'W'};
    style.Draw(Rectf(10.0f, 10.0f, 40.0f, 200.0f), UTF16String(text, 17), nullptr, false, false, false, false);
    EndClippedRepaint(event);

    // White comes from the last text only.
    const std::vector<uint8_t> screen = ReadScreen();
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (screen[(size_t(y) * kWidth + size_t(x)) * 4] > 128)
                ++(x >= 40 && x < 140 && y >= 40 && y < 100 ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(0, outside);
}
} // namespace

namespace
{
// What the GUI keeps for the run (its clip texture, its materials and what
// their passes made on the device) follows a device made after the first
// one, of the other API: a box over the clip rectangle's bottom edge is cut
// there on both.
TEST_P(GUIStyleOnDevice, ADeviceMadeLaterCutsTheGUIAtTheClipEdgesToo)
{
    const auto drawBox = [this]() {
        InputEvent event;
        BeginClippedRepaint(event);
        GUI::SetBackgroundColor(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
        GUIStyle box;
        box.m_Normal.background = GetBuiltinWhiteTexture();
        box.m_Border = RectOffset{4, 4, 4, 4};
        // On screen (50, 70) to (90, 130): the clip rectangle ends at row 100.
        box.Draw(Rectf(10.0f, 30.0f, 40.0f, 60.0f), UTF16String(), nullptr, false, false, false, false);
        EndClippedRepaint(event);
        GUI::SetBackgroundColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
        const std::vector<uint8_t> screen = ReadScreen();
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = &screen[(size_t(y) * kWidth + size_t(x)) * 4];
                const bool red = p[0] > 247 && p[1] < 8 && p[2] < 8;
                const bool clear = p[0] < 8 && p[1] < 8 && p[2] > 120 && p[2] < 136;
                const bool inBox = x >= 50 && x < 90 && y >= 70 && y < 100;
                inside += inBox && red;
                outside += !inBox && !clear;
            }
        EXPECT_EQ(inside, 40 * 30);
        EXPECT_EQ(outside, 0);
    };
    drawBox();
    ASSERT_NE(GUI::GetGUIClipTexture(), nullptr);

    SetGfxDevice(nullptr);
    m_Device.reset();
    m_Context.reset();
    MakeDevice(GetParam() == 2 ? 1 : 2);
    ASSERT_NE(nullptr, m_Device);
    {
        SCOPED_TRACE("on the device made later");
        drawBox();
    }
    ASSERT_NE(GUI::GetGUIClipTexture(), nullptr);
    EXPECT_TRUE(m_Device->IsTexture(GUI::GetGUIClipTexture()->GetTextureID(), kTexDim2D));
}
} // namespace
