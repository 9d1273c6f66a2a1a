// `velto-data dump` on a file holding the data builder's render texture and
// lightmap settings: both listed with the bytes their fields take.
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Tools/VeltoDataProgram.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/GraphicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

TEST(VeltoDataGraphicsDump, ListsRenderTexturesAndLightmapSettingsWithTheirFields)
{
    InitializeEngineClassesForTests(&RegisterShaderClasses);
    std::string error;
    RenderTextureDescription target;
    target.name = "rt";
    RenderTexture* texture = BuildRenderTexture(target, &error);
    ASSERT_NE(texture, nullptr) << error;
    LightmapSettingsDescription lightmaps;
    lightmaps.lightmaps.resize(1);
    LightmapSettings* settings = BuildLightmapSettings(lightmaps, &error);
    ASSERT_NE(settings, nullptr) << error;

    TempFolder folder;
    const std::string path = folder / "level0";
    SerializedFileWriter writer(path);
    EXPECT_TRUE(writer.AddObject(*texture, 1));
    EXPECT_TRUE(writer.AddObject(*settings, 2));
    ASSERT_TRUE(writer.WriteToFile(path));
    Object::Destroy(texture);
    Object::Destroy(settings);

    const ProgramRun listed = RunVeltoData("dump '" + path + "'");
    EXPECT_EQ(listed.status, 0);
    // The name (length and "rt", aligned: 8), width, height, depth and colour
    // formats (16), cube and mip flags aligned (4), the sampling settings (16).
    EXPECT_NE(listed.output.find("object 1 class 84 RenderTexture size 44\n"), std::string::npos) << listed.output;
    // The count (4), one entry of two references (16), the mode (4), the flag
    // aligned (4).
    EXPECT_NE(listed.output.find("object 2 class 157 LightmapSettings size 28\n"), std::string::npos) << listed.output;
}
