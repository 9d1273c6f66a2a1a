// The physics manager and physic materials over the kit: settings and their
// conversions, the stored forms, scene re-creation, friction and bounce
// through materials, start-up without a kit and the clean-up order.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Slide runs 100 of these steps (2 s) and the bounce test 150 (3 s). The distance and height
// limits there were chosen for this step, so a new value means checking them again.
constexpr float kPhysicsManagerStep = 0.02f;

// Creates the object by T's class ID and casts the result without a run-time check, so T must
// declare its own kClassID and the classes must already be registered. The caller gets a plain
// pointer; in the fixture's tests TearDown destroys whatever is left.
template <class T>
T* Make()
{
    return static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
}

// A quaternion stores half the angle, hence 360 and not 180 in the conversion. For 30 degrees half
// is 0.2618, which gives z = 0.2588 and w = 0.9659.
Quaternionf AroundZ(float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternionf(0, 0, std::sin(half), std::cos(half));
}

// Gives each test a started object model, a working kit and one manager registered in its slot.
// Tests may leave objects behind, because TearDown finds them through the object registry and not
// through the manager table.
class PhysicsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration has to come before Make, which looks classes up by ID. If the kit is
        // absent, the fatal check below ends SetUp and the test body is not run.
        StartObjectModelForTests(&RegisterPhysicsClasses);
        ASSERT_NE(GetPhysicsSDK(), nullptr);
        m_Manager = Make<PhysicsManager>();
        ManagerTable::Set(kPhysicsManager, m_Manager);
    }
    void TearDown() override
    {
        // The pointers are copied out first, so that destroying objects does not change a registry
        // that is still being walked.
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(0, &live, false);
        for (Object* object : live)
            Object::Destroy(object);
        // The slots hold plain pointers to objects that have just been destroyed; left in place
        // they would dangle.
        ManagerTable::Slots().fill(nullptr);
    }

    // Where a unit box set down on a static slope has got to after 2 s of 0.02 s steps.
    static float Slide(float degrees)
    {
        // Both actors use the scene's default material, so the distance depends on the angle and
        // that friction alone. A block holds while tan(angle) is below the friction: tan 30 is
        // 0.577 and tan 35 is 0.700.
        KitScene& scene = *GetPhysicsScene();
        const Quaternionf tilt = AroundZ(degrees);
        KitActorDesc slope;
        slope.rotation = tilt;
        slope.shapes.push_back(KitShapeDesc::Box(Vector3f(20, 0.5f, 5)));
        KitActor* ground = scene.createActor(slope);
        const float angle = degrees * 3.14159265f / 180.0f;
        KitActorDesc boxDesc;
        // Box sizes are half extents, so the two centres lie 0.5 + 0.5 = 1 apart along the slope's
        // normal (-sin, cos). At 30 degrees that is (-0.5, 0.866), with the box face flush on the
        // slope and no drop at the start.
        boxDesc.position = Vector3f(-std::sin(angle), std::cos(angle), 0);
        boxDesc.rotation = tilt;
        boxDesc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
        KitBodyDesc body;
        body.mass = 1;
        // The body is what makes an actor dynamic; the slope above has none and stays put. The
        // descriptor only points at it, so it has to live until createActor has run.
        boxDesc.body = &body;
        KitActor* box = scene.createActor(boxDesc);
        const Vector3f start = box->getGlobalPosition();
        for (int i = 0; i < 100; ++i)
            scene.simulate(kPhysicsManagerStep);
        const Vector3f end = box->getGlobalPosition();
        // Both go before returning, so the next call starts without a second slope in the way.
        scene.releaseActor(*box);
        scene.releaseActor(*ground);
        return std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y));
    }

    PhysicsManager* m_Manager = nullptr;
};

// One word per layer, one bit per other layer, all set except as given. The pair 3 and 7 appears
// twice, as bit 7 of word 3 and as bit 3 of word 7, which lets a test make the two disagree.
std::vector<uint32_t> MatrixWith(uint32_t word3, uint32_t word7)
{
    std::vector<uint32_t> matrix(32, ~0u);
    matrix[3] = word3;
    matrix[7] = word7;
    return matrix;
}

// Puts two overlapping dynamic boxes into the scene and asks whether the kit reports a touching
// pair. It looks at the pairs of the whole scene, so nothing else may be touching there when it is
// called.
bool BoxesOnLayersTouch(int layerA, int layerB)
{
    KitScene& scene = *GetPhysicsScene();
    KitActorDesc desc;
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
    KitBodyDesc body;
    desc.body = &body;
    desc.density = 1;
    desc.shapes.back().group = static_cast<uint16_t>(layerA);
    KitActor* a = scene.createActor(desc);
    // Half extents of 0.5 with centres 0.8 apart overlap by 0.2, so only the layer flags can keep
    // the pair from being reported.
    desc.position = Vector3f(0.8f, 0, 0);
    desc.shapes.back().group = static_cast<uint16_t>(layerB);
    KitActor* b = scene.createActor(desc);
    // A step of zero time finds the pairs where the boxes were placed, before gravity or the
    // contact itself can move them.
    scene.simulate(0);
    const bool touching = !scene.getTouchingShapePairs().empty();
    scene.releaseActor(*a);
    scene.releaseActor(*b);
    return touching;
}
} // namespace

