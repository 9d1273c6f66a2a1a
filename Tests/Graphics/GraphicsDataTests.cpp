// Render textures and lightmap settings the data builder writes, read back
// by the engine: the same fields, references resolved, and what a file's
// colour format outside the table does once the texture is created.
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Graphics/Texture2DTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/GraphicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/TextureData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Sends objects through a whole round trip: the data builder makes them, WriteFile puts them into
// one serialized file and destroys the originals, and Load reads them back through a persistent
// manager. What the tests check therefore comes from the file and not from memory. The manager is
// made by the first Load and then kept, so a test that writes a second file resets it in between.
// Load records the identifiers it hands out and DestroyLoaded uses that list to clean up, which a
// test does before it ends or loads again.
class GraphicsDataTest : public Texture2DFixture
{
protected:
    void TearDown() override
    {
        m_Manager.reset();
        // The creation test switches a capability on in the global caps; resetting them here keeps
        // that out of the tests that follow.
        ResetGraphicsCaps();
        Texture2DFixture::TearDown();
    }

    // Writes the objects at path identifiers 1, 2, ... and destroys them.
    std::string WriteFile(const std::vector<Object*>& objects)
    {
        const std::string path = m_Folder / "sharedassets0.assets";
        SerializedFileWriter writer(path);
        // Expectations are used here because the function returns a string and gtest's fatal
        // assertions need a void function. A failed add is recorded and the loop goes on.
        for (size_t i = 0; i < objects.size(); ++i)
            EXPECT_TRUE(writer.AddObject(*objects[i], int64_t(i + 1)));
        EXPECT_TRUE(writer.WriteToFile(path));
        for (Object* object : objects)
            Object::Destroy(object);
        return path;
    }

    // Gives null both when nothing was loaded and when the object is of another class than T, so
    // callers assert on the result before using it.
    template <class T>
    T* Load(const std::string& path, int64_t pathID)
    {
        if (!m_Manager)
            m_Manager = std::make_unique<PathNamePersistentManager>();
        const int32_t instanceID = m_Manager->GetInstanceIDForFileObject(path, pathID);
        T* object = dynamic_cast<T*>(m_Manager->LoadObjectNow(instanceID));
        if (object)
            m_Loaded.push_back(instanceID);
        return object;
    }

    // Looks each identifier up again instead of keeping pointers, so an object that is already
    // gone is skipped and not destroyed twice.
    void DestroyLoaded()
    {
        for (int32_t instanceID : m_Loaded)
            if (Object* object = Object::LookupInstanceID(instanceID))
                Object::Destroy(object);
        m_Loaded.clear();
    }

    TempFolder m_Folder;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
    std::vector<int32_t> m_Loaded;
};
} // namespace

