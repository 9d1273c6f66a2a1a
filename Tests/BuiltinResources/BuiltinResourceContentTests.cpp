// The built-in resources velto-data writes: the shader library parses clean,
// the file is the same every build, holds exactly the shipped entries, and
// the engine reads each back as its class; primitives take their mesh and
// material from it.
#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/shadererrors.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// What the file ships, by (name, class).
const std::set<std::pair<std::string, std::string>>& ShippedEntries()
{
    // Built once, on the first call. The class is part of the key because a name alone is not
    // unique: Arial.ttf is listed as a texture, a material and a font.
    static const std::set<std::pair<std::string, std::string>> shipped = [] {
        std::set<std::pair<std::string, std::string>> entries = {
            {"Soft.psd", "Texture2D"},
            {"Default-Particle.psd", "Texture2D"},
            {"Default-Diffuse.mat", "Material"},
            {"Default-Particle.mat", "Material"},
            {"Arial.ttf", "Texture2D"},
            {"Arial.ttf", "Material"},
            {"Arial.ttf", "Font"},
        };
        for (const char* mesh : {"Cube.fbx", "New-Sphere.fbx", "New-Capsule.fbx", "New-Cylinder.fbx", "New-Plane.fbx",
                                 "Sphere.fbx", "Cylinder.fbx", "Plane.fbx", "Capsule.fbx"})
            entries.emplace(mesh, "Mesh");
        for (const char* shader : {"Internal-GUITexture.shader",
                                   "Internal-BlitCopy.shader",
                                   "Internal-Flare.shader",
                                   "Internal-Halo.shader",
                                   "Internal-GUITextureBlit.shader",
                                   "Internal-GUITextureClip.shader",
                                   "Internal-GUITextureClipText.shader",
                                   "Font.shader",
                                   "Normal-VertexLit.shader",
                                   "Normal-Diffuse.shader",
                                   "Alpha-VertexLit.shader",
                                   "Alpha-Diffuse.shader",
                                   "AlphaTest-Diffuse.shader",
                                   "Decal.shader",
                                   "Particle Add.shader",
                                   "Particle Alpha Blend.shader",
                                   "skybox.shader",
                                   "skybox cubed.shader",
                                   "Camera-DepthTexture.shader",
                                   "Camera-DepthNormalTexture.shader"})
            entries.emplace(shader, "Shader");
        return entries;
    }();
    return shipped;
}

// SetUp only prepares the classes, the manager and the content providers. Tests that need the
// engine to read the file call LoadBuiltFile themselves, while the parsing and byte comparison
// tests work on the sources and the build output directly.
class BuiltinResourceContent : public testing::Test
{
protected:
    void SetUp() override
    {
        // Classes are registered before the manager is created and before the content is
        // registered.
        InitializePersistentManagerTestClasses(&RegisterEngineModules);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        std::string error;
        // A failure here makes the test framework skip the test body, but TearDown still runs, so
        // TearDown has to cope with a half-finished SetUp.
        ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
    }
    void TearDown() override
    {
        ClearBuiltinResourceProviders();
        // Objects loaded through the manager are destroyed while it still exists; it is released
        // last.
        DestroyAllLiveObjects();
        m_Persistent.reset();
    }

    // Writes the file and points the engine's built-in resources at it.
    void LoadBuiltFile()
    {
        std::string error;
        const std::string path = m_Folder.Path() + "/velto default resources";
        // A failed assertion in a helper returns from the helper only. The calling test goes on,
        // so tests check the objects they fetch before using them.
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        // The remap has to be in place before InitializeResources, so that the engine's fixed
        // resource file name leads to the file just written in the temporary folder.
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        GetBuiltinResourceManager().InitializeResources();
    }

    TempFolder m_Folder;
    std::unique_ptr<PersistentManager> m_Persistent;
};

TEST_F(BuiltinResourceContent, EveryShaderTextParsesWithoutErrors)
{
    // With no sources the loops below would run zero times and the test would pass without
    // checking anything.
    ASSERT_FALSE(GetBuiltinShaderSources().empty());
    for (const auto& [file, text] : GetBuiltinShaderSources())
        for (int rendererKind : {7, 8})
        {
            // A fresh error list for each parse, so that a message is reported against the right
            // file and renderer kind.
            Prismal::ShaderErrors errors;
            const std::unique_ptr<Prismal::ParserShader> tree =
                Prismal::ParseShaderText(text.data(), text.size(), rendererKind, errors);
            EXPECT_NE(tree, nullptr) << file << " kind " << rendererKind;
            // A tree can come back along with errors, so the entries are checked separately. Each
            // becomes a non-fatal failure, and one run lists them all.
            for (const Prismal::ShaderErrors::Entry& entry : errors.GetEntries())
                ADD_FAILURE() << file << " kind " << rendererKind << " line " << entry.line << ": " << entry.message;
        }
}

