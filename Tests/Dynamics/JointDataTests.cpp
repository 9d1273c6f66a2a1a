// Joints written by the data builder load back with their fields, are
// repaired once (a self connection cleared, character limits clamped) and
// wake with their kit joints.
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Dynamics/JointTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/JointData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <string>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
// Fills in a game object and its Transform field by field, as input for the file writer. Each call
// appends two entries to `made`, the game object and then the Transform, and the test's later
// indices depend on that order.
GameObject* NewGameObject(const char* name, const Vector3f& position, std::vector<Object*>& made)
{
    auto* gameObject = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    transform->ResetToDefaults();
    transform->GetLocalPositionInternal() = position;
    // The two objects are linked by hand in both directions: here the Transform gets its owner,
    // and below the owner's container gets the Transform.
    transform->GetGameObjectReference() = gameObject;
    gameObject->GetComponentContainerInternal().push_back(
        GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    made.push_back(gameObject);
    made.push_back(transform);
    return gameObject;
}
} // namespace

TEST_F(JointTest, BuiltJointsLoadWithTheirFieldsAndKitJoints)
{
    TempFolder folder;
    const std::string path = folder / "level0";
    std::vector<Object*> made;
    {
        GameObject* frame = NewGameObject("Frame", Vector3f(0, 1, 0), made);
        GameObject* wheel = NewGameObject("Wheel", Vector3f(1, 0.5f, 0), made);
        GameObject* rider = NewGameObject("Rider", Vector3f(0, 2, 0), made);
        Rigidbody* frameBody = AddRigidbody(*frame, RigidbodyDescription{.mass = 3});
        made.push_back(frameBody);
        made.push_back(AddRigidbody(*wheel, RigidbodyDescription{}));
        made.push_back(AddRigidbody(*rider, RigidbodyDescription{}));

        HingeJointDescription hinge;
        hinge.useMotor = true;
        hinge.motor = JointMotor{.targetVelocity = 45, .force = 3, .freeSpin = 1};
        hinge.useLimits = true;
        hinge.limits = JointLimits{.min = -10, .minBounce = 0.5f, .max = 20, .maxBounce = 0.25f};
        // The spring gets values but useSpring is left alone, so the load has to bring back the
        // values and still report the spring as off.
        hinge.spring = JointSpring{.spring = 4, .damper = 2, .targetPosition = 15};
        made.push_back(AddHingeJoint(
            *wheel,
            JointDescription{.connectedBody = frameBody, .anchor = Vector3f(0, 0, 0), .axis = Vector3f(1, 0, 0)},
            hinge));
        CharacterJointDescription character;
        // Both limits lie out of range on purpose: 200 must come back as 180, and the -270 below
        // as -180, while the bounciness of 0.1 stays as it is.
        character.swing1Limit = SoftJointLimit{200, 0.1f, 0, 0};
        character.lowTwistLimit = SoftJointLimit{-270, 0, 0, 0};
        made.push_back(AddCharacterJoint(
            *rider, JointDescription{.connectedBody = frameBody, .anchor = Vector3f(0, -0.5f, 0), .breakForce = 50},
            character));
        Velto::ConfigurableJoint* configurable = AddConfigurableJoint(*frame, JointDescription{});
        // These members are set directly on the joint because the general JointDescription passed
        // above is left at its defaults.
        configurable->m_XMotion = 0;
        configurable->m_AngularYLimit = SoftJointLimit{30, 0, 1, 2};
        configurable->m_SlerpDrive = JointDrive{3, 5, 6, 7};
        configurable->m_TargetRotation = Quaternionf(0, 0, 1, 0);
        configurable->m_ConfiguredInWorldSpace = true;
        made.push_back(configurable);
        // A joint tied to its own body.
        made.push_back(AddHingeJoint(*frame, JointDescription{.connectedBody = frameBody}, HingeJointDescription{}));

        SerializedFileWriter writer(path);
        // Raised before each use, so the identifiers run from 1 in the order of `made`: the object
        // at index i is written as i + 1.
        int32_t pathID = 0;
        for (Object* object : made)
        {
            ASSERT_NE(object, nullptr);
            ASSERT_TRUE(writer.AddObject(*object, ++pathID));
        }
        ASSERT_TRUE(writer.WriteToFile(path));
        // The containers are emptied before anything is destroyed, so a game object no longer
        // refers to components that the next loop destroys through their own entries.
        for (Object* object : made)
            if (object->GetClassID() == CLASS_GameObject)
                static_cast<GameObject*>(object)->GetComponentContainerInternal().clear();
        for (Object* object : made)
            Object::Destroy(object);
    }

    PathNamePersistentManager persistent(0, 2);
    std::vector<int32_t> pathIDs;
    // The pointers in `made` are dangling from here on, and only its size is still used. The
    // identifiers repeat the numbering given to the writer.
    for (size_t i = 0; i < made.size(); ++i)
        pathIDs.push_back(static_cast<int32_t>(i) + 1);
    // Filled by the load in the order of pathIDs, so ids[i] belongs to the object that stood at
    // made[i].
    std::vector<int32_t> ids(made.size());
    persistent.LoadObjectsThreaded(path, pathIDs.data(), ids.data(), static_cast<int32_t>(ids.size()), true);
    persistent.IntegrateAllLoadedObjects();

    // Three game objects with their Transforms take indices 0 to 5 and the three bodies 6 to 8.
    // The joints follow at 9 to 12: hinge, character, configurable and the one tied to its own
    // body. Adding an object to `made` in between shifts all of these.
    auto* frameBody = static_cast<Rigidbody*>(Object::LookupInstanceID(ids[6]));
    auto* hinge = static_cast<Velto::HingeJoint*>(Object::LookupInstanceID(ids[9]));
    auto* character = static_cast<Velto::CharacterJoint*>(Object::LookupInstanceID(ids[10]));
    auto* configurable = static_cast<Velto::ConfigurableJoint*>(Object::LookupInstanceID(ids[11]));
    auto* self = static_cast<Velto::HingeJoint*>(Object::LookupInstanceID(ids[12]));
    // Stops the test if a lookup found nothing, since each of these pointers is dereferenced
    // below.
    ASSERT_TRUE(frameBody && hinge && character && configurable && self);

    EXPECT_EQ(hinge->GetConnectedBody(), frameBody);
    EXPECT_TRUE(hinge->GetUseMotor());
    EXPECT_FALSE(hinge->GetUseSpring());
    EXPECT_EQ(hinge->GetMotor().targetVelocity, 45);
    EXPECT_EQ(hinge->GetMotor().freeSpin, 1);
    EXPECT_EQ(hinge->GetLimits().maxBounce, 0.25f);
    EXPECT_EQ(hinge->GetSpring().targetPosition, 15);
    // From here the check moves from the component's fields to the kit joint, whose saved
    // description shows what the fields were turned into.
    const KitRevoluteJointDesc hingeDesc = Saved<KitRevoluteJointDesc>(*hinge);
    // The connected body is the second actor of the kit joint, so the reference read from the file
    // must have resolved to a body that already has its actor.
    EXPECT_EQ(hingeDesc.actor[1], frameBody->GetActor());
    EXPECT_EQ(hingeDesc.flags, 3u);

    EXPECT_EQ(character->GetSwing1Limit().limit, 180);
    EXPECT_EQ(character->GetSwing1Limit().bounciness, 0.1f);
    EXPECT_EQ(character->GetLowTwistLimit().limit, -180);
    EXPECT_EQ(character->GetBreakForce(), 50);
    EXPECT_TRUE(Near(character->GetAnchor(), Vector3f(0, -0.5f, 0)));
    // The break force has to reach the kit joint as well as the component's own field.
    EXPECT_EQ(Saved<KitD6JointDesc>(*character).maxForce, 50);

    EXPECT_EQ(configurable->m_XMotion, 0);
    EXPECT_EQ(configurable->m_AngularYLimit.damper, 2);
    EXPECT_EQ(configurable->m_SlerpDrive.maximumForce, 7);
    EXPECT_TRUE(configurable->m_ConfiguredInWorldSpace);
    // No break torque was given to this joint, so this also shows that an infinite value survives
    // being written and read.
    EXPECT_EQ(configurable->GetBreakTorque(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Saved<KitD6JointDesc>(*configurable).driveOrientation, Quaternionf(0, 0, 1, 0));

    EXPECT_TRUE(self->GetConnectedBodyReference().IsNull()) << "a self connection is cleared on load";
    // Clearing the connection does not cost the joint its kit joint: it is still created, with no
    // connected body.
    ASSERT_NE(self->GetKitJoint(), nullptr);
    // One kit joint for each of the four joints in the file. A higher number would mean that one
    // was created twice during the load.
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 4u);
}