TEST_F(PhysicsManagerTest, SettingsConvertToAndFromTheKit)
{
    // The kit keeps sleep velocities squared and the bounce threshold negated, while the manager's
    // getters give back the plain values: 0.2 is held as 0.04, and 2 as -2. Angular velocity and
    // penetration depth pass through unchanged.
    KitSDK& sdk = *GetPhysicsSDK();
    m_Manager->SetSleepVelocity(0.2f);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitDefaultSleepLinVelSquared), 0.04f);
    EXPECT_FLOAT_EQ(m_Manager->GetSleepVelocity(), 0.2f);
    m_Manager->SetSleepAngularVelocity(0.3f);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitDefaultSleepAngVelSquared), 0.09f);
    EXPECT_FLOAT_EQ(m_Manager->GetSleepAngularVelocity(), 0.3f);
    m_Manager->SetBounceThreshold(2);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitBounceThreshold), -2);
    EXPECT_FLOAT_EQ(m_Manager->GetBounceThreshold(), 2);
    m_Manager->SetMaxAngularVelocity(30);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitMaxAngularVelocity), 30);
    m_Manager->SetMinPenetrationForPenalty(0.05f);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitSkinWidth), 0.05f);
    EXPECT_FLOAT_EQ(m_Manager->GetMinPenetrationForPenalty(), 0.05f);

    struct Case
    {
        int32_t given;
        int32_t held;
    };
    // The count is limited to 1..100, both ends included: 0 and -3 become 1, 150 becomes 100, and
    // 1, 12 and 100 stay. Manager and scene must hold the same limited number.
    for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{150, 100}, Case{100, 100}, Case{1, 1}, Case{12, 12}})
    {
        m_Manager->SetSolverIterationCount(c.given);
        EXPECT_EQ(m_Manager->GetSolverIterationCount(), c.held) << c.given;
        EXPECT_EQ(GetPhysicsScene()->getSolverIterationCount(), c.held) << c.given;
    }

    // Non-finite values never reach the kit.
    LogCapture log;
    m_Manager->SetGravity(Vector3f(0, NAN, 0));
    m_Manager->SetBounceThreshold(INFINITY);
    m_Manager->SetSleepVelocity(NAN);
    m_Manager->SetMaxAngularVelocity(NAN);
    m_Manager->SetMinPenetrationForPenalty(-INFINITY);
    // One message for each of the five refused calls above.
    EXPECT_EQ(log.Size(), 5u);
    // Gravity was not set before in this test, so the refused NaN leaves the starting value. The
    // kit parameters further down keep what the first half of the test gave them.
    EXPECT_FLOAT_EQ(m_Manager->GetGravity().y, -9.81f);
    EXPECT_FLOAT_EQ(GetPhysicsScene()->getGravity().y, -9.81f);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitBounceThreshold), -2);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitDefaultSleepLinVelSquared), 0.04f);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitMaxAngularVelocity), 30);
    EXPECT_FLOAT_EQ(sdk.getParameter(kKitSkinWidth), 0.05f);
}

TEST_F(PhysicsManagerTest, ConstructionSetsSkinWidthAndFrictionAndFindsColliderClasses)
{
    // Nothing has been loaded or applied yet, so these are the values that start-up and the
    // manager's construction leave behind.
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kKitSkinWidth), 0.01f);
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kKitImprovedSpringSolver), 0);
    // Index 0 is the scene's default material, the one that shapes without a material of their own
    // use.
    const KitMaterialDesc& defaults = GetPhysicsScene()->getMaterialFromIndex(0)->desc();
    EXPECT_FLOAT_EQ(defaults.staticFriction, 0.6f);
    EXPECT_FLOAT_EQ(defaults.dynamicFriction, 0.6f);
    const std::vector<int32_t>& colliders = m_Manager->GetColliderClassIDs();
    for (int32_t id : {CLASS_Collider, CLASS_BoxCollider, CLASS_MeshCollider, CLASS_CharacterController})
        EXPECT_NE(std::find(colliders.begin(), colliders.end(), id), colliders.end()) << id;
    // A rigid body is a physics class but not a collider, so it shows that the list is built by
    // descent from Collider and is not simply every registered physics class.
    EXPECT_EQ(std::find(colliders.begin(), colliders.end(), CLASS_Rigidbody), colliders.end());
    // Group 3 against itself starts off; the stored matrix turns it on when applied.
    EXPECT_FALSE(GetPhysicsScene()->getGroupCollisionFlag(3, 3));
    EXPECT_TRUE(m_Manager->m_TransformMessageEnabled);
    EXPECT_EQ(GetPhysicsScene()->getActorGroupPairFlags(1, 2), 14u);
    EXPECT_EQ(GetPhysicsScene()->getActorGroupPairFlags(1, 0), 6u);
    // The re-creation test relies on this pair being 0 in a new scene: it writes 99 here to tell
    // the old scene from the new one.
    EXPECT_EQ(GetPhysicsScene()->getActorGroupPairFlags(0, 0), 0u);
}

