// Contact, trigger and joint-break reports: what the kit's steps put into
// the physics manager's queues, and how FixedUpdate turns records into
// messages to the game objects involved.

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace dynamics_tests
{
namespace
{
// The class declaration and AddProbe's CreateByClassID call share this ID. AddProbe casts what it
// gets back to MessageProbe without checking it, so the two uses must stay in step.
constexpr int32_t kMessageProbeClassID = 10;
// Bits for a probe's mask, which decides the collision reports it asks for. They combine with OR:
// 2 | 1 = 3 asks for starts, ends and lasting touches. Trigger and joint-break messages don't
// depend on them, so probes that listen just for those are given mask 0.
constexpr int32_t kEnterExitMask = 2;
constexpr int32_t kStayMask = 1;

// What one receiver saw, read the way a script's argument reads a record.
struct Received
{
    std::string message;
    int32_t gameObjectID = 0;
    // Triggers: the argument. Collisions: the other side's body and collider.
    Object* collider = nullptr;
    // Stays null for triggers and joint breaks, and for a collision whose other side has no body
    // or has lost it.
    Object* rigidbody = nullptr;
    // The other side's velocity minus the receiver's own, whichever side of the record the
    // receiver was on.
    Vector3f relativeVelocity = Vector3f(0, 0, 0);
    // This and the two collider lists run in parallel: index i in all three describes the same
    // contact point. Normals point from the other side toward the receiver.
    std::vector<Vector3f> normals;
    std::vector<Object*> thisColliders;
    std::vector<Object*> otherColliders;
    float force = 0;
};
// Messages in the order they were delivered. It is a global because Record is a static callback
// with no way to reach the fixture. It outlives a single test, so SetUp and TearDown both clear
// it, and tests with several phases clear it between them.
std::vector<Received> gReceived;

// A native receiver of the seven physics messages; its message mask is what the test sets.
class MessageProbe : public ContactListener
{
    VELTO_DECLARE_CLASS_WITH_ID(MessageProbe, ContactListener, kMessageProbeClassID, false)
public:
    MessageProbe(BaseAllocator* allocator, int32_t mode) : ContactListener(allocator, mode) {}
    static void PostInitialize();
    // Runs inside the handler, after the message is logged.
    std::function<void(const Received&)> onMessage;

private:
    static void Record(Object* receiver, int32_t messageID, MessageData& data);
};

// Hands PostInitialize to the class system, which is how the message callbacks get registered; a
// probe has no per-instance registration.
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(MessageProbe, nullptr, &MessageProbe::PostInitialize, nullptr)

void MessageProbe::PostInitialize()
{
    // Seven registrations share one callback. The last argument names the parameter type, and
    // Record later branches on that type to decide how to read the data, so a new message kind
    // needs a matching branch there. Triggers are registered with CLASS_Collider and end up in
    // Record's final else.
    MessageHandler& handler = GetMessageHandler();
    for (const MessageIdentifier* message : {&kOnTriggerEnter, &kOnTriggerExit, &kOnTriggerStay})
        handler.AddClassCallback(kClassID, *message, &Record, CLASS_Collider);
    for (const MessageIdentifier* message : {&kOnCollisionEnter, &kOnCollisionExit, &kOnCollisionStay})
        handler.AddClassCallback(kClassID, *message, &Record, kMessageParameterCollision);
    handler.AddClassCallback(kClassID, kOnJointBreak, &Record, kMessageParameterFloat);
}

// Turns the raw message into a Received from the receiver's point of view, stores it, then runs
// the probe's hook. Storing first means the message is counted even when the hook destroys or
// deactivates objects.
void MessageProbe::Record(Object* receiver, int32_t messageID, MessageData& data)
{
    // The cast relies on the callbacks being registered under MessageProbe's own class ID.
    MessageProbe& probe = *static_cast<MessageProbe*>(receiver);
    Received received;
    // Finds the name by comparing IDs. An ID outside these seven would leave the name empty, and
    // comparisons against expected names would then fail.
    for (const MessageIdentifier* message : {&kOnTriggerEnter, &kOnTriggerExit, &kOnTriggerStay, &kOnCollisionEnter,
                                             &kOnCollisionExit, &kOnCollisionStay, &kOnJointBreak})
        if (message->messageID == messageID)
            received.message = message->messageName;
    received.gameObjectID = probe.GetGameObject()->GetInstanceID();
    if (data.GetType() == kMessageParameterCollision)
    {
        // Side A reads the other side as B, side B reads it as A.
        const CollisionRecord& record = *data.GetData<const CollisionRecord*>();
        // A nonzero value means the receiver is side B. One record serves both receivers, so
        // everything below is chosen or negated according to this flag.
        const bool flipped = record.flipped != 0;
        received.rigidbody = flipped ? static_cast<Object*>(record.bodyA) : record.bodyB;
        received.collider = flipped ? static_cast<Object*>(record.colliderA) : record.colliderB;
        // The record holds v(A) - v(B). With (1, -2, 3), side A gets the negated (-1, 2, -3),
        // which is v(B) - v(A), and side B gets the value unchanged.
        received.relativeVelocity = flipped ? record.relativeVelocity : -record.relativeVelocity;
        for (const ContactPointRecord& contact : record.contacts)
        {
            // The stored normal points from B to A, so it already points toward receiver A and has
            // to be negated for receiver B.
            received.normals.push_back(flipped ? -contact.normal : contact.normal);
            received.thisColliders.push_back(flipped ? contact.colliderB : contact.colliderA);
            received.otherColliders.push_back(flipped ? contact.colliderA : contact.colliderB);
        }
    }
    else if (data.GetType() == kMessageParameterFloat)
    {
        received.force = data.GetData<float>();
    }
    else
    {
        received.collider = data.GetData<Object*>();
    }
    gReceived.push_back(received);
    // The hook gets a reference into gReceived, which holds only until the vector grows or is
    // cleared. A hook that causes further messages should copy what it needs first.
    if (probe.onMessage)
        probe.onMessage(gReceived.back());
}

class PhysicsMessageTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and TearDown undoes the steps in the opposite order.
        // The two managers created here are published through ManagerTable so that runtime code
        // can look them up.
        DynamicsTest::SetUp();
        m_Time =
            static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, m_Time);
        // Distances in the tests below count on this step: a body moving at 5 units a second
        // covers 5 * 0.02 = 0.1 units in one step.
        m_Time->SetFixedDeltaTime(0.02f);
        m_Calls = static_cast<DelayedCallManager*>(
            Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kDelayedCallManager, m_Calls);
        gReceived.clear();
    }
    void TearDown() override
    {
        gReceived.clear();
        // The table entries are cleared before the managers are destroyed, so a lookup during
        // destruction can't return a dangling pointer.
        ManagerTable::Set(kTimeManager, nullptr);
        ManagerTable::Set(kDelayedCallManager, nullptr);
        Object::Destroy(m_Time);
        Object::Destroy(m_Calls);
        DynamicsTest::TearDown();
    }

    static MessageProbe& AddProbe(Velto::GameObject& gameObject, int32_t mask)
    {
        MessageProbe* probe = static_cast<MessageProbe*>(Object::CreateByClassID(kMessageProbeClassID, 0, nullptr, 0));
        // The mask is set before the probe joins the game object, so it is already in place when
        // the component is added.
        probe->mask = mask;
        gameObject.AddComponentInternal(probe);
        return *probe;
    }
    // A static ground box, 20 x 1 x 20 with its top at y = 0.5.
    static Velto::GameObject& Ground()
    {
        Velto::GameObject& ground = Make("ground", {"BoxCollider"});
        Get<BoxCollider>(ground).SetSize(Vector3f(20, 1, 20));
        return ground;
    }
    // A unit box body at the position.
    static Velto::GameObject& BoxBody(const Vector3f& position)
    {
        Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
        // Body and transform are both placed, so they agree on the pose before the first step. A
        // unit box rests on Ground() at y = 1.0, half its height above the top at 0.5; tests that
        // need a sure touch use 0.99, which overlaps by 0.01.
        Get<Rigidbody>(box).SetPosition(position);
        TransformOf(box).SetPosition(position);
        return box;
    }
    // One kit step; the records it made, taken out of the queue.
    std::vector<CollisionRecord> StepContacts()
    {
        Step();
        std::vector<CollisionRecord> records;
        // The swap leaves the manager's queue empty, so the next call returns just the records of
        // its own step and no record is left over for a later delivery.
        records.swap(m_Manager->GetContactQueue());
        return records;
    }
    std::vector<TriggerRecord> StepTriggers()
    {
        Step();
        std::vector<TriggerRecord> records;
        records.swap(m_Manager->GetTriggerQueue());
        // Contact records are thrown away here; otherwise they would pile up over the steps of a
        // test that looks at triggers alone.
        m_Manager->GetContactQueue().clear();
        return records;
    }
    // Builds a record by hand with one contact point, so delivery can be tested without a real
    // touch. Just the IDs are filled in: delivery has to find the objects from them, as it must
    // for records that waited while objects were destroyed. A null body becomes ID 0, which stands
    // for a static side.
    static CollisionRecord Injected(uint32_t events, Rigidbody* bodyA, Collider& colliderA, Rigidbody* bodyB,
                                    Collider& colliderB)
    {
        CollisionRecord record;
        record.events = events;
        record.bodyAID = bodyA ? bodyA->GetInstanceID() : 0;
        record.bodyBID = bodyB ? bodyB->GetInstanceID() : 0;
        record.colliderAID = colliderA.GetInstanceID();
        record.colliderBID = colliderB.GetInstanceID();
        ContactPointRecord contact;
        contact.colliderAID = record.colliderAID;
        contact.colliderBID = record.colliderBID;
        contact.point = Vector3f(0, 0.5f, 0);
        contact.normal = Vector3f(0, 1, 0);
        record.contacts.push_back(contact);
        return record;
    }
    static std::vector<std::string> Messages()
    {
        std::vector<std::string> names;
        for (const Received& received : gReceived)
            names.push_back(received.message);
        return names;
    }

    // The fixture holds both managers from SetUp to TearDown and destroys them itself;
    // ManagerTable merely points at them.
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
};