TEST_F(JointTest, JointFieldsAreTransferredInTheirOrder)
{
    // Each entry is "name:type" in transfer order, the same text that is built below from the type
    // tree. Comparing the whole lists catches a field that is missing, added, renamed, retyped or
    // moved.
    const struct
    {
        int32_t classID;
        std::vector<std::string> fields;
    } cases[] = {
        {CLASS_HingeJoint,
         {"m_GameObject:PPtr<GameObject>", "m_ConnectedBody:PPtr<Rigidbody>", "m_Anchor:Vector3f", "m_Axis:Vector3f",
          "m_UseSpring:bool", "m_Spring:JointSpring", "m_UseMotor:bool", "m_Motor:JointMotor", "m_UseLimits:bool",
          "m_Limits:JointLimits", "m_BreakForce:float", "m_BreakTorque:float"}},
        {CLASS_CharacterJoint,
         {"m_GameObject:PPtr<GameObject>", "m_ConnectedBody:PPtr<Rigidbody>", "m_Anchor:Vector3f", "m_Axis:Vector3f",
          "m_SwingAxis:Vector3f", "m_LowTwistLimit:SoftJointLimit", "m_HighTwistLimit:SoftJointLimit",
          "m_Swing1Limit:SoftJointLimit", "m_Swing2Limit:SoftJointLimit", "m_BreakForce:float", "m_BreakTorque:float"}},
        {CLASS_ConfigurableJoint,
         {"m_GameObject:PPtr<GameObject>",
          "m_ConnectedBody:PPtr<Rigidbody>",
          "m_Anchor:Vector3f",
          "m_Axis:Vector3f",
          "m_SecondaryAxis:Vector3f",
          "m_XMotion:int",
          "m_YMotion:int",
          "m_ZMotion:int",
          "m_AngularXMotion:int",
          "m_AngularYMotion:int",
          "m_AngularZMotion:int",
          "m_LinearLimit:SoftJointLimit",
          "m_LowAngularXLimit:SoftJointLimit",
          "m_HighAngularXLimit:SoftJointLimit",
          "m_AngularYLimit:SoftJointLimit",
          "m_AngularZLimit:SoftJointLimit",
          "m_TargetPosition:Vector3f",
          "m_TargetVelocity:Vector3f",
          "m_XDrive:JointDrive",
          "m_YDrive:JointDrive",
          "m_ZDrive:JointDrive",
          "m_TargetRotation:Quaternionf",
          "m_TargetAngularVelocity:Vector3f",
          "m_RotationDriveMode:int",
          "m_AngularXDrive:JointDrive",
          "m_AngularYZDrive:JointDrive",
          "m_SlerpDrive:JointDrive",
          "m_ProjectionMode:int",
          "m_ProjectionDistance:float",
          "m_ProjectionAngle:float",
          "m_ConfiguredInWorldSpace:bool",
          "m_BreakForce:float",
          "m_BreakTorque:float"}},
    };
    for (const auto& c : cases)
    {
        Object* joint = Object::CreateByClassID(c.classID, 0, nullptr, kCreateObjectDefault);
        ASSERT_NE(joint, nullptr);
        TypeTree tree;
        // The tree is generated from a live joint, so it shows what the class really transfers and
        // needs no file.
        GenerateTypeTreeForObject(*joint, &tree);
        std::vector<std::string> names;
        for (const TypeTree& child : tree.m_Children)
        {
            names.push_back(child.m_Name + ":" + child.m_Type);
            // The list of names shows only the type of a nested struct, so its inside is checked
            // here: the version number and the type of its first member.
            if (child.m_Type == "JointDrive")
            {
                EXPECT_EQ(child.m_Version, 2);
                EXPECT_EQ(child.m_Children.front().m_Type, "int");
            }
            if (child.m_Type == "JointLimits")
            {
                std::vector<std::string> members;
                for (const TypeTree& member : child.m_Children)
                    members.push_back(member.m_Name);
                // This order differs from the struct's own. The designated initialisers in the
                // test above must follow the declaration, which puts minBounce before max, while
                // the transfer puts both bounces last.
                EXPECT_EQ(members, (std::vector<std::string>{"min", "max", "minBounce", "maxBounce"}));
            }
        }
        EXPECT_EQ(names, c.fields);
        Object::Destroy(joint);
    }
}