TEST_F(PhysicsManagerTest, TheUpperTriangleOfTheLayerMatrixDecides)
{
    // Word 7 forbids the pair and word 3 allows it. The boxes touch, so the word of the lower
    // layer decides and the mirrored bit is ignored.
    m_Manager->SetLayerCollisionMatrix(MatrixWith(~0u, ~(1u << 3)));
    m_Manager->ApplyLayerCollisionMatrix();
    EXPECT_TRUE(BoxesOnLayersTouch(3, 7));
    // The other way round: bit 7 of word 3 is cleared while word 7 is full. Now the pair is off,
    // whichever box is created first.
    m_Manager->SetLayerCollisionMatrix(MatrixWith(~(1u << 7), ~0u));
    m_Manager->ApplyLayerCollisionMatrix();
    EXPECT_FALSE(BoxesOnLayersTouch(3, 7));
    EXPECT_FALSE(BoxesOnLayersTouch(7, 3));
    // A layer against itself is the diagonal, here bit 3 of word 3, which is still set.
    EXPECT_TRUE(BoxesOnLayersTouch(3, 3));

    // A short array from a file: the missing words are all set; extra words are ignored.
    m_Manager->SetLayerCollisionMatrix({~0u, ~0u, ~0u, ~(1u << 20)});
    m_Manager->ApplyLayerCollisionMatrix();
    // Word 3 is the last one given and lacks bit 20. Words 4 to 31 are absent and count as full,
    // which the check of 30 against 31 confirms.
    EXPECT_FALSE(GetPhysicsScene()->getGroupCollisionFlag(3, 20));
    EXPECT_TRUE(GetPhysicsScene()->getGroupCollisionFlag(30, 31));
    // Word 35 lies past the 32 layers, so its zero must not switch anything off.
    std::vector<uint32_t> longer(40, ~0u);
    longer[35] = 0;
    m_Manager->SetLayerCollisionMatrix(longer);
    m_Manager->ApplyLayerCollisionMatrix();
    // The pair was off a moment ago: applying a matrix turns flags on as well as off.
    EXPECT_TRUE(GetPhysicsScene()->getGroupCollisionFlag(3, 20));
    // The stored array keeps the length it was given; the limit of 32 words matters only when it
    // is applied.
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix().size(), 40u);
}

TEST_F(PhysicsManagerTest, DefaultMaterialDecidesFrictionOnSlopes)
{
    // Without one: 0.6.
    EXPECT_LT(Slide(30), 0.05f);
    // 0.6 lies between tan 30 = 0.577 and tan 35 = 0.700, so the box holds at 30 degrees and
    // slides at 35. At 35 degrees it gains about 0.8 m/s each second, some 1.6 m in the 2 s.
    EXPECT_GT(Slide(35), 0.5f);

    PhysicMaterial* material = Make<PhysicMaterial>();
    material->staticFriction = 0.8f;
    material->dynamicFriction = 0.8f;
    // Fields are plain data until AfterLoad carries them into the kit. The material goes first,
    // then the manager's own AfterLoad makes it the scene's default. 0.8 is above tan 35, so the
    // same slope now holds.
    material->AfterLoad(kAfterLoadAttachedInactive);
    m_Manager->SetDefaultMaterial(material);
    m_Manager->AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_LT(Slide(35), 0.05f);

    // Edited, then its AfterLoad: the scene's default follows.
    material->staticFriction = 0.2f;
    material->dynamicFriction = 0.2f;
    // The manager is not called again here: the material itself has to pass the edit on to the
    // scene's default.
    material->AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_GT(Slide(30), 0.5f);
}

TEST_F(PhysicsManagerTest, MaterialsReachTheKitCheckedWhileTheirFieldsKeepTheirValues)
{
    KitScene& scene = *GetPhysicsScene();
    const uint32_t before = scene.getNbMaterials();
    struct Case
    {
        float bounciness;
        float friction;
        float kitBounciness;
        float kitFriction;
    };
    // Bounciness is limited to 0..1 and friction to 0 or more, and a value that is not finite
    // becomes 0. So 1.7 reaches the kit as 1, and infinite friction as none instead of as very
    // high.
    for (const Case& c :
         {Case{-0.5f, -1, 0, 0}, Case{1.7f, 0.3f, 1, 0.3f}, Case{NAN, NAN, 0, 0}, Case{0.25f, INFINITY, 0.25f, 0}})
    {
        PhysicMaterial* material = Make<PhysicMaterial>();
        material->bounciness = c.bounciness;
        material->dynamicFriction = material->staticFriction = material->staticFriction2 = c.friction;
        material->AfterLoad(kAfterLoadAttachedInactive);
        ASSERT_NE(material->GetKitMaterial(), nullptr);
        const KitMaterialDesc& desc = material->GetKitMaterial()->desc();
        EXPECT_EQ(desc.restitution, c.kitBounciness) << c.bounciness;
        EXPECT_EQ(desc.dynamicFriction, c.kitFriction) << c.friction;
        EXPECT_EQ(desc.staticFriction, c.kitFriction) << c.friction;
        EXPECT_EQ(desc.staticFrictionV, c.kitFriction) << c.friction;
        // Compared as bytes because NaN is not equal to itself; an ordinary comparison would fail
        // on the third case even with the field untouched.
        EXPECT_EQ(std::memcmp(&material->bounciness, &c.bounciness, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&material->dynamicFriction, &c.friction, sizeof(float)), 0);
        EXPECT_EQ(material->GetMaterialIndex(), material->GetKitMaterial()->getMaterialIndex());
        // Destroyed inside the loop, so the count below can be compared with the one taken before
        // it.
        Object::Destroy(material);
    }
    // A material owns its kit material until destroyed.
    EXPECT_EQ(scene.getNbMaterials(), before);
    PhysicMaterial* kept = Make<PhysicMaterial>();
    kept->AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_EQ(scene.getNbMaterials(), before + 1);
    Object::Destroy(kept);
    EXPECT_EQ(scene.getNbMaterials(), before);
}