// ---- What the steps report

TEST_F(PhysicsMessageTest, LandingBoxGivesOneStartNoneWhileRestingAndOneEndWhenLifted)
{
    Velto::GameObject& ground = Ground();
    // A receiver on one side is enough to have the pair reported. Because this mask leaves out
    // kStayMask, the many steps in which the box simply rests add no records, and that is what
    // makes the count of one below possible.
    AddProbe(ground, kEnterExitMask);
    Velto::GameObject& box = BoxBody(Vector3f(0, 1.5f, 0));
    Rigidbody& body = Get<Rigidbody>(box);

    std::vector<CollisionRecord> all;
    for (int i = 0; i < 150; ++i)
        for (CollisionRecord& record : StepContacts())
            all.push_back(std::move(record));
    ASSERT_EQ(all.size(), 1u) << "one start while the box falls and rests";
    const CollisionRecord& start = all[0];
    EXPECT_EQ(start.events, uint32_t(kKitNotifyOnStartTouch));
    // Which object ends up as A is not fixed, so the checks below pick their side through this
    // flag. The box lies above the ground, so a normal from B to A has y = 1 when the box is A and
    // y = -1 when it is B.
    const bool boxFirst = start.bodyA == &body;
    EXPECT_EQ(boxFirst ? start.bodyB : start.bodyA, nullptr) << "the ground is static";
    EXPECT_EQ(boxFirst ? start.colliderA : start.colliderB, &Get<BoxCollider>(box));
    EXPECT_EQ(boxFirst ? start.colliderB : start.colliderA, &Get<BoxCollider>(ground));
    // The box met the ground falling (about 4.4 m/s after its 1 m drop), not
    // with the bounce the solver left it.
    const Vector3f boxVelocity = boxFirst ? start.relativeVelocity : -start.relativeVelocity;
    EXPECT_LT(boxVelocity.y, -3.0f);
    ASSERT_FALSE(start.contacts.empty());
    for (const ContactPointRecord& contact : start.contacts)
    {
        // The normal points from B to A.
        EXPECT_NEAR(contact.normal.y, boxFirst ? 1.0f : -1.0f, 1e-3f);
        EXPECT_NEAR(contact.point.y, 0.5f, 0.05f);
    }

    // Moving the body clear of the ground ends the touch in the next step. That end record has no
    // contact points, and the step after it must be silent, which shows the end is reported once.
    body.SetPosition(Vector3f(0, 5, 0));
    const std::vector<CollisionRecord> lifted = StepContacts();
    ASSERT_EQ(lifted.size(), 1u);
    EXPECT_EQ(lifted[0].events, uint32_t(kKitNotifyOnEndTouch));
    EXPECT_TRUE(lifted[0].contacts.empty());
    EXPECT_TRUE(StepContacts().empty());
}