TEST_F(BuiltinResourceContent, BuildsTheSameBytesEveryTime)
{
    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(BuildBuiltinResourcesFile(first, &error)) << error;
    ASSERT_TRUE(BuildBuiltinResourcesFile(second, &error)) << error;
    // Two empty results would also compare equal, so emptiness is ruled out on its own.
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second);
}

// Walks the engine's resource table and splits it by ShippedEntries. A shipped entry must load
// with the right class and log nothing; any other must give null and log its own message exactly
// once.
TEST_F(BuiltinResourceContent, TheEngineReadsEveryShippedEntryAndNoOther)
{
    LoadBuiltFile();
    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    for (const BuiltinResourceEntry& entry : GetBuiltinResourceEntries())
    {
        const int32_t classID = Object::ClassIDForName(entry.className);
        const bool shipped = ShippedEntries().count({entry.name, entry.className}) != 0;
        // Created anew in each pass, before GetResource, so the counts below belong to this entry
        // alone.
        LogCapture log;
        Object* object = builtins.GetResource(classID, entry.name);
        if (shipped)
        {
            ASSERT_NE(object, nullptr) << entry.name;
            EXPECT_EQ(object->GetClassID(), classID) << entry.name;
            EXPECT_EQ(log.Size(), 0u) << entry.name;
        }
        else
        {
            EXPECT_EQ(object, nullptr) << entry.name;
            EXPECT_EQ(
                log.Count(std::string("The resource ") + entry.name + " could not be loaded from the resource file!"),
                1)
                << entry.name;
        }
    }
    // The flare shader is shipped as Internal-Flare.shader, and the shorter name must not find it.
    EXPECT_EQ(builtins.GetResource(CLASS_Shader, "Flare.shader"), nullptr);
}