TEST_F(PhysicsManagerTest, TheSecondFrictionDirectionSetsAnisotropyAndKeepsOtherFlags)
{
    PhysicMaterial* material = Make<PhysicMaterial>();
    material->AfterLoad(kAfterLoadAttachedInactive);
    // The reference is used across the later AfterLoad calls, so the test also depends on these
    // updating the same kit material instead of making a new one.
    KitMaterial& kit = *material->GetKitMaterial();
    // Set directly in the kit, as a flag the material class does not manage. Later updates may
    // change only the anisotropy bit.
    kit.setFlags(4);
    material->frictionDirection2 = Vector3f(0, 2, 0);
    material->AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_EQ(kit.getFlags(), 4u | kKitMaterialAnisotropic);
    // The direction given has length 2 and reaches the kit scaled to length 1.
    EXPECT_FLOAT_EQ(kit.getDirOfAnisotropy().y, 1);
    EXPECT_FLOAT_EQ(kit.getDirOfAnisotropy().x, 0);
    // A length of 0.05 is too short to count as a direction. The anisotropy bit and the kit's
    // direction are cleared, while the field keeps what was written.
    material->frictionDirection2 = Vector3f(0, 0.05f, 0);
    material->AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_EQ(kit.getFlags(), 4u);
    EXPECT_EQ(kit.getDirOfAnisotropy().y, 0);
    EXPECT_FLOAT_EQ(material->frictionDirection2.y, 0.05f);
}

TEST_F(PhysicsManagerTest, BouncinessOneOnBothSidesBouncesAndSlowArrivalsStayDown)
{
    PhysicMaterial* bouncy = Make<PhysicMaterial>();
    bouncy->bounciness = 1;
    bouncy->AfterLoad(kAfterLoadAttachedInactive);
    const uint16_t index = static_cast<uint16_t>(bouncy->GetMaterialIndex());
    KitScene& scene = *GetPhysicsScene();
    KitActorDesc floor;
    // With a half height of 1 and its centre at -1, the floor's top is at y = 0, so the bottom of
    // a ball is at its centre's height minus 0.25.
    floor.position = Vector3f(0, -1, 0);
    floor.shapes.push_back(KitShapeDesc::Box(Vector3f(10, 1, 10)));
    floor.shapes.back().materialIndex = index;
    scene.createActor(floor);
    // The balls land at about 4.4 m/s and 1.4 m/s (the square root of 2 * 9.81 * drop). The first
    // has to bounce almost all the way back; the second is expected to be too slow to bounce at
    // all.
    for (const float drop : {1.0f, 0.1f})
    {
        KitActorDesc desc;
        desc.position = Vector3f(0, 0.25f + drop, 0);
        desc.shapes.push_back(KitShapeDesc::Sphere(0.25f));
        desc.shapes.back().materialIndex = index;
        KitBodyDesc body;
        body.mass = 1;
        desc.body = &body;
        KitActor* ball = scene.createActor(desc);
        float highest = -1;
        bool landed = false;
        for (int i = 0; i < 150; ++i)
        {
            scene.simulate(kPhysicsManagerStep);
            const float bottom = ball->getGlobalPosition().y - 0.25f;
            // Heights count only after the first contact, otherwise the starting height would pass
            // for a bounce.
            landed = landed || bottom < 0.01f;
            if (landed)
                highest = std::max(highest, bottom);
        }
        if (drop == 1.0f)
            EXPECT_GT(highest, 0.9f);
        else
            EXPECT_LT(highest, 0.02f);
        // The next ball falls along the same line and would hit this one.
        scene.releaseActor(*ball);
    }
}