TEST_F(PhysicsMessageTest, ReceiversDecideWhatIsReported)
{
    struct Case
    {
        const char* name;
        int32_t groundMask;
        int32_t boxMask;
    };
    // The two stay cases put the receiver on opposite sides, so they show that either side's mask
    // alone turns reporting on for the pair.
    const Case cases[] = {
        {"no receiver anywhere", 0, 0},
        {"stay receiver on the box", 0, kStayMask},
        {"stay receiver on the ground", kStayMask, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Velto::GameObject& ground = Ground();
        AddProbe(ground, c.groundMask);
        // At y = 1.0 the box's underside is exactly at the ground's top, so it touches from the
        // start instead of falling first. That lets every awake step be expected to report.
        Velto::GameObject& box = BoxBody(Vector3f(0, 1.0f, 0));
        AddProbe(box, c.boxMask);
        Rigidbody& body = Get<Rigidbody>(box);
        int awakeSteps = 0;
        int stays = 0;
        int records = 0;
        for (int i = 0; i < 200; ++i)
        {
            // Sampled before the step and combined with the state after it. A step that begins
            // awake and ends asleep adds 0 to awakeSteps, and the equality below requires that it
            // adds no touching record either.
            const bool awake = !body.IsSleeping();
            const std::vector<CollisionRecord> step = StepContacts();
            records += static_cast<int>(step.size());
            // Tests one bit because a record can carry several events at once, such as a start
            // together with a touch. The comparison adds 0 or 1.
            for (const CollisionRecord& record : step)
                stays += (record.events & kKitNotifyOnTouch) != 0;
            // A step that starts awake may end with the box asleep.
            awakeSteps += awake && !body.IsSleeping();
        }
        EXPECT_TRUE(body.IsSleeping()) << "the box comes to rest and sleeps";
        if (c.groundMask == 0 && c.boxMask == 0)
        {
            EXPECT_EQ(records, 0);
        }
        else
        {
            EXPECT_GT(awakeSteps, 10);
            EXPECT_EQ(stays, awakeSteps) << "one touching record each step both are awake";
        }
        // Both objects go before the next case, so that its new ground and box don't overlap
        // these.
        DestroyGameObjectHierarchy(box);
        DestroyGameObjectHierarchy(ground);
    }
}

TEST_F(PhysicsMessageTest, PointsNameTheTouchingChildColliderAndForcesCarryTheWeight)
{
    Velto::GameObject& ground = Ground();
    AddProbe(ground, kStayMask);
    // The body's own box sits high; its child's box hangs below it and alone touches the ground.
    Velto::GameObject& body = BoxBody(Vector3f(0, 3.0f, 0));
    Velto::GameObject& foot = Make("foot", {"BoxCollider"}, &body);
    // The body's own box spans y = 2.5 to 3.5. The foot's centre is at 3 - 2 = 1, so its underside
    // is at 0.5, level with the ground's top, and the foot carries the whole weight.
    TransformOf(foot).SetLocalPosition(Vector3f(0, -2.0f, 0));
    Rigidbody& rigidbody = Get<Rigidbody>(body);
    rigidbody.SetMass(2);
    rigidbody.SetVelocity(Vector3f(0, 0, 0));
    // Precondition: the child's shape belongs to the parent body's actor. The contact is therefore
    // reported for the parent's body, while its points must still name the child's collider.
    ASSERT_EQ(Get<BoxCollider>(foot).GetShape()->getActor().userData, &rigidbody);

    std::vector<float> weights;
    for (int i = 0; i < 40; ++i)
    {
        for (const CollisionRecord& record : StepContacts())
        {
            ASSERT_FALSE(record.contacts.empty());
            const bool bodyFirst = record.bodyA == &rigidbody;
            for (const ContactPointRecord& contact : record.contacts)
            {
                EXPECT_EQ(bodyFirst ? contact.colliderA : contact.colliderB, &Get<BoxCollider>(foot));
                EXPECT_EQ(bodyFirst ? contact.colliderB : contact.colliderA, &Get<BoxCollider>(ground));
            }
            // Resting from the start; it sleeps (and stops reporting) after 0.4 s.
            if (i >= 5)
                weights.push_back(Magnitude(record.normalForceSum));
        }
    }
    // Without this check, a run that reported nothing would pass, since the loop below would have
    // nothing to compare.
    ASSERT_FALSE(weights.empty());
    for (const float weight : weights)
        EXPECT_NEAR(weight, 2 * 9.81f, 0.05f * 2 * 9.81f);
}

TEST_F(PhysicsMessageTest, SphereThroughTriggerEntersStaysAndLeaves)
{
    // No probe is added anywhere here: trigger records are made without a receiver, unlike contact
    // records, which need one that asks for them.
    Velto::GameObject& trigger = Make("trigger", {"BoxCollider"});
    BoxCollider& zone = Get<BoxCollider>(trigger);
    zone.SetIsTrigger(true);
    Velto::GameObject& ball = Make("ball", {"Rigidbody", "SphereCollider"});
    Rigidbody& body = Get<Rigidbody>(ball);
    // Without gravity the speed stays at 5, so the ball moves 0.1 units a step. It starts at y =
    // 2, meets the zone near y = 1 after about 10 steps, leaves near y = -1 after about 20 more,
    // and the 60 steps run well past that.
    body.SetUseGravity(false);
    body.SetPosition(Vector3f(0, 2, 0));
    body.SetVelocity(Vector3f(0, -5, 0));

    std::vector<int32_t> statuses;
    for (int i = 0; i < 60; ++i)
        for (const TriggerRecord& record : StepTriggers())
        {
            EXPECT_EQ(record.trigger, &zone);
            EXPECT_EQ(record.other, &Get<SphereCollider>(ball));
            statuses.push_back(record.status);
        }
    // Two units of overlap at 0.1 units a step: a first step, many later ones, the end.
    ASSERT_GE(statuses.size(), 10u);
    EXPECT_EQ(statuses.front(), kKitTriggerOnEnter);
    EXPECT_EQ(statuses.back(), kKitTriggerOnLeave);
    // Skips the first and last entries, which were checked above. Writing the bound as i + 1 <
    // size avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], kKitTriggerOnStay) << i;
}

TEST_F(PhysicsMessageTest, TriggerPairsThatReportAndThatDoNot)
{
    // A trigger on a child of a body moving into a static collider reports.
    Velto::GameObject& wall = Make("wall", {"BoxCollider"});
    Velto::GameObject& carrier = Make("carrier", {"Rigidbody"});
    Velto::GameObject& sensor = Make("sensor", {"SphereCollider"}, &carrier);
    Get<SphereCollider>(sensor).SetIsTrigger(true);
    Rigidbody& body = Get<Rigidbody>(carrier);
    body.SetUseGravity(false);
    // The sensor covers 0.1 units a step from x = -3 and reaches the wall near x = -1 after about
    // 20 of the 40 steps.
    body.SetPosition(Vector3f(-3, 0, 0));
    body.SetVelocity(Vector3f(5, 0, 0));
    std::vector<TriggerRecord> seen;
    for (int i = 0; i < 40; ++i)
        for (const TriggerRecord& record : StepTriggers())
            seen.push_back(record);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].status, kKitTriggerOnEnter);
    EXPECT_EQ(seen[0].trigger, &Get<SphereCollider>(sensor));
    EXPECT_EQ(seen[0].other, &Get<BoxCollider>(wall));
    DestroyGameObjectHierarchy(carrier);
    DestroyGameObjectHierarchy(wall);
    // Runs one step and discards its result, so that records still owed to the destroyed pair
    // can't disturb the checks that follow.
    StepTriggers();

    // Two triggers overlapping, and a pair the layer matrix separates: nothing.
    Velto::GameObject& zone = Make("zone", {"BoxCollider"});
    Get<BoxCollider>(zone).SetIsTrigger(true);
    Velto::GameObject& probe = Make("probe", {"Rigidbody", "SphereCollider"});
    Get<SphereCollider>(probe).SetIsTrigger(true);
    Get<Rigidbody>(probe).SetUseGravity(false);
    Velto::GameObject& separated = Make("separated", {"Rigidbody", "SphereCollider"});
    Get<Rigidbody>(separated).SetUseGravity(false);
    separated.SetLayer(9);
    std::vector<uint32_t> matrix(32, ~0u);
    // Each row is one layer's bit mask, and the pair is cleared from both sides: bit 9 in row 0
    // and bit 0 in row 9. That keeps the matrix symmetric.
    matrix[0] &= ~(1u << 9);
    matrix[9] &= ~1u;
    m_Manager->SetLayerCollisionMatrix(matrix);
    m_Manager->ApplyLayerCollisionMatrix();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(StepTriggers().empty());

    // Once the layers meet again, the same overlap reports.
    m_Manager->SetLayerCollisionMatrix(std::vector<uint32_t>(32, ~0u));
    m_Manager->ApplyLayerCollisionMatrix();
    // The static trigger and the body's trigger both see it.
    const std::vector<TriggerRecord> met = StepTriggers();
    // Exactly two: zone with separated and probe with separated. Zone and probe still overlap too,
    // so a larger count would mean that a pair of triggers had reported.
    ASSERT_EQ(met.size(), 2u);
    for (const TriggerRecord& record : met)
        EXPECT_EQ(record.other, &Get<SphereCollider>(separated));
}