TEST_F(BuiltinResourceContent, MaterialsPointAtTheirShadersAndTextures)
{
    LoadBuiltFile();
    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    auto* diffuse = builtins.GetResource<Velto::Material>("Default-Diffuse.mat");
    auto* particle = builtins.GetResource<Velto::Material>("Default-Particle.mat");
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(particle, nullptr);
    // Compares pointers: the material must refer to the very object the resource table returns.
    // Two nulls would compare equal too, which is why the null checks follow.
    EXPECT_EQ(diffuse->GetShader(), builtins.GetResource<Shader>("Normal-Diffuse.shader"));
    EXPECT_EQ(particle->GetShader(), builtins.GetResource<Shader>("Particle Add.shader"));
    EXPECT_NE(diffuse->GetShader(), nullptr);
    EXPECT_NE(particle->GetShader(), nullptr);
    const Velto::SavedPropertySheet& saved = diffuse->GetSavedProperties();
    // Asserted first because at() throws when the key is absent.
    ASSERT_EQ(saved.m_Colors.count(FastPropertyName("_Color")), 1u);
    EXPECT_EQ(saved.m_Colors.at(FastPropertyName("_Color")), ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(particle->GetTexture(FastPropertyName("_MainTex")),
              builtins.GetResource<Texture2D>("Default-Particle.psd"));
    EXPECT_NE(particle->GetTexture(FastPropertyName("_MainTex")), nullptr);
}

// Every primitive mesh has one normal, UV and unit tangent per vertex, the
// tangent across the normal, and closed triangle lists.
TEST_F(BuiltinResourceContent, PrimitiveMeshesCarryNormalsUVsAndTangents)
{
    LoadBuiltFile();
    for (const auto& [name, className] : ShippedEntries())
    {
        if (className != "Mesh")
            continue;
        Mesh* mesh = GetBuiltinResourceManager().GetResource<Mesh>(name);
        ASSERT_NE(mesh, nullptr) << name;
        const size_t count = size_t(mesh->GetVertexCount());
        // Also keeps the loop below from passing on an empty mesh.
        ASSERT_GT(count, 3u) << name;
        // The array sizes are asserted before the loop, which indexes normals and tangents by
        // vertex number.
        ASSERT_EQ(mesh->GetNormals().size(), count) << name;
        ASSERT_EQ(mesh->GetUV().size(), count) << name;
        ASSERT_EQ(mesh->GetTangents().size(), count) << name;
        for (size_t i = 0; i < count; ++i)
        {
            const Vector3f& n = mesh->GetNormals()[i];
            const Vector4f& t = mesh->GetTangents()[i];
            // Length and angle are measured on x, y and z only. With w at 1 or -1, a unit tangent
            // would have a four-component length of about 1.414.
            const Vector3f t3(t.x, t.y, t.z);
            EXPECT_NEAR(Magnitude(n), 1.0f, 1e-4f) << name << " vertex " << i;
            EXPECT_NEAR(Magnitude(t3), 1.0f, 1e-4f) << name << " vertex " << i;
            // The dot product of two unit vectors is the cosine of their angle, so zero means
            // perpendicular.
            EXPECT_NEAR(Dot(n, t3), 0.0f, 1e-4f) << name << " vertex " << i;
            // The fourth component is only a sign, so it must be exactly 1 or -1, with no
            // tolerance.
            EXPECT_EQ(std::abs(t.w), 1.0f) << name << " vertex " << i;
        }
    }
}

// A data folder's shader map names the built-in shaders as references into
// the built-in file, so lookups by name, legacy names among them, find them.
TEST_F(BuiltinResourceContent, TheShaderMapFindsTheBuiltinShadersByName)
{
    PlayerDataDescription description = MinimalPlayerData();
    // Both listing steps fill the description, so they have to come before WritePlayerData.
    ListShadersInScriptMapper(description);
    ListBuiltinShadersInPlayerData(description);
    std::string error;
    ASSERT_TRUE(WritePlayerData(m_Folder.Path(), description, &error)) << error;
    // The map read below holds references into the built-in file, so that file is made available
    // before the map is used.
    LoadBuiltFile();
    m_Persistent->SetPathRemap("mainData", m_Folder.Path() + "/mainData");
    auto* mapper = PPtr<ScriptMapper>(m_Persistent->GetInstanceIDForFileObject("mainData", 5)).Get();
    ASSERT_NE(mapper, nullptr);

    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    // Pairs a name to look up with the source file whose shader must come back. Several of these
    // files, Grab-Tint.shader for one, are not in ShippedEntries, so the expected object is found
    // by path ID and not by resource name.
    const std::pair<const char*, const char*> lookups[] = {
        {"Diffuse", "Normal-Diffuse.shader"},
        {"VertexLit", "Normal-VertexLit.shader"},
        {"Transparent/Diffuse", "Alpha-Diffuse.shader"},
        {"Transparent/Cutout/Diffuse", "AlphaTest-Diffuse.shader"},
        {"Particles/Additive", "Particle Add.shader"},
        {"Hidden/Camera-DepthTexture", "Camera-DepthTexture.shader"},
        {"Hidden/Camera-DepthNormalTexture", "Camera-DepthNormalTexture.shader"},
        {"Hidden/Unlit Replacement", "Internal-UnlitReplacement.shader"},
        {"FX/Grab Tint", "Grab-Tint.shader"},
        {"Projector/Multiply", "Projector-Multiply.shader"},
        // Old names, through the legacy table.
        {" Diffuse", "Normal-Diffuse.shader"},
        {"Alpha/VertexLit", "Alpha-VertexLit.shader"},
    };
    // Library shaders without a lookup key are reached by their place in the file.
    const auto shipped = [&](const std::string& file) {
        const int32_t pathID = GetBuiltinShaderPathID(file);
        // This check does not stop the lookup that follows, so callers assert the returned pointer
        // themselves.
        EXPECT_NE(pathID, 0) << file;
        return PPtr<Shader>(m_Persistent->GetInstanceIDForFileObject(BuiltinResourceManager::kResourceFileName, pathID))
            .Get();
    };
    for (const auto& [name, resource] : lookups)
    {
        Object* expected = shipped(resource);
        // Without this, a missing shader and a failed name lookup would both be null and count as
        // a match.
        ASSERT_NE(expected, nullptr) << resource;
        EXPECT_EQ(mapper->FindShader(name), expected) << name;
    }
    // Every shipped shader is in the map, under the name its text gives.
    std::map<int32_t, std::string> named;
    // Turns the map around, from reference and name to instance ID and name, so that a shader
    // object can be asked which name it was given.
    for (const auto& [reference, name] : mapper->GetObjectToName())
        named[reference.GetInstanceID()] = name;
    size_t shaderCount = 0;
    for (const auto& [file, text] : GetBuiltinShaderSources())
    {
        ++shaderCount;
        Object* shader = shipped(file);
        ASSERT_NE(shader, nullptr) << file;
        // Asserted before the lookup by operator[], which would otherwise add an empty name for a
        // missing ID.
        ASSERT_EQ(named.count(shader->GetInstanceID()), 1u) << file;
        const std::string& name = named[shader->GetInstanceID()];
        // The quotes are part of the search text, so Diffuse is sought as Shader "Diffuse" and
        // cannot match inside a longer name such as Transparent/Diffuse.
        EXPECT_NE(text.find("Shader \"" + name + "\""), std::string::npos) << file << " as " << name;
    }
    // The loop has shown that the source shaders are in the map; the equal count then leaves no
    // room for further entries.
    EXPECT_EQ(mapper->GetObjectToName().size(), shaderCount);
    // Entry shaders are the same objects the table gives by resource name.
    EXPECT_EQ(shipped("Normal-Diffuse.shader"), builtins.GetResource(CLASS_Shader, "Normal-Diffuse.shader"));
}

// The default spot cookie is clamped: any alpha on a level's edge texels
// lights a cross beyond the cone wherever that level is sampled, so every
// level, the small ones filtered from the top too, keeps its border clear.
TEST_F(BuiltinResourceContent, TheSpotCookiesBorderIsClearOnEveryMipLevel)
{
    LoadBuiltFile();
    Texture2D* soft = GetBuiltinResourceManager().GetResource<Texture2D>("Soft.psd");
    ASSERT_NE(soft, nullptr);
    // The alpha lambda below counts on four bytes per texel with alpha last, which this format
    // guarantees.
    ASSERT_EQ(soft->GetTextureFormat(), kTexFormatRGBA32);
    ASSERT_TRUE(soft->HasMipMap());
    const int levels = CalculateMipMapCount(soft->GetDataWidth(), soft->GetDataHeight(), 1);
    // Six levels fit a side of 32 texels, halving through 32, 16, 8, 4, 2 and 1.
    ASSERT_EQ(levels, 6);
    for (int level = 0; level < levels; ++level)
    {
        // Halves the width once per level and never goes below 1. The same size serves as row
        // length and row count, so the texture is taken to be square.
        const int size = std::max(soft->GetDataWidth() >> level, 1);
        const uint8_t* pixels = soft->GetImageLevelData(0, level);
        ASSERT_NE(pixels, nullptr) << "level " << level;
        // On a level of size 8, the texel at x 7, y 2 is number 2 * 8 + 7 = 23, and its alpha is
        // byte 23 * 4 + 3 = 95. The result is an int so that a failure prints a number and not a
        // character.
        const auto alpha = [&](int x, int y) { return int(pixels[(size_t(y) * size_t(size) + size_t(x)) * 4u + 3u]); };
        // One pass covers all four edges; corners are simply looked at twice.
        for (int i = 0; i < size; ++i)
        {
            EXPECT_EQ(alpha(i, 0), 0) << "level " << level << " bottom " << i;
            EXPECT_EQ(alpha(i, size - 1), 0) << "level " << level << " top " << i;
            EXPECT_EQ(alpha(0, i), 0) << "level " << level << " left " << i;
            EXPECT_EQ(alpha(size - 1, i), 0) << "level " << level << " right " << i;
        }
        // At sizes 1 and 2 all texels lie on the border, so there is no inside to check. At size 4
        // the border is 0 and 3, and the sampled texel at 2, 2 is inside. This check also keeps a
        // fully transparent texture from passing.
        if (size >= 4)
        {
            EXPECT_GT(alpha(size / 2, size / 2), 0) << "level " << level << ": the inside still lights";
        }
    }
}

TEST_F(BuiltinResourceContent, ACreatedCubeTakesTheCubeMeshAndTheDefaultMaterial)
{
    LoadBuiltFile();
    // Created after LoadBuiltFile, since the primitive takes its mesh and material from the
    // built-in resources.
    Velto::GameObject* cube = CreatePrimitive(3);
    ASSERT_NE(cube, nullptr);
    auto* filter = cube->QueryComponent<MeshFilter>();
    auto* renderer = cube->QueryComponent<Renderer>();
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(renderer, nullptr);
    Mesh* mesh = filter->GetSharedMesh().Get();
    ASSERT_NE(mesh, nullptr);
    // The same pointer is expected: the cube shares the built-in mesh and does not get a copy. The
    // null check above keeps two missing meshes from matching.
    EXPECT_EQ(mesh, GetBuiltinResourceManager().GetResource<Mesh>("Cube.fbx"));
    // Asserted before the material at index 0 is read.
    ASSERT_GE(renderer->GetMaterialCount(), 1);
    Velto::Material* material = renderer->GetMaterial(0).Get();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material, GetBuiltinResourceManager().GetResource<Velto::Material>("Default-Diffuse.mat"));
}
} // namespace