TEST_F(PhysicsManagerTest, EmptySceneIsRecreatedWithMaterialsSettingsAndTheHoldingScene)
{
    PhysicMaterial* material = Make<PhysicMaterial>();
    material->dynamicFriction = 0.25f;
    material->bounciness = 0.5f;
    material->AfterLoad(kAfterLoadAttachedInactive);
    m_Manager->SetGravity(Vector3f(0, -3, 0));
    // ApplyLayerCollisionMatrix is deliberately not called here: re-creating the scene has to
    // apply the stored matrix by itself.
    m_Manager->SetLayerCollisionMatrix(MatrixWith(~(1u << 7), ~0u));
    m_Manager->SetSolverIterationCount(9);

    // The holding scene must come through with its address and its actor unchanged, and its actor
    // must not make the main scene count as occupied.
    KitScene* holding = GetSecondaryPhysicsScene();
    KitActorDesc inactive;
    inactive.shapes.push_back(KitShapeDesc::Sphere(1));
    KitActor* kept = holding->createActor(inactive);
    // A mark only the old scene carries.
    GetPhysicsScene()->setActorGroupPairFlags(0, 0, 99);
    // One static actor left: nothing happens.
    KitActor* leftover = GetPhysicsScene()->createActor(inactive);
    m_Manager->RecreateSceneIfEmpty();
    // The mark is still there, so the scene was not replaced while one actor remained, even a
    // static one.
    EXPECT_EQ(GetPhysicsScene()->getActorGroupPairFlags(0, 0), 99u);
    GetPhysicsScene()->releaseActor(*leftover);

    m_Manager->RecreateSceneIfEmpty();
    // Fetched only now, because the pointer to the earlier scene is no longer valid after
    // re-creation.
    KitScene& scene = *GetPhysicsScene();
    EXPECT_EQ(scene.getActorGroupPairFlags(0, 0), 0u);
    EXPECT_EQ(GetSecondaryPhysicsScene(), holding);
    ASSERT_EQ(holding->getNbActors(), 1u);
    EXPECT_EQ(holding->getActors()[0], kept);
    EXPECT_FLOAT_EQ(scene.getGravity().y, -3);
    EXPECT_FALSE(scene.getGroupCollisionFlag(3, 7));
    // A new scene starts with group 3 against itself off, so this being on shows that the stored
    // matrix really was applied.
    EXPECT_TRUE(scene.getGroupCollisionFlag(3, 3));
    EXPECT_EQ(scene.getSolverIterationCount(), 9);
    ASSERT_NE(material->GetKitMaterial(), nullptr);
    // The material has to be registered in the new scene under the index it reports, since shapes
    // refer to materials by that index.
    EXPECT_EQ(scene.getMaterialFromIndex(static_cast<uint16_t>(material->GetMaterialIndex())),
              material->GetKitMaterial());
    EXPECT_FLOAT_EQ(material->GetKitMaterial()->desc().dynamicFriction, 0.25f);
    EXPECT_FLOAT_EQ(material->GetKitMaterial()->desc().restitution, 0.5f);
    EXPECT_FLOAT_EQ(scene.getMaterialFromIndex(0)->desc().staticFriction, 0.6f);
}

TEST_F(PhysicsManagerTest, ContentFrom27a1OnSwitchesContinuousCollisionOnWhenTheSceneIsRecreated)
{
    BuildSettings* build = Make<BuildSettings>();
    ManagerTable::Set(kBuildSettings, build);
    KitSDK& sdk = *GetPhysicsSDK();
    struct Case
    {
        const char* version;
        float continuous;
        float epsilon;
    };
    for (const Case& c : {Case{"2.6", 0, 0.5f}, Case{"2.7a1", 1, 0.01f}, Case{"3.4.2f2", 1, 0.01f}})
    {
        // Both parameters belong to the kit and outlive a scene, so every round starts from known
        // values. The 0.5 doubles as a marker: for "2.6" it must still be there afterwards, for
        // the later versions it gives way to 0.01.
        sdk.setParameter(kKitContinuousCollision, 0);
        sdk.setParameter(kKitContinuousCollisionEpsilon, 0.5f);
        build->SetVersion(c.version);
        build->AfterLoad(kAfterLoadAttachedInactive);
        // No actors are created in this test, so each round does replace the scene.
        m_Manager->RecreateSceneIfEmpty();
        EXPECT_EQ(sdk.getParameter(kKitContinuousCollision), c.continuous) << c.version;
        EXPECT_FLOAT_EQ(sdk.getParameter(kKitContinuousCollisionEpsilon), c.epsilon) << c.version;
    }
}

TEST_F(PhysicsManagerTest, ResetToDefaultsRestoresGravityMatrixIterationsAndSkinWidthOnly)
{
    // Every value here differs from its default. The first four must go back; the bounce threshold
    // and the trigger setting must survive the reset.
    m_Manager->SetGravity(Vector3f(1, 2, 3));
    m_Manager->SetLayerCollisionMatrix({1, 2, 3});
    m_Manager->SetSolverIterationCount(20);
    m_Manager->SetMinPenetrationForPenalty(0.2f);
    m_Manager->SetBounceThreshold(5);
    m_Manager->SetRaycastsHitTriggers(false);
    m_Manager->ResetToDefaults();
    EXPECT_FLOAT_EQ(m_Manager->GetGravity().y, -9.81f);
    EXPECT_EQ(m_Manager->GetGravity().x, 0);
    // The matrix comes back at its full 32 words, not just with the three given ones refilled.
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix(), std::vector<uint32_t>(32, ~0u));
    EXPECT_EQ(m_Manager->GetSolverIterationCount(), 6);
    EXPECT_FLOAT_EQ(m_Manager->GetMinPenetrationForPenalty(), 0.01f);
    EXPECT_FLOAT_EQ(m_Manager->GetBounceThreshold(), 5);
    EXPECT_FALSE(m_Manager->GetRaycastsHitTriggers());
}

