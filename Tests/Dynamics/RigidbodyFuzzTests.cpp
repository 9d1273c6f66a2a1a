// A seeded random sequence of script and network calls on bodies and their
// colliders, with hostile values among them, stepped like the player loop
// (poses written back to the Transforms). A refused call says so; nothing
// that was refused may leave a non-finite pose anywhere.
#include "Runtime/Math/Rand.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
constexpr float kRigidbodyFuzzNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRigidbodyFuzzInf = std::numeric_limits<float>::infinity();
const char* const kRigidbodyFuzzInvalid = "Invalid parameter because it was infinity or nan.";

// A quaternion counts as finite only when none of its four components is NaN or infinite. Its
// length is not looked at, so the zero quaternion passes here and has to be ruled out by the
// caller.
bool Finite(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

class RigidbodyFuzzTest : public DynamicsTest
{
protected:
    // Hostile values now and then: not finite, 0 and -1, and (for the
    // dimensions of shapes) 1e30.
    float Value(bool huge = false)
    {
        // Order matters only in that the index is drawn below. The last three entries are ordinary
        // values, so a pick from the table is not always a hostile one.
        static const float kValues[] = {
            kRigidbodyFuzzNaN, kRigidbodyFuzzInf, -kRigidbodyFuzzInf, 0, -1, 1e30f, -1e30f, 1, 0.5f, 3};
        // The upper bound is exclusive, so pick runs from 0 to 13. Picks 10 to 13 miss the table
        // and fall through to the plain range.
        const int32_t pick = m_Rand.RandomRangeInt(0, 14);
        // The index test comes first and guards the table read. Without huge, the two 1e30 entries
        // fall through as well: pick 5 then gives a number between -10 and 10. NaN compares
        // unequal to 1e30, so it is still returned.
        if (pick < 10 && (huge || std::fabs(kValues[pick]) != 1e30f))
            return kValues[pick];
        return m_Rand.GetFloatRange(-10, 10);
    }
    Vector3f Vector(bool huge = false)
    {
        Vector3f v(m_Rand.GetFloatRange(-5, 5), m_Rand.GetFloatRange(-5, 5), m_Rand.GetFloatRange(-5, 5));
        // One vector in three gets a single component replaced. As Value can return an ordinary
        // number, callers still have to test the result.
        if (m_Rand.RandomRangeInt(0, 3) == 0)
            v[m_Rand.RandomRangeInt(0, 3)] = Value(huge);
        return v;
    }
    // Only non-finite values count here. 0, -1 and 1e30 pass, so a call that refuses those needs
    // its own condition in the switch below.
    static bool Hostile(float v) { return !std::isfinite(v); }
    static bool Hostile(const Vector3f& v) { return !IsFinite(v); }

    // The fixed seed makes a failing round repeatable. One more or one fewer draw anywhere shifts
    // every value after it.
    Rand m_Rand{20261214};
};
} // namespace

