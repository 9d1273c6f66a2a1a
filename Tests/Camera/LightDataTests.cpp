// Lights and render settings written by the data builder into a level and
// read back: what was stored out of range is repaired on the way in.

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Camera/LightTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/LightData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <set>
#include <string>

namespace light_tests
{
namespace
{
// Keeps the manager that reads the level file as fixture state. A test sets levelPath once the
// level is written, then calls Load; the first call creates the manager and later ones reuse it,
// so TearDown can find what was read through it.
class LightDataTest : public LightTest
{
protected:
    void TearDown() override
    {
        // No manager exists if a test stopped before its first Load, and then nothing was read
        // that needs destroying.
        if (files)
        {
            std::set<int32_t> loaded;
            files->CollectLoadedInstanceIDs(levelPath, loaded);
            // The IDs were copied into a set first, so destroying objects does not disturb the
            // walk. An ID whose object can no longer be found is skipped.
            for (int32_t id : loaded)
                if (Object* object = Object::LookupInstanceID(id))
                    Object::Destroy(object);
            files.reset();
        }
        LightTest::TearDown();
    }

    template <class T>
    T* Load(int32_t pathID)
    {
        if (!files)
            files = std::make_unique<PathNamePersistentManager>();
        // The cast gives null for an object of another class, so the callers' null checks catch a
        // wrong path identifier as well as a failed load.
        return dynamic_cast<T*>(files->LoadObjectNow(files->GetInstanceIDForFileObject(levelPath, pathID)));
    }

    TempFolder folder;
    std::string levelPath;
    std::unique_ptr<PathNamePersistentManager> files;
};

TEST_F(LightDataTest, LightsAndRenderSettingsReadFromALevelAreRepaired)
{
    PlayerDataDescription description = MinimalPlayerData();
    PlayerDataScene scene;
    scene.path = "Assets/Lit.scene";
    scene.configureLevelManager = [](Object& manager) {
        RenderSettingsDescription settings;
        settings.fog = true;
        settings.fogMode = 2;
        settings.fogDensity = 2.0f;
        settings.haloStrength = -1.0f;
        // Comes back as 3, while the fog density of 2 is cut to 1: this value is not limited to 1.
        settings.flareStrength = 3.0f;
        settings.ambientLight = ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f);
        ConfigureRenderSettings(manager, settings);
    };
    std::string buildError;
    // Holds a reference to buildError, so that string must outlive the WritePlayerData call,
    // during which the lights are added.
    scene.build = [&buildError](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        LightDescription narrow;
        narrow.type = kLightSpot;
        narrow.spotAngle = 0.0f;
        narrow.range = -1.0f;
        narrow.renderMode = 7;
        narrow.color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
        AddLightGameObject(level, narrow, made, &buildError);
        LightDescription wide;
        wide.type = kLightSpot;
        wide.spotAngle = 200.0f;
        wide.renderMode = -3;
        wide.cullingMask = 0x0F;
        AddLightGameObject(level, wide, made, &buildError);
    };
    description.scenes.push_back(scene);
    std::string error;
    ASSERT_TRUE(WritePlayerData(folder.Path(), description, &error)) << error;
    ASSERT_EQ(buildError, "");
    levelPath = folder.Path() + "/" + GetLevelPathForIndex(1);

    // Path identifiers: the four level managers, then game object,
    // transform and light for each light.
    auto* settings = Load<RenderSettings>(2);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->GetFog());
    EXPECT_EQ(settings->GetFogMode(), 2);
    EXPECT_EQ(settings->GetFogDensity(), 1.0f);
    EXPECT_EQ(settings->GetHaloStrength(), 0.0f);
    EXPECT_EQ(settings->GetFlareStrength(), 3.0f);
    EXPECT_EQ(settings->GetAmbientLight(), ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));

    // Identifiers 1 to 4 are the managers, 5 and 6 the first light's game object and transform, so
    // its light is 7. The second light's is three further on, 10.
    auto* narrow = Load<Light>(7);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->GetType(), kLightSpot);
    EXPECT_EQ(narrow->GetSpotAngle(), 1.0f);
    EXPECT_EQ(narrow->GetRange(), 0.0f);
    EXPECT_EQ(narrow->GetRenderMode(), kLightRenderModeNotImportant);
    EXPECT_EQ(narrow->GetColor(), ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    auto* wide = Load<Light>(10);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetSpotAngle(), 179.0f);
    EXPECT_EQ(wide->GetRenderMode(), kLightRenderModeAuto);
    EXPECT_EQ(wide->GetCullingMask(), 0x0Fu);
}
} // namespace
} // namespace light_tests
