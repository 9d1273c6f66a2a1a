// Bodies and colliders written by the data builder load back with their
// fields, and the loaded colliders sit on the loaded body's actor (bodies
// wake before the other components).
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <string>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
class PhysicsDataTest : public DynamicsTest
{
};

// Makes an active game object with a transform and links the two by hand. It appends two entries
// to made, the game object and then its transform, and the test relies on that order when it picks
// loaded objects by index.
GameObject* NewPhysicsObject(const char* name, std::vector<Object*>& made)
{
    auto* gameObject = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    transform->ResetToDefaults();
    // The link has to be set in both directions, because the component container is filled
    // directly in the next step and not through a call that adds a component.
    transform->GetGameObjectReference() = gameObject;
    gameObject->GetComponentContainerInternal().push_back(
        GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    made.push_back(gameObject);
    made.push_back(transform);
    return gameObject;
}
} // namespace

TEST_F(PhysicsDataTest, BuiltBodiesAndCollidersLoadOntoOneActor)
{
    TempFolder folder;
    const std::string path = folder / "level0";
    // The position in this list decides an object's identity: entry i is written under path ID i +
    // 1 and comes back as ids[i].
    std::vector<Object*> made;
    {
        GameObject* bike = NewPhysicsObject("Bike", made);
        GameObject* wheel = NewPhysicsObject("Wheel", made);
        Transform* bikeTransform = bike->QueryComponent<Transform>();
        Transform* wheelTransform = wheel->QueryComponent<Transform>();
        bikeTransform->GetLocalPositionInternal() = Vector3f(0, 2, 0);
        wheelTransform->GetLocalPositionInternal() = Vector3f(1, 0, 0);
        // Parent and child list are both set by hand, since the internal accessors change one side
        // of the link at a time.
        wheelTransform->GetParentReference() = bikeTransform;
        bikeTransform->GetChildrenInternal().push_back(Transform::TransformReference(wheelTransform));

        RigidbodyDescription body;
        body.mass = 3;
        body.drag = 0.2f;
        body.interpolate = 1;
        // More bits than the body keeps: 0xFF comes back as 0x7e, without bits 0 and 7.
        body.constraints = 0xFF;
        body.collisionDetection = 1;
        // A body with no mass is refused, and the refusal leaves the object free to take the valid
        // body added next.
        ASSERT_EQ(AddRigidbody(*bike, RigidbodyDescription{.mass = 0}), nullptr);
        made.push_back(AddRigidbody(*bike, body));
        ColliderDescription frame;
        frame.size = Vector3f(2, 1, 1);
        made.push_back(AddCollider(*bike, frame));
        ColliderDescription tyre;
        tyre.kind = kBuilderCapsuleCollider;
        tyre.radius = 0.4f;
        tyre.height = 2;
        tyre.direction = 0;
        // The capsule and the sphere go on the wheel, which has no body of its own, so after
        // loading they have to find the one on its parent.
        made.push_back(AddCollider(*wheel, tyre));
        ColliderDescription sensor;
        sensor.kind = kBuilderSphereCollider;
        sensor.isTrigger = true;
        sensor.radius = 3;
        made.push_back(AddCollider(*wheel, sensor));
        ConstantForceDescription push;
        push.force = Vector3f(1, 2, 3);
        push.relativeForce = Vector3f(4, 5, 6);
        push.torque = Vector3f(7, 8, 9);
        push.relativeTorque = Vector3f(-1, -2, -3);
        made.push_back(AddConstantForce(*bike, push));

        SerializedFileWriter writer(path);
        int32_t pathID = 0;
        for (Object* object : made)
        {
            ASSERT_NE(object, nullptr);
            ASSERT_TRUE(writer.AddObject(*object, ++pathID));
        }
        ASSERT_TRUE(writer.WriteToFile(path));
        // The links are cut only after the file is written, so the file keeps them while the
        // objects in memory can be destroyed one by one without reaching each other.
        for (Object* object : made)
            if (object->GetClassID() == CLASS_GameObject)
                static_cast<GameObject*>(object)->GetComponentContainerInternal().clear();
            else if (object->GetClassID() == CLASS_Transform)
            {
                static_cast<Transform*>(object)->GetChildrenInternal().clear();
                static_cast<Transform*>(object)->GetParentReference() = nullptr;
            }
        // From here on the pointers in made are dangling; the code below uses nothing but the
        // list's size.
        for (Object* object : made)
            Object::Destroy(object);
    }

    // Here the threaded load is called on the test's own thread, and the integration that follows
    // wakes the objects.
    PathNamePersistentManager persistent(0, 2);
    std::vector<int32_t> pathIDs;
    // Nine objects were written, so the path IDs are 1 to 9, the same numbers the writer was
    // given.
    for (size_t i = 0; i < made.size(); ++i)
        pathIDs.push_back(static_cast<int32_t>(i) + 1);
    std::vector<int32_t> ids(made.size());
    persistent.LoadObjectsThreaded(path, pathIDs.data(), ids.data(), static_cast<int32_t>(ids.size()), true);
    persistent.IntegrateAllLoadedObjects();

    // The first four entries are the bike, its transform, the wheel and its transform. The body is
    // therefore entry 4, followed by the box, the capsule, the sphere and the constant force.
    auto* body = static_cast<Rigidbody*>(Object::LookupInstanceID(ids[4]));
    auto* frame = static_cast<BoxCollider*>(Object::LookupInstanceID(ids[5]));
    auto* tyre = static_cast<CapsuleCollider*>(Object::LookupInstanceID(ids[6]));
    auto* sensor = static_cast<SphereCollider*>(Object::LookupInstanceID(ids[7]));
    ASSERT_TRUE(body && frame && tyre && sensor);
    EXPECT_FLOAT_EQ(body->GetStoredMass(), 3);
    EXPECT_FLOAT_EQ(body->GetDrag(), 0.2f);
    EXPECT_EQ(body->GetInterpolation(), 1);
    EXPECT_EQ(body->GetStoredConstraints(), 0x7e);
    EXPECT_EQ(body->GetCollisionDetectionMode(), 1);
    EXPECT_TRUE(Near(frame->GetSize(), Vector3f(2, 1, 1)));
    EXPECT_FLOAT_EQ(tyre->GetRadius(), 0.4f);
    EXPECT_EQ(tyre->GetDirection(), 0);
    EXPECT_TRUE(sensor->GetIsTrigger());
    auto* push = static_cast<ConstantForce*>(Object::LookupInstanceID(ids[8]));
    ASSERT_NE(push, nullptr);
    EXPECT_TRUE(Near(push->GetForce(), Vector3f(1, 2, 3)));
    EXPECT_TRUE(Near(push->GetRelativeForce(), Vector3f(4, 5, 6)));
    EXPECT_TRUE(Near(push->GetTorque(), Vector3f(7, 8, 9)));
    EXPECT_TRUE(Near(push->GetRelativeTorque(), Vector3f(-1, -2, -3)));
    EXPECT_TRUE(push->GetEnabled());
    EXPECT_TRUE(push->IsAddedToManager()) << "a loaded, enabled force joins the fixed-step list";

    // Up to here the stored fields were compared; the rest checks what waking the objects built
    // from them.
    ASSERT_NE(body->GetActor(), nullptr);
    EXPECT_TRUE(body->IsInMainScene());
    EXPECT_EQ(body->GetConstraints(), 0x7e);
    EXPECT_EQ(frame->GetRigidbody(), body);
    EXPECT_EQ(tyre->GetRigidbody(), body);
    EXPECT_EQ(sensor->GetRigidbody(), body);
    // The box on the bike and the capsule and sphere on the wheel: the trigger also counts as a
    // shape of the actor.
    EXPECT_EQ(body->GetActor()->getNbShapes(), 3u);
    EXPECT_TRUE(Near(body->GetPosition(), Vector3f(0, 2, 0)));
    // The body was saved with collision detection mode 1, and the capsule's shape carries a CCD
    // skeleton to go with it.
    EXPECT_NE(tyre->GetShape()->getCCDSkeleton(), nullptr);
    DestroyGameObjectHierarchy(*body->GetGameObject());
}