TEST_F(PhysicsMessageTest, AReportThatReleasesAnActorHearsNoMoreOfIt)
{
    // Kit level: a stack of two boxes on static ground, every actor asking for reports.
    KitScene& scene = *GetPhysicsScene();
    KitActorDesc groundDesc;
    // The kit's box takes half extents, so the ground's top is at y = 0.5. The lower box at 0.99
    // has its underside at 0.49 and its top at 1.49, and the upper one at 1.98 has its underside
    // at 1.48. Both pairs thus overlap by 0.01 and touch in the first step.
    groundDesc.shapes.push_back(KitShapeDesc::Box(Vector3f(5, 0.5f, 5)));
    groundDesc.group = 2;
    KitActor* ground = scene.createActor(groundDesc);
    KitBodyDesc body;
    KitActorDesc boxDesc;
    boxDesc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
    boxDesc.body = &body;
    boxDesc.density = 1;
    boxDesc.group = 2;
    boxDesc.position = Vector3f(0, 0.99f, 0);
    KitActor* lower = scene.createActor(boxDesc);
    boxDesc.position = Vector3f(0, 1.98f, 0);
    KitActor* upper = scene.createActor(boxDesc);
    ASSERT_TRUE(ground && lower && upper);

    struct Releasing final : KitContactReport
    {
        KitScene* scene = nullptr;
        KitActor* victim = nullptr;
        std::vector<const KitActor*> named;
        void onContactNotify(const KitContactPair& pair, uint32_t) override
        {
            // The names are stored before the release, so the report that performs it still counts
            // as two entries.
            named.push_back(pair.actors[0]);
            named.push_back(pair.actors[1]);
            if (victim)
            {
                scene->releaseActor(*victim);
                // Cleared so that the actor is released once, even if more reports arrive in this
                // step or later.
                victim = nullptr;
            }
        }
    } report;
    report.scene = &scene;
    // The manager's own report object is kept and put back after the steps, because its
    // replacement is a local of this test.
    KitContactReport* installed = scene.getUserContactReport();
    scene.setUserContactReport(&report);
    scene.simulate(0.02f);
    ASSERT_EQ(report.named.size(), 4u) << "both touching pairs report";
    report.named.clear();
    report.victim = lower; // in both pairs
    // The first of these steps releases the lower box from within a report. The second gives a
    // late end report the chance to show up, so the count of two covers both.
    scene.simulate(0.02f);
    scene.simulate(0.02f);
    scene.setUserContactReport(installed);
    ASSERT_EQ(report.named.size(), 2u) << "the first report released it; the other pair is not reported, nor ended";
    EXPECT_EQ(std::count(report.named.begin() + 2, report.named.end(), lower), 0);
    m_Manager->GetContactQueue().clear();
}