TEST_F(PhysicsManagerTest, ManagerAndMaterialRoundTripThroughTheFourPasses)
{
    TypeTree tree;
    GenerateTypeTreeForObject(*m_Manager, &tree);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    // Names, types and order together are the stored layout. A change here means that data written
    // earlier no longer matches.
    const std::vector<std::string> expected = {"m_Gravity:Vector3f",
                                               "m_DefaultMaterial:PPtr<PhysicMaterial>",
                                               "m_BounceThreshold:float",
                                               "m_SleepVelocity:float",
                                               "m_SleepAngularVelocity:float",
                                               "m_MaxAngularVelocity:float",
                                               "m_MinPenetrationForPenalty:float",
                                               "m_SolverIterationCount:int",
                                               "m_RaycastsHitTriggers:bool",
                                               "m_LayerCollisionMatrix:vector"};
    EXPECT_EQ(names, expected);

    PhysicMaterial* material = Make<PhysicMaterial>();
    material->dynamicFriction = 0.3f;
    material->staticFriction = 0.35f;
    material->bounciness = 0.2f;
    material->frictionCombine = 2;
    material->bounceCombine = 3;
    material->frictionDirection2 = Vector3f(1, 2, 3);
    material->dynamicFriction2 = 0.1f;
    material->staticFriction2 = 0.15f;
    PhysicMaterial* materialCopy = Make<PhysicMaterial>();
    ReadObject(*materialCopy, WriteObject(*material));
    // Comparing the written bytes covers every stored field at once, including those not checked
    // by name below.
    EXPECT_EQ(WriteObject(*materialCopy), WriteObject(*material));
    EXPECT_EQ(materialCopy->bounceCombine, 3);
    EXPECT_FLOAT_EQ(materialCopy->frictionDirection2.z, 3);

    m_Manager->SetGravity(Vector3f(0, -4, 1));
    m_Manager->SetDefaultMaterial(material);
    m_Manager->SetSleepVelocity(0.2f);
    m_Manager->SetBounceThreshold(2);
    m_Manager->SetSolverIterationCount(11);
    m_Manager->SetRaycastsHitTriggers(false);
    m_Manager->SetLayerCollisionMatrix(MatrixWith(5, 6));
    const std::vector<uint8_t> bytes = WriteObject(*m_Manager);
    // These two live in the kit and are shared by all managers. Without changing them after the
    // write, the checks below would pass even if reading did nothing.
    m_Manager->SetSleepVelocity(1);
    m_Manager->SetBounceThreshold(7);
    PhysicsManager* copy = Make<PhysicsManager>();
    // The read must use up the whole stream; a different count would mean that the writing and
    // reading passes disagree on the layout.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_FLOAT_EQ(copy->GetGravity().y, -4);
    EXPECT_EQ(copy->GetDefaultMaterial(), PPtr<PhysicMaterial>(material));
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kKitDefaultSleepLinVelSquared), 0.04f);
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(kKitBounceThreshold), -2);
    EXPECT_EQ(copy->GetSolverIterationCount(), 11);
    EXPECT_FALSE(copy->GetRaycastsHitTriggers());
    EXPECT_EQ(copy->GetLayerCollisionMatrix(), MatrixWith(5, 6));
    // The array is allocated at exactly the size read, with no room left over.
    EXPECT_EQ(copy->GetLayerCollisionMatrix().capacity(), 32u);
    EXPECT_EQ(WriteObject(*copy), bytes);

    // The reference pass reaches the default material.
    struct Collect final : GenerateIDFunctor
    {
        // Notes each ID it is asked about and returns it unchanged, so the pass visits the
        // references without altering them.
        int32_t GenerateInstanceID(int32_t id, TransferMetaFlags) override
        {
            seen.push_back(id);
            return id;
        }
        std::vector<int32_t> seen;
    } collect;
    ReferenceRemapper remapper(0, false);
    remapper.SetGenerateIDFunctor(&collect);
    copy->VirtualRemapReferences(remapper);
    EXPECT_EQ(collect.seen, std::vector<int32_t>{material->GetInstanceID()});

    // A non-finite stored gravity (y is the stream's second float) is refused with a message.
    std::vector<uint8_t> damaged = bytes;
    const float nan = NAN;
    std::memcpy(damaged.data() + 4, &nan, sizeof(float));
    LogCapture log;
    ReadObject(*copy, damaged);
    EXPECT_EQ(log.Count("m_Gravity"), 1);
    // The refused read leaves the gravity from the earlier good one in place.
    EXPECT_FLOAT_EQ(copy->GetGravity().y, -4);
}

