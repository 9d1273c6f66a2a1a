// The built-in resources file: only entries with a content provider are
// written, and `velto-data player-folder` writes the file where the player
// reads it.
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Tools/VeltoDataProgram.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/SerializedFileDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Each test registers providers through free functions, builds the file from them and checks a
// description of the result. The registrations live outside the fixture, so SetUp and TearDown
// bracket every test: the engine's classes must exist before a provider creates an object, and a
// provider left over from one test would upset the next, which may expect an empty file or a free
// entry.
class BuiltinResourcesBuilder : public testing::Test
{
protected:
    void SetUp() override { InitializeEngineClassesForTests(&RegisterPlayerClasses); }
    void TearDown() override { ClearBuiltinResourceProviders(); }

    // The lambda captures the class by value because it runs later, when the file is built, after
    // this call has returned. Nothing ties the class made here to the class of the entry it is
    // registered for, and one test uses that to give an entry the wrong object.
    static BuiltinResourceProvider MakesA(int32_t classID)
    {
        return [classID] {
            Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
            object->ResetToDefaults();
            return object;
        };
    }

    // The description `velto-data dump` would print for the built file.
    std::string DescribeBuiltFile()
    {
        // Goes the whole way round: build in memory, write to disk, open as a serialized file,
        // describe. A second call in the same test writes the same path again, so the answer
        // describes the latest build. The checks are EXPECTs because ASSERT cannot be used in a
        // function that returns a value.
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(BuildBuiltinResourcesFile(bytes, &error)) << error;
        WriteRawFile(m_Folder / "resources", bytes);
        SerializedFile file;
        EXPECT_TRUE(file.OpenFromFile(m_Folder / "resources", ResourceImageGroup(), SerializedFile::kCacheBlockSize,
                                      SerializedFile::kCachedBlocksPerFile, 0));
        return DescribeSerializedFile(file);
    }

    TempFolder m_Folder;
};

TEST_F(BuiltinResourcesBuilder, WritesOnlyTheEntriesThatHaveAProvider)
{
    const std::string header = "version 9\nengine 3.4.2f2\nplatform 9\n";
    // With nothing registered the build still succeeds and gives a readable file of no objects.
    EXPECT_EQ(DescribeBuiltFile(), header + "objects 0\nexternals 0\n");

    // "Arial.ttf" names three entries: the class picks one.
    std::string error;
    ASSERT_TRUE(RegisterBuiltinResourceProvider("Arial.ttf", "Font", MakesA(CLASS_Font), &error)) << error;
    const std::string described = DescribeBuiltFile();
    // rfind from position 0 can match only at the very start, so 0 means the description begins
    // with this text. The text stops before the object's size, which is left open.
    EXPECT_EQ(described.rfind(header + "objects 1\nexternals 0\nobject 10102 class 128 Font size ", 0), 0u)
        << described;
}

TEST_F(BuiltinResourcesBuilder, RefusesUnknownEntriesAndProvidersOfTheWrongClass)
{
    std::string error;
    // Name and class together are the key. Another case of the letters, or a known name with a
    // class it has no entry for, finds nothing.
    EXPECT_FALSE(RegisterBuiltinResourceProvider("Arial.TTF", "Font", MakesA(CLASS_Font), &error));
    EXPECT_EQ(error, "There is no built-in resource Arial.TTF of class Font");
    EXPECT_FALSE(RegisterBuiltinResourceProvider("Arial.ttf", "Mesh", MakesA(CLASS_Mesh), &error));
    EXPECT_EQ(error, "There is no built-in resource Arial.ttf of class Mesh");

    // Registering does not look at what the provider makes, so a maker of Materials is accepted
    // for a texture. It then holds the entry: the second provider is refused although its class is
    // right, and the mismatch comes out only when the build runs the first one.
    ASSERT_TRUE(RegisterBuiltinResourceProvider("Soft.psd", "Texture2D", MakesA(CLASS_Material), &error)) << error;
    EXPECT_FALSE(RegisterBuiltinResourceProvider("Soft.psd", "Texture2D", MakesA(CLASS_Texture2D), &error));
    EXPECT_EQ(error, "Built-in resource Soft.psd (Texture2D) already has a provider");

    std::vector<uint8_t> bytes;
    EXPECT_FALSE(BuildBuiltinResourcesFile(bytes, &error));
    EXPECT_EQ(error, "Built-in resource Soft.psd (Texture2D): its provider made a Material");
}

// Objects beyond the lookup table take path identifiers of their own, never
// an entry's or one already taken, and are written with the entries.
TEST_F(BuiltinResourcesBuilder, LibraryObjectsTakeTheirOwnPathIdentifiers)
{
    std::string error;
    ASSERT_TRUE(RegisterBuiltinLibraryObject(20001, MakesA(CLASS_Material), &error)) << error;
    ASSERT_TRUE(RegisterBuiltinResourceProvider("Arial.ttf", "Font", MakesA(CLASS_Font), &error)) << error;
    const struct
    {
        int32_t pathID;
        const char* error;
    } refused[] = {
        {20001, "Built-in library object 20001 is already registered"},
        {10102, "Built-in library object 10102: the path identifier is Arial.ttf's"},
        {0, "Built-in library object 0: path identifiers are positive"},
    };
    for (const auto& c : refused)
    {
        EXPECT_FALSE(RegisterBuiltinLibraryObject(c.pathID, MakesA(CLASS_Material), &error)) << c.pathID;
        EXPECT_EQ(error, c.error);
    }
    // Two objects and no more: the three refused registrations left nothing behind.
    const std::string described = DescribeBuiltFile();
    EXPECT_NE(described.find("objects 2\n"), std::string::npos) << described;
    EXPECT_NE(described.find("\nobject 10102 class 128 Font size "), std::string::npos) << described;
    EXPECT_NE(described.find("\nobject 20001 class 21 Material size "), std::string::npos) << described;
}

TEST(VeltoDataPlayerFolder, WritesTheBuiltinResourcesFileWhereThePlayerReadsIt)
{
    TempFolder folder;
    ASSERT_EQ(RunVeltoData("player-folder '" + folder.Path() + "'").status, 0);
    const ProgramRun dumped = RunVeltoData("dump '" + (folder / "Data/velto default resources") + "'");
    EXPECT_EQ(dumped.status, 0);
    // The shipped content (the engine-side tests check each entry), with the
    // game skin's 26 images; the skin itself needs the managed runtime (a
    // folder with scripts), and the unused shader families stay out.
    EXPECT_EQ(dumped.output.rfind("version 9\nengine 3.4.2f2\nplatform 9\nobjects 64\nexternals 0\n", 0), 0u)
        << dumped.output;
    // The line break in front and " size " behind pin each text to the start of a line and to the
    // whole class name. Neither the size nor the order of the objects is checked.
    for (const char* line :
         {"object 3 class 48 Shader", "object 10202 class 43 Mesh", "object 10302 class 21 Material",
          "object 10001 class 28 Texture2D", "object 10102 class 128 Font", "object 10103 class 28 Texture2D",
          "object 10100 class 21 Material", "object 40 class 48 Shader", "object 20001 class 48 Shader",
          "object 20002 class 48 Shader", "object 11001 class 28 Texture2D", "object 11026 class 28 Texture2D"})
        EXPECT_NE(dumped.output.find(std::string("\n") + line + " size "), std::string::npos) << line;
    EXPECT_EQ(dumped.output.find("\nobject 46 "), std::string::npos) << "Flare.shader is not shipped";
}
} // namespace