// ---- Delivery

TEST_F(PhysicsMessageTest, BothBodiesHearTheStartEachSeeingTheOther)
{
    // Far apart: the step FixedUpdate runs adds no record of its own.
    Velto::GameObject& first = BoxBody(Vector3f(0, 0, 0));
    Velto::GameObject& second = BoxBody(Vector3f(0, 0, 10));
    AddProbe(first, kEnterExitMask);
    AddProbe(second, kEnterExitMask);
    Rigidbody& bodyA = Get<Rigidbody>(first);
    Rigidbody& bodyB = Get<Rigidbody>(second);
    CollisionRecord record =
        Injected(kKitNotifyOnStartTouch, &bodyA, Get<BoxCollider>(first), &bodyB, Get<BoxCollider>(second));
    // As if A moved at (1, -2, 3) past a resting B. A must therefore hear (-1, 2, -3) and B the
    // value as stored.
    record.relativeVelocity = Vector3f(1, -2, 3); // v(A) - v(B)
    m_Manager->GetContactQueue().push_back(record);
    m_Manager->FixedUpdate();

    ASSERT_EQ(gReceived.size(), 2u);
    const Received& a = gReceived[0];
    const Received& b = gReceived[1];
    EXPECT_EQ(a.message, "OnCollisionEnter");
    EXPECT_EQ(a.gameObjectID, first.GetInstanceID()) << "A first";
    EXPECT_EQ(a.rigidbody, &bodyB);
    EXPECT_EQ(a.collider, &Get<BoxCollider>(second));
    EXPECT_TRUE(Near(a.relativeVelocity, Vector3f(-1, 2, -3))) << "the other's velocity minus its own";
    EXPECT_TRUE(Near(a.normals.at(0), Vector3f(0, 1, 0)));
    EXPECT_EQ(a.thisColliders.at(0), &Get<BoxCollider>(first));
    EXPECT_EQ(b.gameObjectID, second.GetInstanceID());
    EXPECT_EQ(b.rigidbody, &bodyA);
    EXPECT_EQ(b.collider, &Get<BoxCollider>(first));
    EXPECT_TRUE(Near(b.relativeVelocity, Vector3f(1, -2, 3)));
    EXPECT_TRUE(Near(b.normals.at(0), Vector3f(0, -1, 0)));
    EXPECT_EQ(b.thisColliders.at(0), &Get<BoxCollider>(second));
    EXPECT_EQ(b.otherColliders.at(0), &Get<BoxCollider>(first));
    EXPECT_TRUE(m_Manager->GetContactQueue().empty());
}