TEST_F(PhysicsManagerTest, BuilderMainDataLoadsWithTheMatrixFromItsResourceImage)
{
    TempFolder folder;
    PathNamePersistentManager persistent(0, 2);
    const std::string previousBase = GetBaseFolder();
    SetBaseFolder(folder.Path());
    // The builder and the loader work with managers of their own, so the fixture's is removed. The
    // slots are emptied first, so the table does not point at a destroyed object.
    ManagerTable::Slots().fill(nullptr);
    Object::Destroy(m_Manager);
    m_Manager = nullptr;

    PlayerDataDescription description = MinimalPlayerData();
    description.levelsWithResourceImage = {0};
    description.scenes[0].build = [](SerializedFileWriter&, SerializedFileWriter& shared, BuiltObjects& made) {
        PhysicMaterial* material = Make<PhysicMaterial>();
        material->staticFriction = material->dynamicFriction = 0.9f;
        shared.AddObject(*material);
        made.push_back(material);
    };
    description.configureManager = [](int32_t slot, Object& manager) {
        // Called for managers of different kinds; the slot number is what makes the cast below
        // valid.
        if (slot != kPhysicsManager)
            return;
        PhysicsManager& physics = static_cast<PhysicsManager&>(manager);
        physics.SetGravity(Vector3f(0, -2, 0));
        physics.SetLayerCollisionMatrix(MatrixWith(~(1u << 7), ~0u));
    };
    std::string error;
    ASSERT_TRUE(WritePlayerData(folder.Path(), description, &error)) << error;
    const std::string image = folder.Path() + "/mainData.resourceImage";
    ASSERT_TRUE(IsFileCreated(image));
    // 32 words of 4 bytes, 128 in all: the image holds the layer matrix and nothing else.
    EXPECT_EQ(GetFileLength(image), 32 * 4);

    // The builder's own kit scene must not hide what loading does.
    GetPhysicsScene()->setGravity(Vector3f(0, 0, 0));
    // Set to the opposite of what the file says, so that the checks below can pass only if loading
    // applied the stored values.
    GetPhysicsScene()->setGroupCollisionFlag(3, 7, true);
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    PhysicsManager* loaded = GetPhysicsManagerOrNull();
    ASSERT_NE(loaded, nullptr);
    loaded->AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_EQ(loaded->GetLayerCollisionMatrix(), MatrixWith(~(1u << 7), ~0u));
    EXPECT_FLOAT_EQ(GetPhysicsScene()->getGravity().y, -2);
    EXPECT_FALSE(GetPhysicsScene()->getGroupCollisionFlag(3, 7));
    EXPECT_TRUE(GetPhysicsScene()->getGroupCollisionFlag(3, 8));
    // The base folder is process-wide, and the temporary one ends with this test.
    SetBaseFolder(previousBase);
}

TEST_F(PhysicsManagerTest, UpdateSmoothedDeltaTimeStartsAtTheDeltaAndThenFollowsSlowly)
{
    TimeManager* time = Make<TimeManager>();
    ManagerTable::Set(kTimeManager, time);
    time->ResetTime();
    time->Update();
    const float delta = time->GetDeltaTime();
    // With a delta of 0, the start value and the smoothed one would look the same and the checks
    // would prove nothing.
    ASSERT_GT(delta, 0);
    m_Manager->UpdateSmoothedDeltaTime();
    EXPECT_FLOAT_EQ(m_Manager->GetSmoothedDeltaTime(), delta);
    // Then 0.99 of the old value and 0.01 of the frame's delta: no time manager reads as 0.
    ManagerTable::Set(kTimeManager, nullptr);
    m_Manager->UpdateSmoothedDeltaTime();
    // 0.99 * delta + 0.01 * 0: a delta of 0.02 would come down to 0.0198.
    EXPECT_FLOAT_EQ(m_Manager->GetSmoothedDeltaTime(), 0.99f * delta);
}

namespace
{
// One shared log for the doubles and the release observer, so that their relative order can be
// compared. It is not emptied by itself; a test clears it before the part it measures.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// The report doubles write to the log in their destructors, which is how the test sees when the
// manager deletes them.
struct TriggerDouble final : KitTriggerReport
{
    ~TriggerDouble() override { Events().push_back("trigger report"); }
};
struct ContactDouble final : KitContactReport
{
    ~ContactDouble() override { Events().push_back("contact report"); }
};
struct NotifyDouble final : KitUserNotify
{
    ~NotifyDouble() override { Events().push_back("joint notify"); }
};
// Records a call, not a destruction: the hooks object stays with the test and the manager merely
// asks it to release its controllers.
struct ControllersDouble final : PhysicsControllerManagerHooks
{
    void ReleaseControllerManager() override { Events().push_back("controllers"); }
};

// Ownership of the three objects passes to the manager, which deletes them on re-creation and at
// clean-up.
PhysicsReportObjects MakeReportDoubles(PhysicsManager&)
{
    return PhysicsReportObjects{new TriggerDouble(), new ContactDouble(), new NotifyDouble()};
}

// The event value is used as an index, so the names must stay in the order of the enumeration.
void RecordRelease(KitReleaseEvent event)
{
    static const char* const kNames[] = {"material", "scene", "sdk"};
    Events().push_back(kNames[event]);
}
} // namespace

