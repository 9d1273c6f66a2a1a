// Character controllers: what their fields hand the kit, loading, following
// the Transform and the per-frame write-back, the live list's order across
// activation, and the capsule as an obstacle for bodies and rays.
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <limits>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace dynamics_tests
{
// An identifier no engine class uses.
constexpr int32_t kTransformRecorderClassID = 14;
std::vector<int32_t> gTransformChanges; // game objects, in the order they heard "OnTransformChanged"

// A component that records every "OnTransformChanged" its game object hears.
class TransformRecorder : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(TransformRecorder, Velto::Component, kTransformRecorderClassID, false)
public:
    TransformRecorder(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    // Handed to the class macro below as a callback, so that the message is hooked up once for the
    // class and not by each recorder.
    static void PostInitialize()
    {
        GetMessageHandler().AddClassCallback(kClassID, kOnTransformChanged, &Record, kMessageParameterInt);
    }

private:
    // Stores the game object's identifier and not the recorder's, so that tests can compare the
    // list with the objects they made.
    static void Record(Object* receiver, int32_t /*messageID*/, MessageData& /*data*/)
    {
        gTransformChanges.push_back(static_cast<TransformRecorder*>(receiver)->GetGameObject()->GetInstanceID());
    }
};
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TransformRecorder, nullptr, &TransformRecorder::PostInitialize, nullptr)

void DeclareControllerTestClasses()
{
    TransformRecorder::DeclareClass();
}
} // namespace dynamics_tests