TEST_F(PhysicsMessageTest, StaticSideHearsOnItsColliderAndStartAndEndComeInOrder)
{
    Velto::GameObject& ground = Ground();
    // The ground reaches from x = -10 to 10, so at x = 50 the box can't touch it during
    // FixedUpdate's own step. The four messages come from the injected record alone.
    Velto::GameObject& box = BoxBody(Vector3f(50, 1, 0));
    AddProbe(ground, kEnterExitMask);
    AddProbe(box, kEnterExitMask);
    Rigidbody& body = Get<Rigidbody>(box);
    // One record carries both events, and the side without a body is passed as null. Both sides
    // must hear the start before either hears the end, with side A first each time; the static
    // side is found through its collider's game object.
    m_Manager->GetContactQueue().push_back(Injected(kKitNotifyOnStartTouch | kKitNotifyOnEndTouch, &body,
                                                    Get<BoxCollider>(box), nullptr, Get<BoxCollider>(ground)));
    m_Manager->FixedUpdate();

    ASSERT_EQ(Messages(),
              (std::vector<std::string>{"OnCollisionEnter", "OnCollisionEnter", "OnCollisionExit", "OnCollisionExit"}));
    const Received& onBody = gReceived[0];
    const Received& onGround = gReceived[1];
    EXPECT_EQ(onBody.gameObjectID, box.GetInstanceID());
    EXPECT_EQ(onBody.rigidbody, nullptr);
    EXPECT_EQ(onBody.collider, &Get<BoxCollider>(ground));
    EXPECT_EQ(onGround.gameObjectID, ground.GetInstanceID());
    EXPECT_EQ(onGround.rigidbody, &body);
    EXPECT_EQ(onGround.collider, &Get<BoxCollider>(box));
}

TEST_F(PhysicsMessageTest, TriggerOnAChildHearsOnTheChildAndTheOtherSideOnItsBody)
{
    Velto::GameObject& carrier = BoxBody(Vector3f(0, 0, 0));
    Velto::GameObject& sensor = Make("sensor", {"SphereCollider"}, &carrier);
    Get<SphereCollider>(sensor).SetIsTrigger(true);
    Velto::GameObject& visitor = BoxBody(Vector3f(5, 0, 0));
    Velto::GameObject& hull = Make("hull", {"SphereCollider"}, &visitor);
    // All four objects can listen, which shows who is left out: the message goes to the trigger's
    // own object and to the other side's body, not to carrier or hull. The argument still names
    // the exact collider, so sensor is told about hull's sphere and not visitor's box.
    for (Velto::GameObject* gameObject : {&carrier, &sensor, &visitor, &hull})
        AddProbe(*gameObject, 0);

    TriggerRecord record;
    record.status = kKitTriggerOnEnter;
    record.triggerID = Get<SphereCollider>(sensor).GetInstanceID();
    record.otherID = Get<SphereCollider>(hull).GetInstanceID();
    m_Manager->GetTriggerQueue().push_back(record);
    // push_back copied the record, so changing the status and queueing it again gives a separate
    // second entry.
    record.status = kKitTriggerOnStay;
    m_Manager->GetTriggerQueue().push_back(record);
    m_Manager->FixedUpdate();

    ASSERT_EQ(Messages(),
              (std::vector<std::string>{"OnTriggerEnter", "OnTriggerEnter", "OnTriggerStay", "OnTriggerStay"}));
    EXPECT_EQ(gReceived[0].gameObjectID, sensor.GetInstanceID());
    EXPECT_EQ(gReceived[0].collider, &Get<SphereCollider>(hull));
    EXPECT_EQ(gReceived[1].gameObjectID, visitor.GetInstanceID());
    EXPECT_EQ(gReceived[1].collider, &Get<SphereCollider>(sensor));
}

TEST_F(PhysicsMessageTest, JointBreaksReachActiveJointsAndDestroyEveryJoint)
{
    Velto::GameObject& first = BoxBody(Vector3f(0, 0, 0));
    Velto::GameObject& second = BoxBody(Vector3f(3, 0, 0));
    // Probes stand in for the joint components.
    MessageProbe& jointA = AddProbe(first, 0);
    MessageProbe& jointB = AddProbe(second, 0);
    // The IDs are taken now because delivery destroys both components, after which the references
    // can't be used.
    const int32_t idA = jointA.GetInstanceID();
    const int32_t idB = jointB.GetInstanceID();
    // Breaking the first joint deactivates the second one's game object before its own entry is
    // handled. Its message is then withheld, but the joint must still be destroyed.
    jointA.onMessage = [&second](const Received&) { second.Deactivate(Velto::kNormalDeactivate); };
    m_Manager->GetJointBreakQueue().push_back({7.5f, idA});
    m_Manager->GetJointBreakQueue().push_back({9.0f, idB});
    // The first entry destroys this joint, so the repeated ID finds no object. It has to be passed
    // over without a second message.
    m_Manager->GetJointBreakQueue().push_back({1.0f, idA}); // gone by then
    m_Manager->FixedUpdate();

    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].message, "OnJointBreak");
    EXPECT_EQ(gReceived[0].gameObjectID, first.GetInstanceID());
    EXPECT_EQ(gReceived[0].force, 7.5f);
    EXPECT_EQ(Object::LookupInstanceID(idA), nullptr);
    EXPECT_EQ(Object::LookupInstanceID(idB), nullptr) << "destroyed although it heard nothing";
    EXPECT_TRUE(m_Manager->GetJointBreakQueue().empty());
}

