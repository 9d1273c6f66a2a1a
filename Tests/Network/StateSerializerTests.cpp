// What a network view sends of a transform, a rigid body and an animation:
// a writer and a reader in one process, plain and delta-coded over several
// cycles, and a peer's values that must not be applied.
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Network/StateSerializers.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/NetworkMessageProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

using Velto::GameObject;

namespace
{
// Runs the transform, rigid body and animation serializers between a sending and a receiving
// component in one process. Each serializer writes the component's state or reads and applies it,
// depending on the packer it is given. The fixture sets up the object model, physics and animation
// time that the components need, and Cycle carries one state across, swapping the records of both
// sides when delta coding is used. Other tests build packets by hand, in the order the serializer
// reads them, to deliver values that are not finite, and cut real ones short to show that such a
// state leaves its target as it was.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Compares component by component, not as rotations: q and -q turn a body the same way but fail
// here, so the sign has to survive the trip as well.
void ExpectNear(const Quaternionf& a, const Quaternionf& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
    EXPECT_NEAR(a.w, b.w, tolerance) << what;
}

std::string BitText(const BitStream& stream)
{
    std::string bits;
    // Reads each byte from its highest bit down, so index 0 of the text is the first bit written.
    // The drift test relies on this to find the changed bit of the position's x.
    for (size_t i = 0; i < stream.GetNumberOfBitsUsed(); ++i)
        bits += ((stream.GetData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return bits;
}

// The two records of one side of a view, swapped after every cycle.
struct Records
{
    std::vector<uint8_t> last;
    std::vector<uint8_t> next;
    // Exchanges the two buffers without copying: the state just recorded becomes the base of the
    // next cycle, and the old base offers its memory for the next record.
    void Swap() { last.swap(next); }
    // A set, because a swap changes which buffer is called last but not which two addresses are in
    // use. Equal sets after two cycles therefore mean that neither vector was reallocated in
    // between.
    std::set<const uint8_t*> Buffers() const { return {last.data(), next.data()}; }
};

class StateSerializerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The object model comes first, since the manager below is created through its class ID.
        // The manager is then entered in the table before a test makes its first rigid body.
        StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
        ASSERT_NE(GetPhysicsSDK(), nullptr);
        m_Physics = static_cast<PhysicsManager*>(
            Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kPhysicsManager, m_Physics);
        m_Animation.StartTime();
    }

    void TearDown() override
    {
        // Takes things down in the opposite direction: animation objects and game objects go while
        // the physics manager still exists, and the table entry is cleared before the manager is
        // destroyed, so that it never points at a dead object.
        m_Animation.DestroyAll();
        // The list holds instance IDs, not pointers, so an object that is already gone is simply
        // not found and is skipped.
        for (int32_t id : m_Objects)
            if (Object* object = Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        ManagerTable::Set(kPhysicsManager, nullptr);
        Object::Destroy(m_Physics);
    }

    // A sending and a receiving side of each observed kind: transform, body,
    // and an animation with the states "walk" and "run".
    struct Sides
    {
        // The order of these members matters: MakeSides fills them by position, and the tests
        // unpack them by position into names of their own. Swapping two of the same type would
        // compile and exchange sender and receiver.
        Transform& sentTransform;
        Transform& gotTransform;
        Rigidbody& sentBody;
        Rigidbody& gotBody;
        Animation& sentAnimation;
        Animation& gotAnimation;
    };
    Sides MakeSides()
    {
        AnimationClip* walk = m_Animation.Clip("walk", 0, 2);
        AnimationClip* run = m_Animation.Clip("run", 0, 1);
        Sides sides{*Make("Sent", {}).QueryComponent<Transform>(),
                    *Make("Got", {}).QueryComponent<Transform>(),
                    *Make("Sent body", {"Rigidbody"}).QueryComponent<Rigidbody>(),
                    *Make("Got body", {"Rigidbody"}).QueryComponent<Rigidbody>(),
                    *m_Animation.Component({walk, run}),
                    *m_Animation.Component({walk, run})};
        // Both animations were given the same clips in the same order. A state travels as a bool,
        // a weight and a time without its name, so sender and receiver can match states by
        // position alone.
        sides.sentAnimation.BuildAnimationStates();
        sides.gotAnimation.BuildAnimationStates();
        return sides;
    }

    GameObject& Make(const char* name, std::vector<const char*> components)
    {
        // Every object gets a Transform in front of the requested components. The closing null
        // marks the end of the list, because the creating function receives a bare pointer and no
        // count.
        components.insert(components.begin(), "Transform");
        components.push_back(nullptr);
        GameObject* gameObject = CreateGameObjectWithComponents(name, components.data());
        m_Objects.push_back(gameObject->GetInstanceID());
        return *gameObject;
    }

    // One cycle from `write` on the sender to `read` on the receiver, plain
    // or delta-coded against each side's records.
    static void Cycle(const std::function<bool(StatePacker&)>& write, const std::function<bool(StatePacker&)>& read,
                      Records* sender, Records* receiver)
    {
        // Pass both records or neither. A plain stream cannot be read by a delta packer, and the
        // receiver's branch below also uses the sender's record.
        BitStream out;
        if (sender)
        {
            StatePacker writer(out, &sender->next, sender->last.data(), sender->last.size(), false);
            write(writer);
        }
        else
        {
            StatePacker writer(out, false);
            write(writer);
        }
        // The stream is handed over in whole bytes, so up to seven padding bits may follow the
        // last value.
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        if (receiver)
        {
            StatePacker reader(in, &receiver->next, receiver->last.data(), receiver->last.size(), true);
            read(reader);
            EXPECT_TRUE(reader.IsOk());
            EXPECT_EQ(receiver->next, sender->next) << "both sides record the same state";
            // Swapped after the comparison and on both sides at once, so that the next cycle
            // starts from the same base at either end.
            sender->Swap();
            receiver->Swap();
        }
        else
        {
            StatePacker reader(in, true);
            read(reader);
            EXPECT_TRUE(reader.IsOk());
        }
    }

    PhysicsManager* m_Physics = nullptr;
    AnimationObjects m_Animation;
    std::vector<int32_t> m_Objects;
};

TEST_F(StateSerializerTest, ATransformDriftBelowEpsilonIsHeldBackUntilItAddsUp)
{
    Transform& transform = *Make("Drifting", {}).QueryComponent<Transform>();
    transform.SetLocalTRS(Vector3f(0, 2, 3), Quaternionf::identity(), Vector3f(1, 1, 1));
    std::vector<uint8_t> first, second, third;
    BitStream initial;
    {
        // With no previous record the state is measured against zeros, and the values recorded
        // here become the base for the drift.
        StatePacker packer(initial, &first, nullptr, 0, false);
        EXPECT_TRUE(SerializeTransformState(transform, packer));
    }

    transform.SetLocalTRS(Vector3f(0.000005f, 2, 3), Quaternionf::identity(), Vector3f(1, 1, 1));
    BitStream drift;
    {
        StatePacker packer(drift, &second, first.data(), first.size(), false);
        EXPECT_FALSE(SerializeTransformState(transform, packer));
    }
    EXPECT_EQ(BitText(drift), "0000000000") << "3 + 4 + 3 changed bits, all 0";
    // This is what lets small steps add up. Had the record moved on to 0.000005, the next step to
    // 0.00001 would again differ by only 0.000005, and a slow drift would never be sent.
    EXPECT_EQ(second, first) << "the record keeps the position last sent";

    // The total drift reaches 0.00001 (in float): sent.
    transform.SetLocalTRS(Vector3f(0.00001f, 2, 3), Quaternionf::identity(), Vector3f(1, 1, 1));
    BitStream reached;
    {
        StatePacker packer(reached, &third, second.data(), second.size(), false);
        EXPECT_TRUE(SerializeTransformState(transform, packer));
    }
    EXPECT_EQ(BitText(reached).substr(0, 1), "1");
    // Ten changed bits and a single 32-bit float: the position's x goes out alone, and the other
    // nine components cost one bit each.
    EXPECT_EQ(reached.GetNumberOfBitsUsed(), 10u + 32u);
}

TEST_F(StateSerializerTest, TransformBodyAndAnimationReadBackThroughPlainAndDeltaCycles)
{
    const Sides sides = MakeSides();
    // The names refer to the components themselves. The const on sides does not reach through its
    // reference members, so the components can still be modified.
    auto& [sentTransform, gotTransform, sentBody, gotBody, sentAnimation, gotAnimation] = sides;
    ASSERT_EQ(sentAnimation.GetStates().size(), 2u);

    const auto setCycle = [&](int cycle) {
        // Cycles 0, 1 and 2 give steps of 0, 0.000001 and 2, so the local x position goes from 1
        // to 1.000001 to 3.
        const float c = float(cycle);
        // Cycle 1 moves by less than every epsilon; the others well past them.
        const float step = cycle == 1 ? 0.000001f : c;
        const Quaternionf turn = NormalizeQuaternion(Quaternionf(0.1f * step, 0.2f, 0.0f, 1.0f));
        sentTransform.SetLocalTRS(Vector3f(1 + step, -2, 3), turn, Vector3f(1, 2 + step, 1));
        sentBody.SetPosition(Vector3f(step, 10, 0));
        sentBody.SetRotation(turn);
        sentBody.SetVelocity(Vector3f(0, -step, 1));
        sentBody.SetAngularVelocity(Vector3f(0.5f, 0, step));
        AnimationState& first = *sentAnimation.GetStates()[0];
        AnimationState& second = *sentAnimation.GetStates()[1];
        // Over the three cycles this state is on, on, off, with weights 0, 0.001 and 0.5 and times
        // 0, 0.5 and 1.
        first.SetEnabled(cycle != 2);
        first.SetWeight(cycle == 1 ? 0.001f : 0.25f * c);
        first.SetTime(0.5 * c);
        second.SetEnabled(true);
        second.SetWeight(0.75f);
        // Gives times of 0, 0.005 and 0.25. The middle one is small enough that a receiver left at
        // 0 still passes the tolerance of 0.01.
        second.SetTime(cycle == 1 ? 0.005 : 0.125 * c);
    };
    const auto check = [&](float tolerance) {
        ExpectNear(gotTransform.GetLocalPosition(), sentTransform.GetLocalPosition(), tolerance, "local position");
        ExpectNear(gotTransform.GetLocalRotation(), sentTransform.GetLocalRotation(), tolerance, "local rotation");
        ExpectNear(gotTransform.GetLocalScale(), sentTransform.GetLocalScale(), tolerance, "local scale");
        ExpectNear(gotBody.GetPosition(), sentBody.GetPosition(), tolerance, "body position");
        ExpectNear(gotBody.GetRotation(), sentBody.GetRotation(), tolerance, "body rotation");
        ExpectNear(gotBody.GetVelocity(), sentBody.GetVelocity(), tolerance, "velocity");
        ExpectNear(gotBody.GetAngularVelocity(), sentBody.GetAngularVelocity(), tolerance, "angular velocity");
        for (size_t i = 0; i < 2; ++i)
        {
            const AnimationState& sent = *sentAnimation.GetStates()[i];
            const AnimationState& got = *gotAnimation.GetStates()[i];
            EXPECT_EQ(got.GetEnabled(), sent.GetEnabled()) << i;
            // Weight and time have a fixed, wider tolerance than the rest: in cycle 1 a weight of
            // 0.001 may be held back, leaving the receiver at 0.
            EXPECT_NEAR(got.GetWeight(), sent.GetWeight(), 0.01f) << i;
            EXPECT_NEAR(got.GetTime(), sent.GetTime(), 0.01) << i;
        }
    };

    for (const bool delta : {false, true})
    {
        SCOPED_TRACE(delta ? "delta" : "plain");
        // New records for each mode, while the components live on. The first delta cycle therefore
        // starts from zeros with a receiver that still holds the last plain values: the body's x
        // is 0 again and goes out as unchanged, so the receiver must apply the recorded 0 and not
        // keep its old 2.
        Records transformSender, transformReceiver, bodySender, bodyReceiver, animationSender, animationReceiver;
        std::vector<std::set<const uint8_t*>> buffers;
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            SCOPED_TRACE(cycle);
            setCycle(cycle);
            Cycle([&](StatePacker& p) { return SerializeTransformState(sentTransform, p); },
                  [&](StatePacker& p) { return SerializeTransformState(gotTransform, p); },
                  delta ? &transformSender : nullptr, delta ? &transformReceiver : nullptr);
            Cycle([&](StatePacker& p) { return SerializeRigidbodyState(sentBody, p); },
                  [&](StatePacker& p) { return SerializeRigidbodyState(gotBody, p); }, delta ? &bodySender : nullptr,
                  delta ? &bodyReceiver : nullptr);
            Cycle([&](StatePacker& p) { return SerializeAnimationState(sentAnimation, p); },
                  [&](StatePacker& p) { return SerializeAnimationState(gotAnimation, p); },
                  delta ? &animationSender : nullptr, delta ? &animationReceiver : nullptr);
            // Delta values stay within their epsilons of what was sent; plain
            // ones are exact but for the kit's own rounding of a body's rotation.
            check(delta ? 0.0001f : 1e-6f);
            if (delta)
                buffers.push_back(transformSender.Buffers());
        }
        if (delta)
        {
            // Both records have grown by the second cycle; the third reuses them.
            EXPECT_EQ(buffers[2], buffers[1]);
        }
    }
}

TEST_F(StateSerializerTest, AReceivedBodyStateMovesAKinematicBody)
{
    Rigidbody& body = *Make("Kinematic", {"Rigidbody"}).QueryComponent<Rigidbody>();
    body.SetIsKinematic(true);
    ASSERT_TRUE(body.IsKinematic());
    BitStream out;
    StatePacker writer(out, false);
    Vector3f position(4, 5, 6);
    Quaternionf rotation = NormalizeQuaternion(Quaternionf(0, 0.3f, 0, 1));
    Vector3f zero(0, 0, 0);
    // Built by hand in the order the body's serializer reads: position, rotation, velocity,
    // angular velocity. The two velocities cannot be left out for a kinematic body, or the state
    // would be cut short.
    writer.SerializeVector3(position, 0);
    writer.SerializeQuaternion(rotation, 0);
    writer.SerializeVector3(zero, 0);
    writer.SerializeVector3(zero, 0);
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
    StatePacker reader(in, true);
    SerializeRigidbodyState(body, reader);
    EXPECT_TRUE(reader.IsOk());
    ExpectNear(body.GetPosition(), position, 1e-6f, "position");
    ExpectNear(body.GetRotation(), rotation, 1e-6f, "rotation");
}

TEST_F(StateSerializerTest, AnAnimationWithoutStatesGetsThemBeforeTheFirstValue)
{
    AnimationClip* walk = m_Animation.Clip("walk", 0, 2);
    AnimationClip* run = m_Animation.Clip("run", 0, 1);
    Animation& sent = *m_Animation.Component({walk, run});
    Animation& got = *m_Animation.Component({walk, run});
    ASSERT_TRUE(sent.GetStates().empty());
    ASSERT_TRUE(got.GetStates().empty());

    // The sender's two new states are written: bool, weight, time each.
    BitStream out;
    {
        StatePacker writer(out, false);
        EXPECT_TRUE(SerializeAnimationState(sent, writer));
    }
    // Each state takes 65 bits, 130 for the two, with no changed bits in plain mode. An animation
    // that still had no states would have had nothing to write, so the size shows that they were
    // made first.
    EXPECT_EQ(out.GetNumberOfBitsUsed(), 2u * (1 + 32 + 32));
    ASSERT_EQ(sent.GetStates().size(), 2u);

    // A packet saying: first state enabled at weight 0.5, time 1.25; second disabled.
    BitStream packet;
    // The packet carries no count of states. It fits because the receiver builds one state per
    // clip, two here, before it reads.
    StatePacker writer(packet, false);
    bool on = true, off = false;
    float half = 0.5f, time = 1.25f, zero = 0.0f;
    writer.SerializeBool(on);
    writer.SerializeFloat(half, 0);
    writer.SerializeFloat(time, 0);
    writer.SerializeBool(off);
    writer.SerializeFloat(zero, 0);
    writer.SerializeFloat(zero, 0);
    BitStream in(packet.GetData(), packet.GetNumberOfBytesUsed());
    StatePacker reader(in, true);
    SerializeAnimationState(got, reader);
    EXPECT_TRUE(reader.IsOk());
    ASSERT_EQ(got.GetStates().size(), 2u);
    EXPECT_TRUE(got.GetStates()[0]->GetEnabled());
    EXPECT_EQ(got.GetStates()[0]->GetWeight(), 0.5f);
    EXPECT_NEAR(got.GetStates()[0]->GetTime(), 1.25, 1e-9);
    EXPECT_FALSE(got.GetStates()[1]->GetEnabled());
}

TEST_F(StateSerializerTest, AValueThatIsNotFiniteLeavesTheTransformAndTheBodyAsTheyWere)
{
    Transform& transform = *Make("Target", {}).QueryComponent<Transform>();
    const Vector3f position(1, 2, 3);
    const Quaternionf rotation = NormalizeQuaternion(Quaternionf(0.2f, 0, 0, 1));
    transform.SetLocalTRS(position, rotation, Vector3f(1, 1, 1));
    Rigidbody& body = *Make("Body", {"Rigidbody"}).QueryComponent<Rigidbody>();
    body.SetPosition(Vector3f(7, 8, 9));
    body.SetVelocity(Vector3f(1, 0, 0));
    // Set up before the first bad packet, so that a complaint from a setter in either loop is
    // counted by the check after them.
    LogCapture log;

    // A transform packet: a NaN in the position, a new rotation and scale after it.
    for (const float bad : {kNotANumber, kInfinity, -kInfinity})
    {
        BitStream out;
        StatePacker writer(out, false);
        Vector3f badPosition(bad, 0, 0);
        Quaternionf turned = Quaternionf::identity();
        Vector3f doubled(2, 2, 2);
        // The writer passes the bad number on unchanged, and refusing it is the reader's part. The
        // rotation and scale behind it are valid and differ from the target's, so applying them on
        // their own would show up below.
        writer.SerializeVector3(badPosition, 0);
        writer.SerializeQuaternion(turned, 0);
        writer.SerializeVector3(doubled, 0);
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        StatePacker reader(in, true);
        SerializeTransformState(transform, reader);
        EXPECT_TRUE(reader.IsRefused());
        EXPECT_FALSE(reader.IsOk()) << "the caller drops the update";
        EXPECT_EQ(transform.GetLocalPosition(), position);
        EXPECT_EQ(transform.GetLocalRotation(), rotation);
        EXPECT_EQ(transform.GetLocalScale(), Vector3f(1, 1, 1));
    }

    // A body packet: a new position, then an infinite velocity; the last value
    // read is bad, so nothing read before it may have been applied.
    for (int bad = 0; bad < 3; ++bad)
    {
        BitStream out;
        StatePacker writer(out, false);
        Vector3f moved(0, 0, 0);
        Quaternionf identity = Quaternionf::identity();
        // The loop index places the bad number: 0 makes the velocity's y infinite, 1 makes the
        // angular velocity's x NaN, and 2 makes its z minus infinity. In the last two cases
        // position, rotation and velocity are all valid, yet the body must keep its position of
        // (7, 8, 9) and its velocity of (1, 0, 0).
        Vector3f velocity(0, bad == 0 ? kInfinity : 0, 0);
        Vector3f angular(bad == 1 ? kNotANumber : 0, 0, bad == 2 ? -kInfinity : 0);
        writer.SerializeVector3(moved, 0);
        writer.SerializeQuaternion(identity, 0);
        writer.SerializeVector3(velocity, 0);
        writer.SerializeVector3(angular, 0);
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        StatePacker reader(in, true);
        SerializeRigidbodyState(body, reader);
        EXPECT_TRUE(reader.IsRefused()) << bad;
        EXPECT_EQ(body.GetPosition(), Vector3f(7, 8, 9)) << bad;
        EXPECT_EQ(body.GetVelocity(), Vector3f(1, 0, 0)) << bad;
    }
    EXPECT_EQ(log.Count("Invalid parameter because it was infinity or nan."), 0)
        << "the setters' own refusal is never reached";

    // A finite packet after the refusals is applied.
    BitStream out;
    StatePacker writer(out, false);
    Vector3f fine(5, 5, 5);
    Quaternionf identity = Quaternionf::identity();
    Vector3f one(1, 1, 1);
    writer.SerializeVector3(fine, 0);
    writer.SerializeQuaternion(identity, 0);
    writer.SerializeVector3(one, 0);
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
    // A refusal belongs to the packer that met it. With a new reader the same transform takes the
    // next valid state.
    StatePacker reader(in, true);
    SerializeTransformState(transform, reader);
    EXPECT_FALSE(reader.IsRefused());
    EXPECT_EQ(transform.GetLocalPosition(), fine);
}
// A state cut short, for each kind observed: read whole before anything is
// applied, so a cut anywhere changes nothing.
TEST_F(StateSerializerTest, AStateCutShortChangesNothing)
{
    const Sides sides = MakeSides();
    auto& [sentTransform, gotTransform, sentBody, gotBody, sentAnimation, gotAnimation] = sides;
    sentTransform.SetLocalTRS(Vector3f(4, 5, 6), NormalizeQuaternion(Quaternionf(0.3f, 0, 0, 1)), Vector3f(2, 2, 2));
    sentBody.SetPosition(Vector3f(1, 2, 3));
    sentBody.SetVelocity(Vector3f(0, 4, 0));
    // Gives the sender values that differ from those of a new state, so that a partly applied
    // packet would be visible in the receiver.
    for (const auto& state : sentAnimation.GetStates())
    {
        state->SetEnabled(true);
        state->SetWeight(0.5f);
        state->SetTime(0.75);
    }
    // One row per component kind: how to write its state, how to read it into the receiver, and
    // how to tell that the receiver still has its starting values. The functions capture the
    // components by reference, so they must not outlive the test.
    struct Kind
    {
        const char* name;
        std::function<void(StatePacker&)> send;
        std::function<void(StatePacker&)> receive;
        std::function<bool()> untouched;
    };
    const Kind kinds[] = {
        {"transform", [&](StatePacker& p) { SerializeTransformState(sentTransform, p); },
         [&](StatePacker& p) { SerializeTransformState(gotTransform, p); },
         [&] {
             return gotTransform.GetLocalPosition() == Vector3f(0, 0, 0) &&
                    gotTransform.GetLocalScale() == Vector3f(1, 1, 1);
         }},
        {"body", [&](StatePacker& p) { SerializeRigidbodyState(sentBody, p); },
         [&](StatePacker& p) { SerializeRigidbodyState(gotBody, p); },
         [&] { return gotBody.GetPosition() == Vector3f(0, 0, 0) && gotBody.GetVelocity() == Vector3f(0, 0, 0); }},
        {"animation", [&](StatePacker& p) { SerializeAnimationState(sentAnimation, p); },
         [&](StatePacker& p) { SerializeAnimationState(gotAnimation, p); },
         [&] {
             // Looks at all states, not just the last: a cut that falls in the second state must
             // not let the first one through.
             for (const auto& state : gotAnimation.GetStates())
                 if (state->GetEnabled() || state->GetWeight() != 0.0f || state->GetTime() != 0.0)
                     return false;
             return true;
         }},
    };
    for (const Kind& kind : kinds)
    {
        BitStream out;
        StatePacker writer(out, false);
        kind.send(writer);
        // The animation shows why several lengths are tried. Its 130 bits fill 17 bytes; one byte
        // less leaves 128 bits, two short of the end, while eight less leave 72, which hold the
        // whole first state of 65 bits and only the start of the second.
        for (size_t cut = 1; cut <= 8; ++cut)
        {
            SCOPED_TRACE(std::string(kind.name) + " cut by " + std::to_string(cut));
            // The full packet is written once and each round reads a shorter part of it into the
            // same receiver. A value that slipped through in one round would also fail the rounds
            // after it.
            BitStream in(out.GetData(), out.GetNumberOfBytesUsed() - cut);
            StatePacker reader(in, true);
            kind.receive(reader);
            EXPECT_FALSE(reader.IsOk());
            EXPECT_TRUE(kind.untouched());
        }
    }
}
} // namespace