namespace
{
class CharacterControllerTest : public DynamicsTest
{
protected:
    static CharacterController& Controller(GameObject& gameObject) { return Get<CharacterController>(gameObject); }
    // Needs a controller that has its kit object: one that is deactivated, or whose scene was
    // released, has none.
    static KitController& Kit(const CharacterController& controller)
    {
        EXPECT_NE(controller.GetKitController(), nullptr);
        return *controller.GetKitController();
    }
    // Narrows the kit's doubles to floats, which is enough for Near. A test that depends on the
    // last digits has to call getPosition itself.
    static Vector3f KitPosition(const CharacterController& controller)
    {
        double p[3];
        Kit(controller).getPosition(p);
        return Vector3f(float(p[0]), float(p[1]), float(p[2]));
    }
    // Copies the live list from front to back, so that a test can compare both members and order
    // with one vector.
    static std::vector<CharacterController*> LiveList()
    {
        std::vector<CharacterController*> out;
        List<CharacterController>& list = CharacterController::GetLiveControllers();
        for (ListNode<CharacterController>* node = list.begin(); node != list.end(); node = node->GetNext())
            out.push_back(node->GetData());
        return out;
    }
};

TEST_F(CharacterControllerTest, FieldsReachTheKitAsTheScaledCapsuleAndTheDescriptor)
{
    GameObject& object = Make("player", {"CharacterController"});
    CharacterController& controller = Controller(object);
    controller.ResetToDefaults();
    controller.CreateShape(nullptr);
    // The slope limit arrives as a cosine, cos 45 = 0.7071. The kit's height leaves out the two
    // round caps: 2 - 2 x 0.3 = 1.4.
    const KitCapsuleControllerDesc& desc = Kit(controller).desc();
    EXPECT_FLOAT_EQ(desc.slopeLimit, 0.70710677f);
    EXPECT_FLOAT_EQ(desc.skinWidth, 0.08f);
    EXPECT_FLOAT_EQ(desc.stepOffset, 0.3f);
    EXPECT_FLOAT_EQ(desc.radius, 0.3f);
    EXPECT_FLOAT_EQ(desc.height, 1.4f);
    EXPECT_EQ(desc.interactionFlag, uint32_t(kKitControllerInteractionUseFilter));
    EXPECT_EQ(desc.userData, &controller);
    // The collider's shape is the capsule's, named back to the component, on the layer.
    ASSERT_NE(controller.GetShape(), nullptr);
    EXPECT_EQ(controller.GetShape(), Kit(controller).getActor()->getShapes()[0]);
    EXPECT_EQ(controller.GetShape()->userData, &controller);
    // The actor names nobody: the way from a hit back to the component is through the shape's
    // userData, checked above.
    EXPECT_EQ(Kit(controller).getActor()->userData, nullptr);

    // The cosine of 120 degrees is -0.5, which must reach the kit as 0 and not as a negative
    // limit.
    controller.SetSlopeLimit(120);
    controller.CreateShape(nullptr);
    EXPECT_EQ(Kit(controller).desc().slopeLimit, 0.0f);

    // Scale (3, 1, 3): radius 0.3 x 3; height max(2 - 1.8, 1e-5).
    TransformOf(object).SetLocalScale(Vector3f(3, 1, 3));
    EXPECT_FLOAT_EQ(Kit(controller).desc().radius, 0.9f);
    EXPECT_NEAR(Kit(controller).desc().height, 0.2f, 1e-6f);
    // The scale change alone has to reach the shape too: CreateShape is not called again here.
    EXPECT_FLOAT_EQ(controller.GetShape()->desc().radius, 0.9f);
    // The setters store and hand both scaled values on.
    controller.SetRadius(0.2f);
    EXPECT_FLOAT_EQ(Kit(controller).desc().radius, 0.6f);
    // 2 - 2 x 0.6 = 0.8: a new radius changes the kit's height as well, because the caps take
    // their share of the same total.
    EXPECT_NEAR(Kit(controller).desc().height, 0.8f, 1e-6f);
}

// Pins how a controller added to an object with a mesh gets its size. The box's centre is added to
// its extent, so a mesh away from the origin gives a larger capsule than its extent alone would.
TEST_F(CharacterControllerTest, ResetFromContextFitsTheBoxAsWrittenOrTakesItsDefaults)
{
    // Centre (1, 2, 3), extent (0.5, 2, 1.5).
    const PPtr<Mesh> mesh(MakeMeshWithBounds(AABB(Vector3f(1, 2, 3), Vector3f(0.5f, 2, 1.5f)))->GetInstanceID());
    GameObject& fitted = Make("fitted", {"MeshFilter"});
    Get<MeshFilter>(fitted).SetSharedMesh(mesh);
    // The mesh is set before this call, because the fit happens while the component is being
    // added.
    CharacterController& withBox =
        *static_cast<CharacterController*>(AddComponentByName(fitted, "CharacterController", nullptr));
    EXPECT_FLOAT_EQ(withBox.GetRadius(), 4.5f); // max(1 + 0.5, 3 + 1.5)
    EXPECT_FLOAT_EQ(withBox.GetHeight(), 8.0f); // 2 x (2 + 2)
    // The centre stays at the origin although the box's is (1, 2, 3).
    EXPECT_TRUE(Near(withBox.GetCenter(), Vector3f(0, 0, 0)));

    // Added at run time to an empty game object.
    GameObject& empty = Make("empty", {});
    CharacterController& plain =
        *static_cast<CharacterController*>(AddComponentByName(empty, "CharacterController", nullptr));
    // A controller added by name takes radius 0.5, where ResetToDefaults in the first test left
    // 0.3. The kit's height follows: 2 - 2 x 0.5 = 1.
    EXPECT_FLOAT_EQ(plain.GetRadius(), 0.5f);
    EXPECT_FLOAT_EQ(plain.GetHeight(), 2.0f);
    EXPECT_FLOAT_EQ(Kit(plain).desc().radius, 0.5f);
    EXPECT_FLOAT_EQ(Kit(plain).desc().height, 1.0f);
}

// Writes a controller whose values and collider switches are all changed, then reads the bytes
// into a bare one. The seven fields must come across, and the switches must stay as the
// constructor set them.
TEST_F(CharacterControllerTest, LoadedControllersKeepTheColliderConstructionValues)
{
    GameObject& object = Make("player", {"CharacterController"});
    CharacterController& written = Controller(object);
    written.SetRadius(0.4f);
    written.SetHeight(1.8f);
    written.SetSlopeLimit(30);
    written.SetStepOffset(0.25f);
    written.SetSkinWidth(0.05f);
    written.SetMinMoveDistance(0.01f);
    written.SetCenter(Vector3f(0, 1, 0));
    // Collider switches that are not stored for this class.
    written.SetMaterial(PPtr<PhysicMaterial>(
        static_cast<PhysicMaterial*>(Object::CreateByClassID(CLASS_PhysicMaterial, 0, nullptr, 0))));
    written.SetIsTriggerInternal(true);
    written.SetEnabledInternal(false);
    const std::vector<uint8_t> bytes = WriteObject(written);
    // The game object link (two SInt32), then the seven fields (six floats and a vector).
    EXPECT_EQ(bytes.size(), 8u + 6 * 4 + 12);

    // Made without ResetToDefaults, so that whatever the stream does not hold still shows its
    // construction value.
    CharacterController& read =
        *static_cast<CharacterController*>(Object::CreateByClassID(CLASS_CharacterController, 0, nullptr, 0));
    // Stops here on a wrong length, as every field after a misread one would be shifted too.
    ASSERT_EQ(ReadObject(read, bytes), bytes.size());
    EXPECT_FLOAT_EQ(read.GetRadius(), 0.4f);
    EXPECT_FLOAT_EQ(read.GetHeight(), 1.8f);
    EXPECT_FLOAT_EQ(read.GetSlopeLimit(), 30);
    EXPECT_FLOAT_EQ(read.GetStepOffset(), 0.25f);
    EXPECT_FLOAT_EQ(read.GetSkinWidth(), 0.05f);
    EXPECT_FLOAT_EQ(read.GetMinMoveDistance(), 0.01f);
    EXPECT_TRUE(Near(read.GetCenter(), Vector3f(0, 1, 0)));
    // The written controller had the opposite of all three, so these values can only come from the
    // constructor.
    EXPECT_TRUE(read.GetMaterial().IsNull());
    EXPECT_FALSE(read.GetIsTrigger());
    EXPECT_TRUE(read.GetEnabled());
    Object::Destroy(&read);
}

// Checks both directions: the Transform pushes its controller along at once, and the sync carries
// the controller's place back. The sync's own write must not come round and move the controller
// again.
TEST_F(CharacterControllerTest, TheControllerFollowsItsTransformAndSyncWritesItBackWithoutReacting)
{
    GameObject& object = Make("player", {"CharacterController"});
    CharacterController& controller = Controller(object);
    controller.SetCenter(Vector3f(0, 1, 0));
    TransformOf(object).SetLocalScale(Vector3f(2, 2, 2));
    // The capsule goes to position + scale x centre, (3, 4 + 2 x 1, 5), with no sync in between.
    TransformOf(object).SetPosition(Vector3f(3, 4, 5));
    // The point-transformed centre.
    EXPECT_TRUE(Near(KitPosition(controller), Vector3f(3, 6, 5)));

    // A position only double precision holds: a controller reacting to the
    // sync's own write would round it to the Transform's floats.
    const double exact[3] = {3.0000000001, 6.0, 5.0};
    ASSERT_TRUE(Kit(controller).setPosition(exact));
    m_Manager->SyncCharacterControllers();
    EXPECT_TRUE(Near(TransformOf(object).GetPosition(), Vector3f(3, 4, 5)));
    double after[3];
    Kit(controller).getPosition(after);
    // Compared exactly. Floats near 3 are about 2.4e-7 apart, so the extra 1e-10 would be lost on
    // any trip through the Transform.
    EXPECT_EQ(after[0], exact[0]);
    // Guards the check above: the class does listen to this message, so the position did not
    // survive merely because nobody heard it.
    EXPECT_TRUE(GetMessageHandler().HasClassSupport(CLASS_CharacterController, kOnTransformChanged.messageID));

    // A controller placed elsewhere moves its Transform: p - (w - t).
    const double moved[3] = {-1.0, 2.0, 0.5};
    // Here w is the world centre and t the Transform's position, so w - t = (3, 6, 5) - (3, 4, 5)
    // = (0, 2, 0). Taking that from (-1, 2, 0.5) leaves (-1, 0, 0.5).
    ASSERT_TRUE(Kit(controller).setPosition(moved));
    m_Manager->SyncCharacterControllers();
    EXPECT_TRUE(Near(TransformOf(object).GetPosition(), Vector3f(-1, 0, 0.5f)));
}

// The order in which controllers are synced can be seen by scripts through their messages, so it
// is checked twice: in the live list itself and in what the recorders hear.
TEST_F(CharacterControllerTest, SyncRunsInCreationOrderAndActivationRebuildsAtTheEnd)
{
    GameObject& first = Make("first", {"CharacterController"});
    GameObject& second = Make("second", {"CharacterController"});
    GameObject& third = Make("third", {"CharacterController"});
    for (GameObject* object : {&first, &second, &third})
        object->AddComponentInternal(
            static_cast<Velto::Component*>(Object::CreateByClassID(kTransformRecorderClassID, 0, nullptr, 0)));
    EXPECT_EQ(LiveList(),
              (std::vector<CharacterController*>{&Controller(first), &Controller(second), &Controller(third)}));
    // Drops whatever the set-up caused, so that only the sync's messages are compared.
    gTransformChanges.clear();
    m_Manager->SyncCharacterControllers();
    EXPECT_EQ(gTransformChanges,
              (std::vector<int32_t>{first.GetInstanceID(), second.GetInstanceID(), third.GetInstanceID()}));

    // Deactivating releases the kit controller and leaves the list;
    // re-activating builds a new one at the end of it.
    KitScene& scene = *GetPhysicsScene();
    // Each controller's capsule counts as one actor, so this number falls and rises by one with
    // it.
    const uint32_t actors = scene.getNbActors();
    first.Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(Controller(first).GetKitController(), nullptr);
    EXPECT_EQ(Controller(first).GetShape(), nullptr);
    EXPECT_EQ(scene.getNbActors(), actors - 1);
    EXPECT_EQ(LiveList(), (std::vector<CharacterController*>{&Controller(second), &Controller(third)}));
    first.Activate();
    ASSERT_NE(Controller(first).GetKitController(), nullptr);
    EXPECT_EQ(scene.getNbActors(), actors);
    EXPECT_EQ(LiveList(),
              (std::vector<CharacterController*>{&Controller(second), &Controller(third), &Controller(first)}));
    // The sync must follow the new list order, with the rebuilt controller last, and not the order
    // of creation.
    gTransformChanges.clear();
    m_Manager->SyncCharacterControllers();
    EXPECT_EQ(gTransformChanges,
              (std::vector<int32_t>{second.GetInstanceID(), third.GetInstanceID(), first.GetInstanceID()}));

    // Destroyed, it leaves the list and its capsule the scene.
    ASSERT_TRUE(DestroyObjectChecked(&second));
    EXPECT_EQ(LiveList(), (std::vector<CharacterController*>{&Controller(third), &Controller(first)}));
    // One less than with all three: the first is back and the second is gone for good.
    EXPECT_EQ(scene.getNbActors(), actors - 1);
}

// The kit frees a scene's materials and actors with it, whichever goes
// first: a physic material and a character controller let go of theirs as
// it does, so the next frame's update and their own ends touch nothing freed.
TEST_F(CharacterControllerTest, AReleasedSceneTakesTheirKitObjectsFromMaterialsAndControllers)
{
    auto* material =
        static_cast<PhysicMaterial*>(Object::CreateByClassID(CLASS_PhysicMaterial, 0, nullptr, kCreateObjectDefault));
    // Called by hand because the material is not loaded from a file; the kit material checked
    // below exists only after this.
    material->AfterLoad(kAfterLoadAttachedInactive);
    GameObject& walker = Make("walker", {"CharacterController"});
    GameObject& other = Make("other", {"CharacterController"});
    ASSERT_NE(material->GetKitMaterial(), nullptr);
    ASSERT_NE(Controller(walker).GetKitController(), nullptr);

    PhysicsManager::DeleteReportObjects();
    // Released directly through the SDK, with no call to the material or the controllers, so the
    // cleared pointers below must result from the release itself.
    GetPhysicsSDK()->releaseScene(*GetPhysicsScene());
    EXPECT_EQ(material->GetKitMaterial(), nullptr);
    EXPECT_EQ(material->GetMaterialIndex(), -1);
    for (GameObject* object : {&walker, &other})
    {
        EXPECT_EQ(Controller(*object).GetKitController(), nullptr) << object->GetName();
        EXPECT_EQ(Controller(*object).GetShape(), nullptr) << object->GetName();
    }
    // Off the list as well, so that the next sync finds no controller whose kit object has been
    // freed.
    EXPECT_TRUE(LiveList().empty());

    // On the next scene the controllers come back when their objects do.
    PhysicsManager::CreateScene();
    m_Manager->SyncCharacterControllers();
    // Deactivating has to cope with a kit controller that has already gone. Only the activation
    // after it builds one in the new scene.
    walker.Deactivate(Velto::kNormalDeactivate);
    walker.Activate();
    ASSERT_NE(Controller(walker).GetKitController(), nullptr);
    EXPECT_EQ(&Controller(walker).GetKitController()->getActor()->getScene(), GetPhysicsScene());
    // `other` was not switched off and on, so it stays without a kit controller. Its destruction
    // below, like the material's, runs with the kit object already gone.
    EXPECT_EQ(LiveList(), (std::vector<CharacterController*>{&Controller(walker)}));
    m_Manager->SyncCharacterControllers();
    ASSERT_TRUE(DestroyObjectChecked(&other));
    ASSERT_TRUE(DestroyObjectChecked(material));
}

// Drops a box on a controller that nobody moves, then casts a ray at it. In both cases the result
// must name the controller as the collider and give no rigidbody for it.
TEST_F(CharacterControllerTest, TheCapsuleIsAnObstacleForBodiesAndRays)
{
    GameObject& player = Make("player", {"CharacterController"});
    CharacterController& controller = Controller(player);
    GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
    ContactListener& listener =
        *static_cast<ContactListener*>(Object::CreateByClassID(kContactListenerClassID, 0, nullptr, 0));
    listener.mask = Velto::kHasCollisionEnterExit;
    box.AddComponentInternal(&listener);
    // The capsule's top is at y = 1 (height 2 about the origin).
    TransformOf(box).SetPosition(Vector3f(0, 2, 0));
    Step(150);
    const Vector3f rest = Get<Rigidbody>(box).GetActor()->getGlobalPosition();
    // The box's half height of 0.5 on top of the capsule at y = 1. It starts straight above the
    // axis, so it comes to rest there instead of sliding off the round cap.
    EXPECT_NEAR(rest.y, 1.5f, 0.05f);
    EXPECT_NEAR(rest.x, 0, 0.05f);

    bool sawController = false;
    // Either side of a record may hold the controller, so both are searched.
    for (const CollisionRecord& record : m_Manager->GetContactQueue())
        for (int side = 0; side < 2; ++side)
            if ((side == 0 ? record.colliderA : record.colliderB) == &controller)
            {
                sawController = true;
                EXPECT_EQ(side == 0 ? record.bodyA : record.bodyB, nullptr);
            }
    EXPECT_TRUE(sawController);

    RaycastHit hit;
    // Runs along x at the capsule's middle height, well below the box, and meets the side at minus
    // the radius, x = -0.5. A mask of -1 has each layer bit set.
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(-5, 0, 0), Vector3f(1, 0, 0)), std::numeric_limits<float>::infinity(),
                                   hit, -1));
    EXPECT_EQ(hit.collider, &controller);
    EXPECT_EQ(hit.collider->GetRigidbody(), nullptr);
    EXPECT_TRUE(Near(hit.point, Vector3f(-0.5f, 0, 0)));
}
// The whole way from the data builder through a file to an awake controller. The originals are
// destroyed before the load, so the object looked up later must be the loaded one.
TEST_F(CharacterControllerTest, BuiltControllersLoadWithTheirFieldsAndAKitController)
{
    TempFolder folder;
    const std::string path = folder / "level0";
    {
        auto* gameObject = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        gameObject->ResetToDefaults();
        gameObject->SetIsActiveInternal(true);
        auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
        transform->ResetToDefaults();
        transform->SetLocalPosition(Vector3f(1, 0, 2));
        transform->GetGameObjectReference() = gameObject;
        gameObject->GetComponentContainerInternal().push_back(
            GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
        CharacterControllerDescription description;
        description.height = 1.8f;
        description.radius = 0.4f;
        description.slopeLimit = 60;
        description.center = Vector3f(0, 0.9f, 0);
        CharacterController* controller = AddCharacterController(*gameObject, description);
        ASSERT_NE(controller, nullptr);
        SerializedFileWriter writer(path);
        // The identifiers 1, 2 and 3 are requested in the same order below, which puts the
        // controller at ids[2].
        ASSERT_TRUE(writer.AddObject(*gameObject, 1));
        ASSERT_TRUE(writer.AddObject(*transform, 2));
        ASSERT_TRUE(writer.AddObject(*controller, 3));
        ASSERT_TRUE(writer.WriteToFile(path));
        // Emptied first, as the three objects are then destroyed one by one, the game object last.
        gameObject->GetComponentContainerInternal().clear();
        for (Object* object :
             {static_cast<Object*>(controller), static_cast<Object*>(transform), static_cast<Object*>(gameObject)})
            Object::Destroy(object);
    }

    PathNamePersistentManager persistent(0, 2);
    const int32_t pathIDs[3] = {1, 2, 3};
    int32_t ids[3] = {};
    persistent.LoadObjectsThreaded(path, pathIDs, ids, 3, true);
    persistent.IntegrateAllLoadedObjects();
    auto* controller = static_cast<CharacterController*>(Object::LookupInstanceID(ids[2]));
    ASSERT_NE(controller, nullptr);
    EXPECT_FLOAT_EQ(controller->GetHeight(), 1.8f);
    EXPECT_FLOAT_EQ(controller->GetRadius(), 0.4f);
    EXPECT_FLOAT_EQ(controller->GetSlopeLimit(), 60);
    // As with a plain read: the file holds none of these three, and the constructor's values
    // remain.
    EXPECT_TRUE(controller->GetMaterial().IsNull());
    EXPECT_FALSE(controller->GetIsTrigger());
    EXPECT_TRUE(controller->GetEnabled());
    // Woken: the kit controller stands at the point-transformed centre.
    ASSERT_NE(controller->GetKitController(), nullptr);
    // cos 60 = 0.5, from the slope limit in the file.
    EXPECT_NEAR(controller->GetKitController()->desc().slopeLimit, 0.5f, 1e-6f);
    // The Transform's (1, 0, 2) plus the centre (0, 0.9, 0), at a scale of one.
    EXPECT_TRUE(Near(KitPosition(*controller), Vector3f(1, 0.9f, 2)));
}
} // namespace