// Each call is paired with a prediction, made from its arguments alone where possible, of whether
// it must be refused. The log is compared with that prediction, then one step and a write-back
// follow and the poses are checked.
TEST_F(RigidbodyFuzzTest, RefusedCallsAreLoggedAndNoPoseBecomesNonFinite)
{
    GameObject& ground = Make("ground", {"BoxCollider"});
    // The slab is 1 thick and centred at y = -1, so its top lies at -0.5, below the lowest body at
    // y = 1.
    Get<BoxCollider>(ground).SetSize(Vector3f(100, 1, 100));
    TransformOf(ground).SetPosition(Vector3f(0, -1, 0));
    std::vector<GameObject*> objects;
    const char* const kinds[] = {"BoxCollider", "SphereCollider", "CapsuleCollider"};
    for (int i = 0; i < 20; ++i)
    {
        GameObject& object = Make("body", {"Rigidbody", kinds[i % 3]});
        // Five columns 1.5 apart and four rows 1 apart: i = 7 lands at x = 3, y = 2.
        TransformOf(object).SetPosition(
            Vector3f(static_cast<float>(i % 5) * 1.5f, 1.0f + static_cast<float>(i / 5), 0));
        // Every fourth body also gets a child with the next kind of collider, so some bodies carry
        // two shapes. For i = 4 that is a capsule under a sphere.
        if (i % 4 == 0)
            Make("child", {kinds[(i + 1) % 3]}, &object);
        objects.push_back(&object);
    }

    int refusedUnlogged = 0;
    for (int round = 0; round < 100; ++round)
    {
        for (int call = 0; call < 5; ++call)
        {
            GameObject& object = *objects[static_cast<size_t>(m_Rand.RandomRangeInt(0, 20))];
            Rigidbody& body = Get<Rigidbody>(object);
            // This is the collider on the body's own object; the children's colliders are not
            // picked for calls.
            Collider& collider = *object.QueryComponent<Collider>();
            // A fresh capture for each call, so the line count below belongs to this call alone.
            LogCapture log;
            bool refused = false;
            switch (m_Rand.RandomRangeInt(0, 14))
            {
            case 0:
            {
                const Vector3f v = Vector();
                refused = Hostile(v);
                body.SetVelocity(v);
                break;
            }
            case 1:
            {
                const Vector3f v = Vector();
                refused = Hostile(v);
                body.SetAngularVelocity(v);
                break;
            }
            case 2:
            {
                const Vector3f v = Vector();
                refused = Hostile(v);
                body.SetPosition(v);
                break;
            }
            case 3:
            {
                // Half of the draws are the zero quaternion, which is finite but no rotation. The
                // others put Value into x beside w = 1, so only a non-finite x is expected to be
                // refused.
                const bool zero = m_Rand.RandomRangeInt(0, 2) == 0;
                const Quaternionf q = zero ? Quaternionf(0, 0, 0, 0) : Quaternionf(Value(), 0, 0, 1);
                refused = zero || !Finite(q);
                body.SetRotation(q);
                break;
            }
            case 4:
            {
                const float mass = Value();
                // Written as !(mass > 0) so that NaN, for which every comparison is false, is
                // refused along with 0 and negative numbers.
                refused = !(mass > 0) || !std::isfinite(mass);
                body.SetMass(mass);
                break;
            }
            case 5:
            {
                const Vector3f v = Vector();
                // Zero components are not expected to be refused, only negative and non-finite
                // ones.
                refused = Hostile(v) || v.x < 0 || v.y < 0 || v.z < 0;
                body.SetInertiaTensor(v);
                break;
            }
            case 6:
            {
                const Vector3f v = Vector();
                refused = Hostile(v);
                body.SetCenterOfMass(v);
                break;
            }
            case 7:
            {
                const Vector3f v = Vector();
                // Modes run from -1 to 7 while 0 to 5 are valid, so both ends are overstepped. A
                // bad mode together with a bad vector must still give one line, not two.
                const int32_t mode = m_Rand.RandomRangeInt(-1, 8);
                refused = Hostile(v) || mode < 0 || mode > 5;
                if (m_Rand.RandomRangeInt(0, 2) == 0)
                    body.AddForce(v, mode);
                else
                    body.AddRelativeTorque(v, mode);
                break;
            }
            // No refusal is predicted for drag; what counts is that the poses stay finite
            // afterwards.
            case 8: body.SetDrag(Value()); break;
            case 9:
                // Shape dimensions are the calls that may get 1e30. Nothing is predicted about
                // their log; the finite checks after the step judge them.
                if (collider.GetClassID() == CLASS_BoxCollider)
                    static_cast<BoxCollider&>(collider).SetSize(Vector(true));
                else if (collider.GetClassID() == CLASS_SphereCollider)
                    static_cast<SphereCollider&>(collider).SetRadius(Value(true));
                else
                    static_cast<CapsuleCollider&>(collider).SetHeight(Value(true));
                break;
            case 10:
                if (collider.GetClassID() == CLASS_CapsuleCollider)
                    static_cast<CapsuleCollider&>(collider).SetRadius(Value(true));
                else if (collider.GetClassID() == CLASS_BoxCollider)
                    static_cast<BoxCollider&>(collider).SetCenter(Vector(true));
                else
                    static_cast<SphereCollider&>(collider).SetCenter(Vector(true));
                break;
            case 11:
            {
                // Scales may be negative or close to 0, so mirrored and nearly flat shapes occur
                // too.
                const Vector3f scale(m_Rand.GetFloatRange(-3, 3), m_Rand.GetFloatRange(-3, 3),
                                     m_Rand.GetFloatRange(-3, 3));
                TransformOf(object).SetLocalScale(scale);
                break;
            }
            case 12: collider.Recreate(); break;
            default:
                body.SetMaxAngularVelocity(Value());
                // Here the log itself decides, so this case cannot raise the counter. It only
                // checks that a complaint is a single line.
                refused = log.Size() != 0;
                break;
            }
            if (refused && log.Size() == 0)
                ++refusedUnlogged;
            if (refused)
            {
                // Exactly one line for each refused call: silence fails, and so does reporting the
                // same refusal twice.
                EXPECT_EQ(log.Size(), 1u) << "round " << round;
            }
        }

        GetPhysicsScene()->simulate(0.02f);
        // The write-back, as the fixed step does it.
        m_Manager->m_TransformMessageEnabled = false;
        for (GameObject* object : objects)
        {
            Rigidbody& body = Get<Rigidbody>(*object);
            // Sleeping bodies are left out, so their Transforms keep the pose they had.
            if (body.GetActor() && !body.GetActor()->isSleeping())
                TransformOf(*object).SetPositionAndRotation(body.GetPosition(), body.GetRotation());
        }
        // While this is off, awake bodies that are not kinematic ignore changes of their
        // Transform, so it has to be on again before the next round.
        m_Manager->m_TransformMessageEnabled = true;

        for (GameObject* object : objects)
        {
            Rigidbody& body = Get<Rigidbody>(*object);
            // ASSERT ends the test at the first bad round, since a non-finite pose would spread
            // into later ones. Body and Transform are checked separately because the write-back
            // skips sleeping bodies.
            ASSERT_TRUE(IsFinite(body.GetPosition())) << "round " << round;
            ASSERT_TRUE(Finite(body.GetRotation())) << "round " << round;
            ASSERT_TRUE(IsFinite(body.GetVelocity())) << "round " << round;
            ASSERT_TRUE(IsFinite(TransformOf(*object).GetPosition())) << "round " << round;
            ASSERT_TRUE(Finite(TransformOf(*object).GetRotation())) << "round " << round;
        }
    }
    EXPECT_EQ(refusedUnlogged, 0);
}
