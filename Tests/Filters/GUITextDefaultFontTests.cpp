// Screen text without a font or material of its own, when the built-in
// default font is missing or has no material that resolves: each draw logs
// why and draws nothing, also after an earlier failure.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/TestGfxDevice.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Draws a text that has neither font nor material while the built-in resource name is pointed
// first at a file without a font, then at one whose font has no material. A log observer collects
// the messages in a static list and a counting buffer notes each attempt to draw. Both files must
// be written before the resource table is initialized and the remaps begin, and the stages run in
// this order because the second also shows that earlier failures do not stick.
struct LoggedLine
{
    std::string message;
    std::string file;
    uint32_t mode;
};
std::vector<LoggedLine>& Logged()
{
    static std::vector<LoggedLine> lines;
    return lines;
}
void Observe(const LogEntryView& entry)
{
    Logged().push_back({entry.message, entry.file, entry.mode});
}
// Matches the whole message, not a part of it, and also checks the source file and mode of each
// match, so a count can be right while the test still fails on how the line was logged.
int CountPlain(const std::string& message)
{
    int n = 0;
    for (const LoggedLine& line : Logged())
        if (line.message == message)
        {
            ++n;
            EXPECT_EQ(line.file, "Runtime/Camera/RenderLayers/GUIText");
            EXPECT_EQ(line.mode, kLogEngineInfo) << "a plain log line";
        }
    return n;
}

class CountingVBO final : public DynamicVBO
{
public:
    // Refuses every request but counts it first, so even an attempt that would have put nothing on
    // screen shows up in the total.
    bool GetChunk(uint32_t, uint32_t, uint32_t, RenderMode, void**, void**) override
    {
        ++chunks;
        return false;
    }
    void ReleaseChunk(uint32_t, uint32_t) override {}
    void DrawChunk(const ChannelAssigns&, uint32_t) override { ++chunks; }
    int chunks = 0;
};

class GUITextDefaultFont : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterMeshClasses);
        m_Device.dynamicVBO = &m_VBO;
        SetGfxDevice(&m_Device);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        SetLogObserver(&Observe);
    }
    void TearDown() override
    {
        // The observer is removed first so that messages logged during clean-up are not recorded.
        // The device is detached last, since it is a member of this fixture and must stay usable
        // while objects are destroyed.
        SetLogObserver(nullptr);
        ClearBuiltinResourceProviders();
        DestroyAllLiveObjects();
        m_Persistent.reset();
        SetGfxDevice(nullptr);
    }
    // Unloads the resource file before changing its remap, so that the next lookup goes to the new
    // path instead of a file still open under the same name.
    void PointBuiltinResourcesAt(const std::string& path)
    {
        m_Persistent->UnloadFile(BuiltinResourceManager::kResourceFileName);
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, "");
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
    }

    TestGfxDevice m_Device;
    CountingVBO m_VBO;
    TempFolder m_Folder;
    std::unique_ptr<PersistentManager> m_Persistent;
};

// The resource table is filled once per process, so one test walks it through.
TEST_F(GUITextDefaultFont, EveryDrawWithoutAUsableDefaultFontLogsAndDrawsNothing)
{
    std::string error;
    const std::string empty = m_Folder.Path() + "/no font";
    const std::string fontOnly = m_Folder.Path() + "/font without material";
    ASSERT_TRUE(WriteBuiltinResourcesFile(empty, &error)) << error;
    // Registered only after the first file is written, so that the font goes into the second file
    // alone.
    ASSERT_TRUE(RegisterBuiltinResourceProvider(
        "Arial.ttf", "Font",
        [] {
            Object* font = Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault);
            font->ResetToDefaults();
            return font;
        },
        &error))
        << error;
    ASSERT_TRUE(WriteBuiltinResourcesFile(fontOnly, &error)) << error;
    GetBuiltinResourceManager().InitializeResources();

    // The component list ends with a null pointer, which marks its end.
    static const char* const kComponents[] = {"Transform", "GUIText", nullptr};
    Velto::GameObject* object = CreateGameObjectWithComponents("text", kComponents);
    ASSERT_NE(object, nullptr);
    GUIText& text = *object->QueryComponent<GUIText>();
    text.SetText("Hello");
    const Rectf window(0.0f, 0.0f, 480.0f, 320.0f);

    PointBuiltinResourcesAt(empty);
    Logged().clear();
    // Two draws must give two messages: a failed lookup may neither be remembered nor silenced
    // after its first report.
    text.Draw(window);
    text.Draw(window);
    EXPECT_EQ(CountPlain("Couldn't load default font!"), 2) << "on every draw";
    EXPECT_EQ(text.GetScreenRect(window), Rectf(0.0f, 0.0f, 0.0f, 0.0f));

    // The font loads now, but its material does not: not on the first call,
    // nor on any later one (neither half of the pair is handed out alone).
    PointBuiltinResourcesAt(fontOnly);
    Logged().clear();
    text.Draw(window);
    text.Draw(window);
    EXPECT_EQ(CountPlain("Couldn't load default font material!"), 2);
    EXPECT_EQ(CountPlain("Couldn't load default font!"), 0);
    // The font alone does load, which shows that the empty pair below is due to the missing
    // material.
    ASSERT_NE(GUIText::GetDefaultFont(), nullptr);
    const auto pair = text.GetFontAndMaterial();
    EXPECT_EQ(pair.first, nullptr);
    EXPECT_EQ(pair.second, nullptr);
    // The counter is not reset between the stages, so zero covers all four draws.
    EXPECT_EQ(m_VBO.chunks, 0) << "nothing drawn";
}
} // namespace