TEST_F(PhysicsMessageTest, ImmediateDestructionIsRefusedWhileMessagesRun)
{
    Velto::GameObject& ground = Ground();
    Velto::GameObject& box = BoxBody(Vector3f(50, 1, 0));
    MessageProbe& probe = AddProbe(box, kEnterExitMask);
    BoxCollider& groundCollider = Get<BoxCollider>(ground);
    const int32_t groundColliderID = groundCollider.GetInstanceID();
    // Starts as true so that the check below fails if the hook never runs.
    bool destroyedAtOnce = true;
    probe.onMessage = [&](const Received&) {
        EXPECT_TRUE(Object::IsImmediateDestroyForbidden());
        // During delivery this call must refuse, log the error and leave the collider alive,
        // because the record being delivered still points to it. The delayed call is accepted and
        // waits for m_Calls.
        destroyedAtOnce = DestroyObjectChecked(&groundCollider);
        DestroyObjectDelayed(&groundCollider, 0);
    };
    m_Manager->GetContactQueue().push_back(
        Injected(kKitNotifyOnStartTouch, &Get<Rigidbody>(box), Get<BoxCollider>(box), nullptr, groundCollider));
    LogCapture log;
    m_Manager->FixedUpdate();
    EXPECT_FALSE(destroyedAtOnce);
    EXPECT_EQ(log.Count("Destroying object immediately is not permitted during physics trigger and contact callbacks. "
                        "You must use Destroy instead."),
              1);
    // The ban covers delivery alone and must be lifted again by the time FixedUpdate returns.
    EXPECT_FALSE(Object::IsImmediateDestroyForbidden());
    EXPECT_NE(Object::LookupInstanceID(groundColliderID), nullptr);
    // The collider outlives FixedUpdate; running the delayed calls is what carries out the request
    // made in the hook.
    m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(Object::LookupInstanceID(groundColliderID), nullptr) << "the delayed destruction went through";
}

// ---- Records that wait: zero-length steps and what scripts destroy meanwhile

TEST_F(PhysicsMessageTest, ZeroLengthStepsKeepOneRecordPerPairUntilTheNextFixedStep)
{
    Velto::GameObject& ground = Ground();
    AddProbe(ground, kEnterExitMask | kStayMask);
    Velto::GameObject& box = BoxBody(Vector3f(0, 0.99f, 0));
    Velto::GameObject& zone = Make("zone", {"BoxCollider"});
    Get<BoxCollider>(zone).SetIsTrigger(true);
    TransformOf(zone).SetPosition(Vector3f(0, 1, 0));
    AddProbe(zone, 0);
    // Five steps without delivery see the same touch and the same overlap. They must be merged
    // into one record per pair: the contact holds its start and touch bits together, while the
    // trigger stays an enter and does not turn into a stay.
    for (int i = 0; i < 5; ++i)
        m_Manager->SimulateImmediate();
    ASSERT_EQ(m_Manager->GetContactQueue().size(), 1u);
    EXPECT_EQ(m_Manager->GetContactQueue()[0].events, uint32_t(kKitNotifyOnStartTouch | kKitNotifyOnTouch));
    ASSERT_EQ(m_Manager->GetTriggerQueue().size(), 1u);
    EXPECT_EQ(m_Manager->GetTriggerQueue()[0].status, kKitTriggerOnEnter);

    m_Manager->FixedUpdate();
    int enters = 0;
    // Counts enters instead of comparing the full list, because the same FixedUpdate may also
    // deliver stays.
    for (const Received& received : gReceived)
        enters += received.message == "OnCollisionEnter";
    EXPECT_EQ(enters, 1) << "the paused touch arrives once";
    const std::vector<std::string> messages = Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "OnTriggerEnter"), 1);

    // Left, entered again and left during a pause: only the net exit.
    gReceived.clear();
    // The box was inside at the last delivery. It now goes out, stays out, comes back in and goes
    // out again, so only the first and last states differ and one exit is left.
    Get<Rigidbody>(box).SetPosition(Vector3f(0, 10, 0));
    m_Manager->SimulateImmediate();
    m_Manager->SimulateImmediate();
    Get<Rigidbody>(box).SetPosition(Vector3f(0, 1, 0));
    m_Manager->SimulateImmediate();
    Get<Rigidbody>(box).SetPosition(Vector3f(30, 1, 0));
    m_Manager->SimulateImmediate();
    ASSERT_EQ(m_Manager->GetTriggerQueue().size(), 1u);
    m_Manager->FixedUpdate();
    std::vector<std::string> triggerMessages;
    for (const std::string& message : Messages())
        if (message.rfind("OnTrigger", 0) == 0)
            triggerMessages.push_back(message);
    EXPECT_EQ(triggerMessages, (std::vector<std::string>{"OnTriggerExit"}))
        << "inside before the pause and outside after it";
}

