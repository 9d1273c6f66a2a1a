// Shaders and materials the data builder writes (with no graphics device, as
// velto-data runs), read back by the engine with a device: the material's
// saved values and shader, and "mainData"'s shader name map listing every
// shader of the build once.
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Prismal/ShaderAssetTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"

using Velto::Material;

namespace
{
// The declared defaults, 0.5 for _Cutoff and white for _Color, differ from what the test's
// material saves, so a value read back as 0.75 or red can come only from the material and not from
// the shader's Properties block.
const char kShaderDataLitText[] = R"(Shader "Lit" {
    Properties {
        _Cutoff ("c", Float) = 0.5
        _Color ("col", Color) = (1, 1, 1, 1)
        _MainTex ("t", 2D) = "white" {}
    }
    SubShader { Pass { AlphaTest Greater [_Cutoff] } }
})";

// Starts with no graphics device set, so the test can build its data first and call SetGfxDevice
// only when it wants shaders parsed on loading. The base folder points at a temporary folder for
// the test's length, and files named without a folder, such as "mainData", are loaded from there.
class ShaderDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterShaderClasses);
        InstallShaderParseAccess();
        Prismal::SetShaderNameLookup(&GetScriptMapperShaderLookup());
        Prismal::SetGlobalMaximumLOD(INT_MAX);
        // The base folder is global, so the earlier one is kept here and put back in TearDown for
        // the tests that follow.
        m_PreviousBaseFolder = GetBaseFolder();
        SetBaseFolder(m_Folder.Path());
    }
    void TearDown() override
    {
        // The three searches fill one list before anything is destroyed, so no search runs over a
        // set of objects that is already shrinking.
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(CLASS_Material, &live, false);
        Object::FindAllDerivedObjectPointers(CLASS_Shader, &live, false);
        Object::FindAllDerivedObjectPointers(CLASS_ScriptMapper, &live, false);
        for (Object* object : live)
            Object::Destroy(object);
        // The mapper was destroyed in the loop above; clearing its slot keeps the manager table
        // from handing a dead pointer to a later test.
        ManagerTable::Set(kScriptMapper, nullptr);
        Shader::CleanupDefaultShader();
        m_Files.reset();
        SetBaseFolder(m_PreviousBaseFolder);
        SetGfxDevice(nullptr);
    }

    // Turns a file name and the object's ID within that file into an instance ID and loads that
    // object at once. The manager is made on the first call, after the test has written its files,
    // and is kept so that later loads share its objects. Callers cast the result with
    // dynamic_cast, which gives null for a missing object or another class.
    Object* Load(const std::string& path, int32_t pathID)
    {
        if (!m_Files)
            m_Files = std::make_unique<PathNamePersistentManager>();
        return m_Files->LoadObjectNow(m_Files->GetInstanceIDForFileObject(path, pathID));
    }

    TempFolder m_Folder;
    std::string m_PreviousBaseFolder;
    std::unique_ptr<PathNamePersistentManager> m_Files;
    // SetGfxDevice stores a pointer to this member, so TearDown sets the device back to null
    // before the fixture is destroyed.
    TestGfxDevice device;
};
} // namespace

