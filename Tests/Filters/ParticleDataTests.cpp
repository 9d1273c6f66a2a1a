// Particle systems the data builder writes into a level, read back by the
// engine from the serialized file.
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Filters/ParticleTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/ParticleData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <memory>

namespace particle_tests
{
namespace
{
// Writes particle systems to a serialized file with the data builder, loads the components back by
// path identifier and compares them with the descriptions they came from. A second test builds
// type trees straight from live components, without a file, and pins their field names, order,
// flag bits and versions. The comparison helpers report each differing field separately and demand
// exact equality, floats included. The fixture keeps what the builder made apart from what was
// loaded, because teardown destroys the two groups on either side of releasing the persistent
// manager.
void ExpectSameSettings(const ParticleEmitterSettings& a, const ParticleEmitterSettings& b)
{
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.emit, b.emit);
    EXPECT_EQ(a.minSize, b.minSize);
    EXPECT_EQ(a.maxSize, b.maxSize);
    EXPECT_EQ(a.minEnergy, b.minEnergy);
    EXPECT_EQ(a.maxEnergy, b.maxEnergy);
    EXPECT_EQ(a.minEmission, b.minEmission);
    EXPECT_EQ(a.maxEmission, b.maxEmission);
    EXPECT_EQ(a.worldVelocity, b.worldVelocity);
    EXPECT_EQ(a.localVelocity, b.localVelocity);
    EXPECT_EQ(a.rndVelocity, b.rndVelocity);
    EXPECT_EQ(a.emitterVelocityScale, b.emitterVelocityScale);
    EXPECT_EQ(a.tangentVelocity, b.tangentVelocity);
    EXPECT_EQ(a.angularVelocity, b.angularVelocity);
    EXPECT_EQ(a.rndAngularVelocity, b.rndAngularVelocity);
    EXPECT_EQ(a.rndRotation, b.rndRotation);
    EXPECT_EQ(a.worldSpace, b.worldSpace);
    EXPECT_EQ(a.oneShot, b.oneShot);
}

// Each colour key is compared on its own and prints its index on a mismatch. The autodestruct
// choice is not compared here, so a caller has to check it separately.
void ExpectSameSettings(const ParticleAnimatorSettings& a, const ParticleAnimatorSettings& b)
{
    EXPECT_EQ(a.doesAnimateColor, b.doesAnimateColor);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.colorAnimation[i], b.colorAnimation[i]) << i;
    EXPECT_EQ(a.worldRotationAxis, b.worldRotationAxis);
    EXPECT_EQ(a.localRotationAxis, b.localRotationAxis);
    EXPECT_EQ(a.sizeGrow, b.sizeGrow);
    EXPECT_EQ(a.rndForce, b.rndForce);
    EXPECT_EQ(a.force, b.force);
    EXPECT_EQ(a.damping, b.damping);
    EXPECT_EQ(a.stopSimulation, b.stopSimulation);
}

// The pointers lead into tree.m_Children, so the tree must outlive the result and must not gain or
// lose children while the result is in use.
std::vector<const TypeTree*> Children(const TypeTree& tree)
{
    std::vector<const TypeTree*> children;
    for (const TypeTree& child : tree.m_Children)
        children.push_back(&child);
    return children;
}

class ParticleDataTest : public ParticleTest
{
protected:
    // The loaded objects go while their manager still exists, then the manager, then the objects
    // the builder made. The final sweep spares m_Time, which is left for the base class's
    // teardown.
    void TearDown() override
    {
        // Looking each identifier up again skips entries without a live object, such as a load
        // that gave nothing.
        for (int32_t id : m_Loaded)
            if (Object* object = Object::LookupInstanceID(id))
                Object::Destroy(object);
        m_Manager.reset();
        for (Object* object : m_Made)
            Object::Destroy(object);
        // Loading a component also loads what it references (its game object
        // and that object's other components): those go too.
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(0, &live, false);
        for (Object* object : live)
            if (object != m_Time)
                Object::Destroy(object);
        ParticleTest::TearDown();
    }

    // The manager is created by the first call, which comes after the file has been written. The
    // identifier is recorded before the load, so teardown knows it even when nothing comes back.
    // The dynamic_cast gives null for an object of another class as well as for no object, so a
    // non-null result also proves the class.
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
    // Filled by AddParticleSystem; these are the source objects, distinct from the copies loaded
    // from the file.
    std::vector<Object*> m_Made;
    std::vector<int32_t> m_Loaded;
};

