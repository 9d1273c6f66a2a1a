// A bike rig written by the data builder and run the way the game runs its
// bike: a frame with two wheels on hinges and a rider on a character joint
// whose twist limit follows the lean every fixed step, all moving in the YZ
// plane, on a static ramp; first rolling freely, then driven at the rear wheel.
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Dynamics/JointTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/JointData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <cstring>
#include <string>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
constexpr float kRampDegrees = 10;
// 98 is 2 + 32 + 64, one bit for each frozen axis.
constexpr int32_t kPlaneConstraints = 98; // x position, y and z rotation frozen
constexpr int kStepsEach = 250; // 5 s of 0.02 s steps

// Creates an active game object and its Transform, linked in both directions by hand. Both are
// appended to `made`, game object first, and WriteRig later destroys them from there.
GameObject* BikeRigNewGameObject(const char* name, const Vector3f& position, std::vector<Object*>& made)
{
    auto* gameObject = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    transform->ResetToDefaults();
    transform->GetLocalPositionInternal() = position;
    transform->GetGameObjectReference() = gameObject;
    gameObject->GetComponentContainerInternal().push_back(
        GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    made.push_back(gameObject);
    made.push_back(transform);
    return gameObject;
}

// Path identifiers of the rig's parts in the file.
struct RigFile
{
    // The highest path identifier written, or 0 when writing failed. Run loads 1 to `count`, and
    // the test stops on 0.
    int32_t count = 0;
    int32_t frame = 0;
    int32_t wheels[2] = {0, 0};
    int32_t rider = 0;
};

// Builds the rig in memory, writes it and destroys it again, so that only the file and the path
// identifiers are left for Run. An object's path identifier is its one-based place in `made`; a
// new part must therefore be pushed in creation order, with its identifier taken straight after
// the push.
RigFile WriteRig(const std::string& path)
{
    RigFile file;
    std::vector<Object*> made;
    // Right after a push the size is the one-based place of the pushed object. The ramp takes 1 to
    // 3 (game object, Transform, collider) and the frame's first two objects 4 and 5, so
    // file.frame is 6.
    const auto pathIDOf = [&made]() { return static_cast<int32_t>(made.size()); };

    // The ramp descends towards +z.
    GameObject* ramp = BikeRigNewGameObject("Ramp", Vector3f(0, 0, 0), made);
    ramp->QueryComponent<Transform>()->GetLocalRotationInternal() =
        AxisAngleToQuaternion(Vector3f(1, 0, 0), JointDegreesToRadians(kRampDegrees));
    ColliderDescription slope;
    slope.size = Vector3f(4, 1, 400);
    made.push_back(AddCollider(*ramp, slope));

    // Reused for each moving part with only the mass changed, so that all four bodies share the
    // plane constraints.
    RigidbodyDescription body{.constraints = kPlaneConstraints};
    GameObject* frame = BikeRigNewGameObject("Frame", Vector3f(0, 1.05f, 0), made);
    body.mass = 10;
    Rigidbody* frameBody = AddRigidbody(*frame, body);
    made.push_back(frameBody);
    file.frame = pathIDOf();
    ColliderDescription box;
    box.size = Vector3f(0.3f, 0.3f, 1.2f);
    made.push_back(AddCollider(*frame, box));

    const float wheelZ[2] = {-0.7f, 0.7f}; // rear, front
    for (int i = 0; i < 2; ++i)
    {
        GameObject* wheel =
            BikeRigNewGameObject(i == 0 ? "RearWheel" : "FrontWheel", Vector3f(0, 1.05f, wheelZ[i]), made);
        body.mass = 4;
        made.push_back(AddRigidbody(*wheel, body));
        file.wheels[i] = pathIDOf();
        ColliderDescription tyre;
        tyre.kind = kBuilderSphereCollider;
        tyre.radius = 0.35f;
        made.push_back(AddCollider(*wheel, tyre));
        // The hinge sits on the wheel and names the frame's body, which must exist by now. Its x
        // axis is the one rotation the constraints leave free.
        made.push_back(AddHingeJoint(*wheel, JointDescription{.connectedBody = frameBody, .axis = Vector3f(1, 0, 0)},
                                     HingeJointDescription{}));
    }

    GameObject* rider = BikeRigNewGameObject("Rider", Vector3f(0, 1.9f, 0), made);
    body.mass = 2;
    made.push_back(AddRigidbody(*rider, body));
    ColliderDescription torso;
    torso.kind = kBuilderCapsuleCollider;
    torso.radius = 0.2f;
    torso.height = 1;
    made.push_back(AddCollider(*rider, torso));
    // The anchor is in the rider's space: 1.9 - 0.5 puts the pivot at y = 1.4, 0.35 above the
    // frame's centre.
    made.push_back(AddCharacterJoint(
        *rider,
        JointDescription{.connectedBody = frameBody, .anchor = Vector3f(0, -0.5f, 0), .axis = Vector3f(1, 0, 0)},
        CharacterJointDescription{.highTwistLimit = SoftJointLimit{30, 0, 0, 0}}));
    file.rider = pathIDOf();

    SerializedFileWriter writer(path);
    int32_t pathID = 0;
    bool written = true;
    // Identifiers are handed out in the order of `made`, as pathIDOf counted them. `written` is
    // tested last, so an earlier failure does not keep later objects from being added.
    for (Object* object : made)
        written = object && writer.AddObject(*object, ++pathID) && written;
    written = writer.WriteToFile(path) && written;
    // The component lists are emptied in a pass of their own, because the next loop destroys each
    // entry separately and no game object may still list a component by then.
    for (Object* object : made)
        if (object->GetClassID() == CLASS_GameObject)
            static_cast<GameObject*>(object)->GetComponentContainerInternal().clear();
    for (Object* object : made)
        Object::Destroy(object);
    file.count = written ? pathID : 0;
    return file;
}

// Adds a time manager with a 0.02 s fixed step to the joint fixture, and the run that the test
// repeats.
class BikeRigTest : public JointTest
{
protected:
    void SetUp() override
    {
        JointTest::SetUp();
        m_Time =
            static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, m_Time);
        m_Time->SetFixedDeltaTime(0.02f);
    }
    void TearDown() override
    {
        // Taken out of the table before it is destroyed, so that no lookup can reach a dead
        // manager.
        ManagerTable::Set(kTimeManager, nullptr);
        Object::Destroy(m_Time);
        JointTest::TearDown();
    }

    // Loads the rig, runs it and answers the final poses and velocities.
    std::vector<float> Run(const std::string& path, const RigFile& file)
    {
        PathNamePersistentManager persistent(0, 2);
        std::vector<int32_t> pathIDs;
        for (int32_t i = 1; i <= file.count; ++i)
            pathIDs.push_back(i);
        std::vector<int32_t> ids(pathIDs.size());
        persistent.LoadObjectsThreaded(path, pathIDs.data(), ids.data(), file.count, true);
        persistent.IntegrateAllLoadedObjects();
        // Works because the identifiers run from 1 to `count` without gaps: path identifier 6 is
        // at ids[5].
        const auto object = [&ids](int32_t pathID) { return Object::LookupInstanceID(ids[pathID - 1]); };

        Rigidbody& frame = *static_cast<Rigidbody*>(object(file.frame));
        Rigidbody* wheels[2] = {static_cast<Rigidbody*>(object(file.wheels[0])),
                                static_cast<Rigidbody*>(object(file.wheels[1]))};
        auto& rider = *static_cast<Velto::CharacterJoint*>(object(file.rider));
        // The rig's project settings: 20 solver passes (with the default 6 the
        // driven bike's hinges drift up to 0.024 at about 8 m/s).
        m_Manager->SetSolverIterationCount(20);
        // What the game's set-up script does.
        frame.SetCenterOfMass(Vector3f(0, -0.6f, 0));
        frame.SetInertiaTensor(Vector3f(6, 1, 1));
        for (Rigidbody* wheel : wheels)
        {
            // Room for rolling at speed: with a radius of 0.35, 8 m/s needs about 23 rad/s, and
            // 100 rad/s is 35 m/s.
            wheel->SetMaxAngularVelocity(100);
            wheel->SetAngularDrag(5);
        }
        Rigidbody& riderBody = *rider.GetGameObject()->QueryComponent<Rigidbody>();
        std::vector<Rigidbody*> bodies = {&frame, wheels[0], wheels[1], &riderBody};
        // The wheels' anchors in the frame's body space.
        Vector3f anchors[2];
        // Index 1 is the connected body's end of the hinge, here the frame's. Read once before the
        // first step, as the reference for the drift check.
        for (int i = 0; i < 2; ++i)
            anchors[i] = Saved<KitRevoluteJointDesc>(*wheels[i]->GetGameObject()->QueryComponent<Velto::HingeJoint>())
                             .localAnchor[1];

        const float startZ = frame.GetPosition().z;
        // 500 steps: the first 250 roll freely, the rest are driven.
        for (int step = 0; step < 2 * kStepsEach; ++step)
        {
            // Maps the sine from -1..1 to 0..1, one swing taking about 63 steps.
            const float lean = std::sin(static_cast<float>(step) * 0.1f) * 0.5f + 0.5f;
            SoftJointLimit twist = rider.GetLowTwistLimit();
            // Moves between -20 and 20, starting at 0 (lean 0.5), and so stays below the high
            // limit of 30 that the file gives the joint. The copy keeps the limit's other members
            // as they were.
            twist.limit = -20 + 40 * lean;
            rider.SetLowTwistLimit(twist);
            if (step >= kStepsEach)
            {
                // Throttle: the drive wheel's torque and its drag while driven.
                wheels[0]->AddTorque(Vector3f(200, 0, 0), 0);
                wheels[0]->SetAngularDrag(15);
            }
            // Comes after the new limit and the torque, so that both act in this very step.
            m_Manager->FixedUpdate();

            for (const Rigidbody* body : bodies)
            {
                const Vector3f p = body->GetPosition();
                const Quaternionf q = body->GetRotation();
                EXPECT_TRUE(IsFinite(p) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                            std::isfinite(q.w))
                    << "step " << step;
                EXPECT_LE(Magnitude(body->GetVelocity()), 50.0f) << "step " << step;
            }
            for (int i = 0; i < 2; ++i)
            {
                // Where the frame holds the wheel, in world space. The hinge was written without
                // an anchor of its own, so the wheel's position should coincide with it. The 0.02
                // allowed is less than the 0.024 drift seen with 6 passes, so losing the solver
                // setting would show.
                const Vector3f anchor = frame.GetPosition() + RotateVectorByQuat(frame.GetRotation(), anchors[i]);
                EXPECT_LE(Magnitude(wheels[i]->GetPosition() - anchor), 0.02f) << "wheel " << i << " step " << step;
            }
            // One bad step tends to spoil all that follow; stopping here keeps the report to the
            // first.
            if (HasFailure())
                break;
        }
        EXPECT_GT(frame.GetPosition().z, startZ + 1) << "the bike went down the ramp";

        // Ten floats a body, 40 in all, in the fixed order of `bodies`, so that two runs can be
        // compared place by place.
        std::vector<float> state;
        for (const Rigidbody* body : bodies)
        {
            const Vector3f p = body->GetPosition();
            const Quaternionf q = body->GetRotation();
            const Vector3f v = body->GetVelocity();
            state.insert(state.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z});
        }
        // Only game objects are destroyed by hand, as their components go with them. Each
        // identifier is looked up afresh, and one whose object has already gone is skipped.
        for (const int32_t id : ids)
            if (Object* loaded = Object::LookupInstanceID(id); loaded && loaded->GetClassID() == CLASS_GameObject)
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(loaded));
        return state;
    }

    TimeManager* m_Time = nullptr;
};
} // namespace

// The same file is run twice in one process and must end in the same state, which fails if
// anything of the first run leaks into the second.
TEST_F(BikeRigTest, RollsAndDrivesDownTheRampTheSameWayTwice)
{
    TempFolder folder;
    const std::string path = folder / "level1";
    const RigFile file = WriteRig(path);
    ASSERT_GT(file.count, 0);
    const std::vector<float> first = Run(path, file);
    ASSERT_FALSE(HasFailure());
    // Run has destroyed its objects, so the scene is empty here and the second run can start on a
    // new one.
    m_Manager->RecreateSceneIfEmpty();
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    const std::vector<float> second = Run(path, file);
    ASSERT_EQ(second.size(), first.size());
    // Compares bits rather than values: even 0 against -0, or a difference in the last digit,
    // counts as a change.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}