// However many zero-length steps a pause runs, each pair delivers afterwards
// how its touch or overlap changed across it, once, in an order a single step
// could report: no stay after an exit, no exit before an enter.
TEST_F(PhysicsMessageTest, APauseDeliversEachPairsNetChangeInOneStepsOrder)
{
    constexpr float kResting = 0.99f;
    constexpr float kAway = 10.0f;
    struct Case
    {
        const char* label;
        // The box's height before the pause, then at each of its zero-length steps.
        float before;
        std::vector<float> pause;
        // What the collision and the trigger deliver: Enter, Exit or Stay (a
        // step's entering trigger does not stay too).
        std::vector<std::string> collision;
        std::vector<std::string> trigger;
    };
    // A pair that touched before and touches at the end gives a stay, even if it parted in
    // between. One that was apart at both ends but touched during the pause gives an enter and an
    // exit, so the touch isn't lost.
    const Case cases[] = {
        {"resting throughout", kResting, {kResting, kResting, kResting}, {"Stay"}, {"Stay"}},
        {"lifted away", kResting, {kResting, kAway, kAway}, {"Exit"}, {"Exit"}},
        {"lifted and put back", kResting, {kAway, kResting, kResting}, {"Stay"}, {"Stay"}},
        {"put down", kAway, {kResting, kResting}, {"Enter", "Stay"}, {"Enter"}},
        {"put down and lifted again", kAway, {kResting, kResting, kAway, kAway}, {"Enter", "Exit"}, {"Enter", "Exit"}},
        {"put down, lifted, put down again", kAway, {kResting, kAway, kResting}, {"Enter", "Stay"}, {"Enter"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Velto::GameObject& ground = Ground();
        // Probes sit on the ground and the zone but not on the box, so each message is received
        // once and the lists can be compared directly.
        AddProbe(ground, kEnterExitMask | kStayMask);
        Velto::GameObject& zone = Make("zone", {"BoxCollider"});
        Get<BoxCollider>(zone).SetIsTrigger(true);
        TransformOf(zone).SetPosition(Vector3f(0, 1, 0));
        AddProbe(zone, 0);
        Velto::GameObject& box = BoxBody(Vector3f(0, c.before, 0));
        Rigidbody& body = Get<Rigidbody>(box);
        // This step and delivery establish the state before the pause, and clearing gReceived
        // drops the messages they cause. Without them a resting box would start the pause as a new
        // touch and give an enter where a stay is expected.
        m_Manager->SimulateImmediate();
        m_Manager->DeliverReports();
        gReceived.clear();

        for (const float height : c.pause)
        {
            body.SetPosition(Vector3f(0, height, 0));
            m_Manager->SimulateImmediate();
        }
        EXPECT_EQ(m_Manager->GetContactQueue().size(), 1u);
        EXPECT_EQ(m_Manager->GetTriggerQueue().size(), 1u);
        // Delivers without running a timed step, unlike FixedUpdate, so what arrives comes from
        // the paused steps alone.
        m_Manager->DeliverReports();

        std::vector<std::string> collisions;
        std::vector<std::string> triggers;
        for (const Received& received : gReceived)
        {
            if (received.message.rfind("OnCollision", 0) == 0)
            {
                // "OnCollision" has 11 characters, so "OnCollisionEnter" becomes "Enter". The
                // trigger branch cuts 9, the length of "OnTrigger".
                collisions.push_back(received.message.substr(11));
                if (received.message == "OnCollisionEnter")
                {
                    // This matters for the box that is put down and lifted again: its last step
                    // has no contact, so merging must keep the points from the steps that touched.
                    EXPECT_FALSE(received.normals.empty()) << "an enter carries the points it touched at";
                }
            }
            else
            {
                triggers.push_back(received.message.substr(9));
            }
        }
        EXPECT_EQ(collisions, c.collision);
        EXPECT_EQ(triggers, c.trigger);
        DestroyGameObjectHierarchy(box);
        DestroyGameObjectHierarchy(zone);
        DestroyGameObjectHierarchy(ground);
        gReceived.clear();
    }
}

TEST_F(PhysicsMessageTest, RecordsOfDestroyedObjectsAreDroppedOrReadAsNone)
{
    Velto::GameObject& ground = Ground();
    AddProbe(ground, kEnterExitMask);
    Velto::GameObject& box = BoxBody(Vector3f(0, 0.99f, 0));
    Velto::GameObject& other = BoxBody(Vector3f(5, 0.99f, 0));
    m_Manager->SimulateImmediate();
    // Both boxes overlap the ground, at x = 0 and x = 5, and have one waiting record each. The
    // ground is the only receiver, so the message count below is the number of records that
    // survive.
    ASSERT_EQ(m_Manager->GetContactQueue().size(), 2u);
    // A script destroys one box's collider and the other's body while the records wait.
    ASSERT_TRUE(DestroyObjectChecked(&Get<BoxCollider>(box)));
    ASSERT_TRUE(DestroyObjectChecked(&Get<Rigidbody>(other)));
    m_Manager->SimulateImmediate();
    // Keeps the first two entries, the ones that were waiting, and drops what the step after the
    // destruction appended.
    m_Manager->GetContactQueue().erase(m_Manager->GetContactQueue().begin() + 2, m_Manager->GetContactQueue().end());
    m_Manager->FixedUpdate();

    ASSERT_EQ(gReceived.size(), 1u) << "the record without its collider is dropped";
    EXPECT_EQ(gReceived[0].message, "OnCollisionEnter");
    EXPECT_EQ(gReceived[0].rigidbody, nullptr) << "the destroyed body reads as none";
    EXPECT_EQ(gReceived[0].collider, &Get<BoxCollider>(other));

    // A contact point whose collider is gone reads as none; the record still goes out.
    gReceived.clear();
    Velto::GameObject& third = BoxBody(Vector3f(-50, 1, 0));
    Velto::GameObject& spare = Make("spare", {"SphereCollider"});
    // The ground is side A here, with no body. The receiver therefore reads the record unflipped,
    // and the point's colliderB is what it sees as the other collider.
    CollisionRecord record = Injected(kKitNotifyOnStartTouch, nullptr, Get<BoxCollider>(ground), &Get<Rigidbody>(third),
                                      Get<BoxCollider>(third));
    // The point names a different collider from the record. Destroying that one makes just this
    // point's lookup fail, while the record's own two colliders still resolve.
    record.contacts[0].colliderBID = Get<SphereCollider>(spare).GetInstanceID();
    ASSERT_TRUE(DestroyObjectChecked(&Get<SphereCollider>(spare)));
    m_Manager->GetContactQueue().push_back(record);
    m_Manager->FixedUpdate();
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].otherColliders.at(0), nullptr);
    EXPECT_EQ(gReceived[0].thisColliders.at(0), &Get<BoxCollider>(ground));
}
} // namespace

// Placed outside the unnamed namespace so that it has external linkage, which MessageProbe does
// not. The class must be declared before AddProbe can create a probe by its ID.
void DeclareMessageTestClasses()
{
    MessageProbe::DeclareClass();
}
} // namespace dynamics_tests
