// Particle renderers the data builder writes, read back by the engine: the
// stored fields with their names, flags and version, and the sheet built on
// load.
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Filters/ParticleTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/ParticleData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace particle_tests
{
namespace
{
// Checks the stored form of particle renderers from two sides. One test writes a system with a
// renderer through the data builder, loads the renderer by path identifier and compares its fields
// and the frames derived from them. The other makes a renderer in memory, generates its type tree
// and pins the names, types, flag bits and version, then the default values. The fixture tracks
// made and loaded objects separately and releases the persistent manager between destroying the
// two.
class ParticleRendererDataTest : public ParticleTest
{
protected:
    void TearDown() override
    {
        for (int32_t id : m_Loaded)
            if (Object* object = Object::LookupInstanceID(id))
                Object::Destroy(object);
        m_Manager.reset();
        for (Object* object : m_Made)
            Object::Destroy(object);
        ParticleTest::TearDown();
    }

    // Returns null when the object is missing or is not a T. The identifier is noted before
    // loading, so teardown can look the object up whatever the result.
    template <class T>
    T* Load(const std::string& path, int32_t pathID)
    {
        if (!m_Manager)
            m_Manager = std::make_unique<PathNamePersistentManager>();
        const int32_t id = m_Manager->GetInstanceIDForFileObject(path, pathID);
        m_Loaded.push_back(id);
        return dynamic_cast<T*>(m_Manager->LoadObjectNow(id));
    }

    TempFolder m_Folder;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
    std::vector<Object*> m_Made;
    std::vector<int32_t> m_Loaded;
};

TEST_F(ParticleRendererDataTest, TheBuilderWritesRenderersThatLoadWithTheirSheet)
{
    ParticleSystemDescription smoke;
    smoke.name = "smoke";
    smoke.withRenderer = true;
    smoke.stretchParticles = 3;
    smoke.cameraVelocityScale = 0.5f;
    smoke.lengthScale = 4.0f;
    smoke.velocityScale = 0.25f;
    smoke.maxParticleSize = 0.75f;
    // Four columns by two rows make the 8 frames expected after loading. The frame count itself is
    // not set here, so it has to be derived from the tiles.
    smoke.uvAnimation = {4, 2, 3.0f};

    const std::string path = m_Folder / "level0";
    {
        // The writer's lifetime ends with this block, before the file is opened for loading.
        SerializedFileWriter writer(path);
        ASSERT_TRUE(AddParticleSystem(writer, smoke, m_Made));
        ASSERT_TRUE(writer.WriteToFile(path));
    }

    // Path identifiers in the order added: game object, transform, emitter, animator, renderer.
    auto* renderer = Load<ParticleRenderer>(path, 5);
    ASSERT_NE(nullptr, renderer);
    EXPECT_EQ(3, renderer->stretchParticles);
    EXPECT_EQ(0.5f, renderer->cameraVelocityScale);
    EXPECT_EQ(4.0f, renderer->lengthScale);
    EXPECT_EQ(0.25f, renderer->velocityScale);
    EXPECT_EQ(0.75f, renderer->maxParticleSize);
    EXPECT_EQ(4, renderer->uvAnimation.xTile);
    EXPECT_EQ(2, renderer->uvAnimation.yTile);
    EXPECT_EQ(3.0f, renderer->uvAnimation.cycles);
    // The sheet is built after loading.
    EXPECT_EQ(8, renderer->GetFrameCount());
}

TEST_F(ParticleRendererDataTest, TheStoredFieldsHaveTheirNamesFlagsAndVersion)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("e", false);
    auto* renderer = static_cast<ParticleRenderer*>(
        Object::CreateByClassID(CLASS_ParticleRenderer, 0, nullptr, kCreateObjectDefault));
    // The renderer joins a game object that already has an emitter, yet it must report no content
    // while that emitter has no particles.
    emitter.GetGameObject()->AddComponentInternal(renderer);
    EXPECT_EQ(26, renderer->GetClassID());
    EXPECT_FALSE(renderer->GetContentFlag()) << "nothing to draw before particles exist";

    TypeTree tree;
    GenerateTypeTreeForObject(*renderer, &tree);
    EXPECT_EQ(2, tree.m_Version);
    std::vector<const TypeTree*> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(&child);
    // Needed before the subtraction below, which would step in front of the vector's start if
    // there were fewer than six fields.
    ASSERT_GE(fields.size(), 6u);
    // The renderer's own fields come last, so counting back from the end keeps the test
    // independent of how many fields precede them.
    const std::vector<const TypeTree*> own(fields.end() - 6, fields.end());
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"m_CameraVelocityScale", 0}, {"m_StretchParticles", 0x800}, {"m_LengthScale", 0x800},
        {"m_VelocityScale", 0},       {"m_MaxParticleSize", 0},      {"UV Animation", 0}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].first, own[i]->m_Name);
        // An expected 0 means that this one bit is clear; other flags may be set.
        EXPECT_EQ(expected[i].second, own[i]->m_MetaFlag & 0x800u) << expected[i].first;
    }
    // The sheet settings are stored as a nested structure with a type name of their own, so their
    // three fields are children of this one.
    EXPECT_EQ("UVAnimation", own[5]->m_Type);
    std::vector<std::string> sheet;
    for (const TypeTree& child : own[5]->m_Children)
    {
        sheet.push_back(child.m_Name + ":" + child.m_Type);
        EXPECT_EQ(0x800u, child.m_MetaFlag & 0x800u) << child.m_Name;
    }
    EXPECT_EQ((std::vector<std::string>{"x Tile:SInt32", "y Tile:SInt32", "cycles:float"}), sheet);

    // Defaults.
    renderer->ResetToDefaults();
    EXPECT_EQ(0, renderer->stretchParticles);
    EXPECT_EQ(2.0f, renderer->lengthScale);
    EXPECT_EQ(0.25f, renderer->maxParticleSize);
    EXPECT_EQ(1, renderer->uvAnimation.xTile);
    EXPECT_EQ(1.0f, renderer->uvAnimation.cycles);
}
} // namespace
} // namespace particle_tests