TEST_F(GraphicsDataTest, BuiltRenderTexturesAndLightmapsReadBackWithTheirFields)
{
    std::string error;
    Texture2DDescription pixels;
    pixels.name = "lightmap";
    pixels.width = pixels.height = 4;
    // Four bytes for each of the 16 pixels, 64 in all.
    pixels.pixels.assign(4 * 4 * 4, 200);
    Texture2D* lightmap = BuildTexture2D(pixels, &error);
    ASSERT_NE(lightmap, nullptr) << error;

    RenderTextureDescription target;
    target.name = "Mirror";
    target.width = 512;
    target.height = 128;
    target.colorFormat = kRTFormatRGB565;
    target.depthFormat = kDepthFormat16;
    target.mipMap = true;
    // The order is filter mode, anisotropy, mip bias and wrap mode, as the checks after loading
    // read them.
    target.settings = {kTexFilterTrilinear, 4, -0.5f, kTexWrapRepeat};
    RenderTexture* texture = BuildRenderTexture(target, &error);
    ASSERT_NE(texture, nullptr) << error;

    LightmapSettingsDescription lightmaps;
    lightmaps.lightmaps.resize(2);
    // One texture goes into a different reference of each entry, so mixing up the two references
    // or the two entries would show in the checks below.
    lightmaps.lightmaps[0].m_Lightmap = lightmap;
    lightmaps.lightmaps[1].m_IndirectLightmap = lightmap;
    lightmaps.lightmapsMode = 3;
    lightmaps.useDualLightmapsInForward = true;
    LightmapSettings* settings = BuildLightmapSettings(lightmaps, &error);
    ASSERT_NE(settings, nullptr) << error;

    // The order fixes the path identifiers used below: lightmap 1, render texture 2, settings 3.
    const std::string path = WriteFile({lightmap, texture, settings});

    RenderTexture* readTexture = Load<RenderTexture>(path, 2);
    ASSERT_NE(readTexture, nullptr);
    EXPECT_STREQ(readTexture->GetName(), "Mirror");
    EXPECT_EQ(readTexture->GetWidth(), 512);
    EXPECT_EQ(readTexture->GetHeight(), 128);
    EXPECT_EQ(readTexture->GetColorFormat(), kRTFormatRGB565);
    EXPECT_EQ(readTexture->GetDepthFormat(), kDepthFormat16);
    EXPECT_FALSE(readTexture->IsCubemap());
    EXPECT_TRUE(readTexture->HasMipMap());
    const TextureSettings& read = readTexture->GetSettings();
    EXPECT_EQ(read.m_FilterMode, kTexFilterTrilinear);
    EXPECT_EQ(read.m_Aniso, 4);
    EXPECT_EQ(read.m_MipBias, -0.5f);
    EXPECT_EQ(read.m_WrapMode, kTexWrapRepeat);
    // Read, then through its after-load step.
    EXPECT_EQ(RenderTexture::GetRenderTextures().last()->GetData(), readTexture);

    LightmapSettings* readSettings = Load<LightmapSettings>(path, 3);
    ASSERT_NE(readSettings, nullptr);
    EXPECT_EQ(readSettings->GetLightmapsMode(), 3);
    EXPECT_TRUE(readSettings->GetUseDualLightmapsInForward());
    ASSERT_EQ(readSettings->GetLightmaps().size(), 2u);
    // The lightmap is not asked for by path; it is reached through the reference stored in the
    // settings.
    Texture2D* readLightmap = readSettings->GetLightmaps()[0].m_Lightmap.Get();
    ASSERT_NE(readLightmap, nullptr);
    EXPECT_STREQ(readLightmap->GetName(), "lightmap");
    EXPECT_EQ(readSettings->GetLightmaps()[0].m_IndirectLightmap.GetInstanceID(), 0);
    // Both entries must lead to the same object, not to two copies of it.
    EXPECT_EQ(readSettings->GetLightmaps()[1].m_IndirectLightmap.Get(), readLightmap);
    // The identifiers were rebuilt after loading.
    EXPECT_EQ(readSettings->GetLightmapTextureIDs(0), LightmapSettings::TextureIDPair(readLightmap->GetTextureID(), 0));
    EXPECT_EQ(readSettings->GetLightmapTextureIDs(1), LightmapSettings::TextureIDPair(0, readLightmap->GetTextureID()));
    DestroyLoaded();
}

// Building, writing and loading let the odd format through unchanged; only Create refuses it.
TEST_F(GraphicsDataTest, AColorFormatOutsideTheTableReadFromAFileFailsCreation)
{
    GetGraphicsCaps().hasRenderToTexture = true;
    for (int format : {8, -1})
    {
        SCOPED_TRACE(format);
        std::string error;
        RenderTextureDescription target;
        target.colorFormat = format;
        RenderTexture* built = BuildRenderTexture(target, &error);
        ASSERT_NE(built, nullptr) << error;
        const std::string path = WriteFile({built});
        RenderTexture* texture = Load<RenderTexture>(path, 1);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetColorFormat(), format);
        // The log capture starts and the recorded device calls are drained just before Create, so
        // the checks below see only what Create causes.
        LogLines log;
        device.TakeCalls();
        EXPECT_FALSE(texture->Create());
        const std::vector<LogLines::Line> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "RenderTexture.Create failed: format unsupported.");
        // Refused before the device was asked for anything.
        EXPECT_TRUE(device.TakeCalls().empty());
        DestroyLoaded();
        // The next turn writes to the same path, so its Load has to start with a new manager.
        m_Manager.reset();
    }
}