TEST_F(ShaderDataTest, BuiltShadersAndMaterialsReadBackAndAreListedOnce)
{
    // A text that starts with a pass and has no Shader name gives null and an error message. It
    // also must leave no shader object behind, since the callback below counts exactly two.
    std::string error;
    EXPECT_EQ(BuildShader("Pass { }", &error), nullptr);
    EXPECT_NE(error.find("names no shader"), std::string::npos);

    PlayerDataDescription description = MinimalPlayerData();
    description.scenes.push_back(PlayerDataScene{"Assets/Second.scene", nullptr});
    // Fills scene 0. The level file gets the plain shader and the shared file gets the material
    // with its shader, so the name map has to gather shaders from both kinds of file. An ASSERT in
    // here leaves only the lambda, not the whole test.
    description.scenes[0].build = [](SerializedFileWriter& level, SerializedFileWriter& shared, BuiltObjects& made) {
        std::string buildError;
        Shader* lit = BuildShader(kShaderDataLitText, &buildError);
        ASSERT_NE(lit, nullptr) << buildError;
        // Kept as text: nothing parses without a device.
        EXPECT_EQ(lit->GetParsedShader(), nullptr);
        Shader* plain = BuildShader("Shader \"Plain\" { SubShader { Pass { } } }", &buildError);
        MaterialDescription red;
        red.name = "Red";
        red.shader = lit;
        red.floats["_Cutoff"] = 0.75f;
        // The Lit shader declares no such property. The value is saved anyway, and the last check
        // of the test shows that it does not become a property of the loaded material.
        red.floats["_Undeclared"] = 2.0f;
        red.colors["_Color"] = ColorRGBAf(1, 0, 0, 1);
        red.textures["_MainTex"].scale = Vector2f(2, 3);
        red.textures["_MainTex"].offset = Vector2f(0.5f, 0);
        Material* material = BuildMaterial(red);
        EXPECT_EQ(material->GetProperties(), nullptr);
        // Nothing seeded the material, so no default shader was made for it.
        std::vector<Object*> shaders;
        Object::FindAllDerivedObjectPointers(CLASS_Shader, &shaders, false);
        // The two are lit and plain; a default shader made for the material would raise the count
        // to three.
        EXPECT_EQ(shaders.size(), 2u);
        made.insert(made.end(), {lit, plain, material});
        // The IDs matter later: the material is loaded from "sharedassets0.assets" by the 3 it
        // gets here.
        EXPECT_EQ(shared.AddObject(*lit), 2);
        EXPECT_EQ(shared.AddObject(*material), 3);
        EXPECT_NE(level.AddObject(*plain), 0);
    };
    description.scenes[1].build = [](SerializedFileWriter&, SerializedFileWriter& shared, BuiltObjects& made) {
        std::string buildError;
        Shader* other = BuildShader("Shader \"Other\" { SubShader { Pass { } } }", &buildError);
        made.push_back(other);
        // The ID is 2 again because each scene has a shared file of its own with its own
        // numbering.
        EXPECT_EQ(shared.AddObject(*other), 2);
    };
    // Has to come after both scenes are described and before the write, as it changes the
    // description that WritePlayerData takes.
    ListShadersInScriptMapper(description);
    ASSERT_TRUE(WritePlayerData(m_Folder.Path(), description, &error)) << error;

    // From here on a device exists, so the shaders loaded below can be parsed and asked whether
    // they are supported.
    SetGfxDevice(&device);
    // The mapper is loaded before the material and put in its manager slot, the same slot TearDown
    // clears.
    auto* mapper = dynamic_cast<ScriptMapper*>(Load("mainData", 5));
    ASSERT_NE(mapper, nullptr);
    ManagerTable::Set(kScriptMapper, mapper);
    // A multiset keeps duplicates, so a shader listed twice would show up as a second equal name;
    // a plain set would hide it.
    std::multiset<std::string> names;
    for (const auto& entry : mapper->GetObjectToName())
        names.insert(entry.second);
    EXPECT_EQ(names, (std::multiset<std::string>{"Lit", "Plain", "Other"}));

    auto* material = dynamic_cast<Material*>(Load("sharedassets0.assets", 3));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Red");
    const Velto::SavedPropertySheet& saved = material->GetSavedProperties();
    // at() throws for a missing key, so a value that was never saved fails the test instead of
    // reading as zero.
    EXPECT_EQ(saved.m_Floats.at(FastPropertyName("_Cutoff")), 0.75f);
    EXPECT_EQ(saved.m_Colors.at(FastPropertyName("_Color")), ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ(saved.m_TexEnvs.at(FastPropertyName("_MainTex")).m_Scale, Vector2f(2, 3));
    EXPECT_EQ(saved.m_TexEnvs.at(FastPropertyName("_MainTex")).m_Offset, Vector2f(0.5f, 0));
    Shader* shader = material->GetShader();
    ASSERT_NE(shader, nullptr);
    // Compares pointers: the material's own reference and the lookup by name must reach the same
    // loaded object, not two copies of it.
    EXPECT_EQ(shader, mapper->FindShader("Lit"));
    ASSERT_TRUE(shader->IsSupported());
    EXPECT_STREQ(shader->GetName(), "Lit");

    // With a device the saved values reach the sheet where the shader
    // declares them.
    EXPECT_EQ(material->GetColor(FastPropertyName("_Color")), ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ(material->GetOrBuildProperties()->GetFloat(FastPropertyName("_Cutoff")), 0.75f);
    EXPECT_FALSE(material->HasProperty(FastPropertyName("_Undeclared")));
}