TEST_F(ParticleDataTest, TheBuilderWritesEmittersAndAnimatorsThatLoadFieldForField)
{
    ParticleSystemDescription sparks;
    sparks.name = "sparks";
    ParticleEmitterSettings& e = sparks.emitter;
    e.enabled = false;
    e.emit = false;
    e.minSize = 0.25f;
    e.maxSize = 0.5f;
    e.minEnergy = 1.5f;
    e.maxEnergy = 2.5f;
    e.minEmission = 7.0f;
    e.maxEmission = 9.0f;
    e.worldVelocity = Vector3f(1.0f, 2.0f, 3.0f);
    e.localVelocity = Vector3f(-1.0f, -2.0f, -3.0f);
    e.rndVelocity = Vector3f(0.5f, 0.25f, 0.125f);
    e.emitterVelocityScale = 0.75f;
    e.tangentVelocity = Vector3f(4.0f, 5.0f, 6.0f);
    e.angularVelocity = 45.0f;
    e.rndAngularVelocity = 90.0f;
    e.rndRotation = true;
    e.worldSpace = false;
    e.oneShot = true;
    sparks.ellipsoid = Vector3f(2.0f, 3.0f, 4.0f);
    sparks.minEmitterRange = 0.5f;
    ParticleAnimatorSettings& a = sparks.animator;
    a.doesAnimateColor = false;
    // Key i gets (10i, 20i, 30i, 40i + 1), so key 4 is (40, 80, 120, 161). The channels differ
    // within a key and the keys differ from each other, which makes swapped channels or keys show
    // up.
    for (int i = 0; i < 5; ++i)
        a.colorAnimation[i] = ColorRGBA32(uint8_t(10 * i), uint8_t(20 * i), uint8_t(30 * i), uint8_t(40 * i + 1));
    a.worldRotationAxis = Vector3f(0.0f, 1.0f, 0.0f);
    a.localRotationAxis = Vector3f(1.0f, 0.0f, 0.0f);
    a.sizeGrow = 0.5f;
    a.rndForce = Vector3f(1.0f, 1.0f, 0.0f);
    a.force = Vector3f(0.0f, -9.0f, 0.0f);
    a.damping = 0.25f;
    a.stopSimulation = true;
    sparks.autodestruct = true;
    // This system keeps the default emitter settings and has no animator, so it adds three objects
    // where sparks adds four.
    ParticleSystemDescription plain;
    plain.name = "plain";
    plain.withAnimator = false;

    const std::string path = m_Folder / "level0";
    {
        // The inner scope destroys the writer before anything is read back from the same path.
        SerializedFileWriter writer(path);
        // The order of these two calls fixes the path identifiers: sparks takes 1 to 4 and plain
        // takes 5 to 7.
        ASSERT_TRUE(AddParticleSystem(writer, sparks, m_Made));
        ASSERT_TRUE(AddParticleSystem(writer, plain, m_Made));
        ASSERT_TRUE(writer.WriteToFile(path));
    }

    // Path identifiers in the order added: game object, transform, emitter, animator.
    auto* emitter = Load<EllipsoidParticleEmitter>(path, 3);
    ASSERT_NE(nullptr, emitter);
    ExpectSameSettings(e, emitter->GetSettings());
    EXPECT_EQ(sparks.ellipsoid, emitter->GetEllipsoid());
    EXPECT_EQ(0.5f, emitter->GetMinEmitterRange());
    auto* animator = Load<ParticleAnimator>(path, 4);
    ASSERT_NE(nullptr, animator);
    ExpectSameSettings(a, animator->GetSettings());
    // The animator exposes autodestruct as a state, so the description's true has to arrive as the
    // armed state.
    EXPECT_EQ(ParticleAnimator::kAutodestructArmed, animator->GetAutodestructState());

    // Identifier 7 is the emitter of plain: 5 is its game object and 6 its transform.
    auto* defaults = Load<EllipsoidParticleEmitter>(path, 7);
    ASSERT_NE(nullptr, defaults);
    ExpectSameSettings(ParticleEmitterSettings(), defaults->GetSettings());
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), defaults->GetEllipsoid());
    EXPECT_EQ(nullptr, Load<ParticleAnimator>(path, 8));
}

TEST_F(ParticleDataTest, TheStoredFieldsHaveTheirNamesFlagsAndVersions)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("e", true);
    TypeTree tree;
    GenerateTypeTreeForObject(emitter, &tree);
    EXPECT_EQ(2, tree.m_Version);
    const std::vector<const TypeTree*> fields = Children(tree);
    std::vector<std::string> names;
    for (const TypeTree* field : fields)
        names.push_back(field->m_Name);
    const std::vector<std::string> expected = {"m_GameObject",
                                               "m_Enabled",
                                               "m_Emit",
                                               "minSize",
                                               "maxSize",
                                               "minEnergy",
                                               "maxEnergy",
                                               "minEmission",
                                               "maxEmission",
                                               "worldVelocity",
                                               "localVelocity",
                                               "rndVelocity",
                                               "emitterVelocityScale",
                                               "tangentVelocity",
                                               "angularVelocity",
                                               "rndAngularVelocity",
                                               "rndRotation",
                                               "Simulate in Worldspace?",
                                               "m_OneShot",
                                               "m_Ellipsoid",
                                               "m_MinEmitterRange"};
    EXPECT_EQ(expected, names);
    // Stops the test before the indexed checks below could read past the end of a shorter list.
    ASSERT_EQ(expected.size(), fields.size());
    // Each check masks a single bit, so other flags on the field don't matter. Index 1 is
    // m_Enabled, 3 is minSize and 12 is emitterVelocityScale, which must not carry the 0x800 bit.
    EXPECT_EQ(0x1u, fields[1]->m_MetaFlag & 0x1u);
    EXPECT_EQ(0x800u, fields[3]->m_MetaFlag & 0x800u);
    EXPECT_EQ(0u, fields[12]->m_MetaFlag & 0x800u);

    TypeTree animatorTree;
    GenerateTypeTreeForObject(*AnimatorOf(emitter), &animatorTree);
    const std::vector<const TypeTree*> animatorFields = Children(animatorTree);
    EXPECT_EQ(1, animatorTree.m_Version);
    // The count guards the indices used below: the fifth colour key sits at 6, and the last two
    // fields at 13 and 14.
    ASSERT_EQ(15u, animatorFields.size());
    EXPECT_EQ("Does Animate Color?", animatorFields[1]->m_Name);
    EXPECT_EQ("colorAnimation[4]", animatorFields[6]->m_Name);
    EXPECT_EQ(0x800u, animatorFields[6]->m_MetaFlag & 0x800u);
    EXPECT_EQ("stopSimulation", animatorFields[13]->m_Name);
    EXPECT_EQ("autodestruct", animatorFields[14]->m_Name);
}
} // namespace
} // namespace particle_tests