TEST_F(PhysicsManagerTest, CleanupReleasesControllersMaterialsReportsScenesAndTheKitInOrder)
{
    SetPhysicsReportFactory(&MakeReportDoubles);
    m_Manager->CreateReportObjects();
    // Re-creating them deletes the old ones first.
    m_Manager->CreateReportObjects();
    // The first call had nothing to delete, so these entries come from the second one alone.
    EXPECT_EQ(Events(), (std::vector<std::string>{"trigger report", "contact report", "joint notify"}));
    Events().clear();
    // Lives on the stack while a global hook points at it, so the hook has to be taken out again
    // before the test returns.
    ControllersDouble controllers;
    SetPhysicsControllerManagerHooks(&controllers);
    SetPhysicsKitReleaseObserverForTests(&RecordRelease);
    PhysicMaterial* material = Make<PhysicMaterial>();
    material->AfterLoad(kAfterLoadAttachedInactive);
    KitActorDesc desc;
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(1, 1, 1)));
    KitBodyDesc body;
    desc.body = &body;
    // Left in the scene on purpose: clean-up has to work with an actor still present.
    GetPhysicsScene()->createActor(desc);

    PhysicsManager::CleanupPhysics();
    // Materials and reports go while their scenes still exist, and the kit itself goes last.
    // "scene" appears twice, once for the main and once for the holding scene.
    EXPECT_EQ(Events(), (std::vector<std::string>{"controllers", "material", "trigger report", "contact report",
                                                  "joint notify", "scene", "scene", "sdk"}));
    EXPECT_EQ(GetPhysicsSDK(), nullptr);
    EXPECT_EQ(GetPhysicsScene(), nullptr);
    // The material object outlives the kit and is destroyed later by TearDown, so it must no
    // longer point at its released kit material.
    EXPECT_EQ(material->GetKitMaterial(), nullptr);
    SetPhysicsKitReleaseObserverForTests(nullptr);
    SetPhysicsControllerManagerHooks(nullptr);
    SetPhysicsReportFactory(nullptr);
}

// Start-up without a kit (runs alone in its process, as ctest runs every case).
TEST(PhysicsWithoutKit, StartUpLogsOnceAndTheManagerDoesNothing)
{
    // The failure is simulated during start-up, so the case means nothing once the classes have
    // been started.
    if (Object::FindClassRecord(CLASS_PhysicsManager))
        GTEST_SKIP() << "classes already started in this process; run this case on its own";
    SetPhysicsKitFailureForTests(true, false);
    LogCapture log;
    StartObjectModelForTests(&RegisterPhysicsClasses);
    // Switched off straight after start-up, since the setting is process-wide.
    SetPhysicsKitFailureForTests(false, false);
    EXPECT_EQ(log.Count("Couldn't load physics"), 1);
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Couldn't load physics");
    EXPECT_EQ(GetPhysicsSDK(), nullptr);
    EXPECT_EQ(GetPhysicsScene(), nullptr);

    PhysicsManager* manager = Make<PhysicsManager>();
    ManagerTable::Set(kPhysicsManager, manager);
    // Without a kit the getter answers 1, not the usual 0.01, and the setter below has no effect.
    EXPECT_FLOAT_EQ(manager->GetMinPenetrationForPenalty(), 1.0f);
    manager->SetMinPenetrationForPenalty(0.3f);
    manager->SetSolverIterationCount(50);
    EXPECT_FLOAT_EQ(manager->GetMinPenetrationForPenalty(), 1.0f);
    // 50 is within the allowed range, so staying at 6 shows that the call was ignored and not
    // limited.
    EXPECT_EQ(manager->GetSolverIterationCount(), 6);
    manager->AfterLoad(kAfterLoadAttachedInactive);
    manager->RecreateSceneIfEmpty();
    manager->ResetToDefaults();
    PhysicMaterial* material = Make<PhysicMaterial>();
    material->AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_EQ(material->GetKitMaterial(), nullptr);
    // The stream must be complete and readable without a kit as well, so stored data does not
    // depend on whether one was loaded.
    const std::vector<uint8_t> bytes = WriteObject(*manager);
    EXPECT_EQ(ReadObject(*manager, bytes), bytes.size());
    PhysicsManager::CleanupPhysics();
    // Still the one start-up line: none of the calls above may add a message of its own.
    EXPECT_EQ(log.Size(), 1u);
    Object::Destroy(material);
    // This test has no fixture to tidy up after it, so it empties the table and destroys its
    // objects itself.
    ManagerTable::Slots().fill(nullptr);
    Object::Destroy(manager);
}

TEST(PhysicsWithoutCooking, StartUpLogsTheCookingLineAndKeepsTheKit)
{
    if (Object::FindClassRecord(CLASS_PhysicsManager))
        GTEST_SKIP() << "classes already started in this process; run this case on its own";
    SetPhysicsKitFailureForTests(false, true);
    LogCapture log;
    StartObjectModelForTests(&RegisterPhysicsClasses);
    SetPhysicsKitFailureForTests(false, false);
    ASSERT_EQ(log.Size(), 1u);
    // The trailing space is part of the message and is what sets it apart from the line logged
    // when the kit itself fails.
    EXPECT_EQ(log.Entries()[0].message, "Couldn't load physics ");
    // Failed cooking does not take the kit down with it: the scene is there, and so has to be
    // released below.
    EXPECT_NE(GetPhysicsScene(), nullptr);
    PhysicsManager::CleanupPhysics();
}
