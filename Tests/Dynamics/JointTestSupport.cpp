/*
 * Prepares each joint test and collects the break forces that its objects receive. SetUp empties
 * the shared list, starts the object model with the physics and probe classes, and only then
 * creates and registers the physics manager. Initialising the probe class installs the callback
 * that appends each force to that list.
 */
#include "Tests/Dynamics/JointTestSupport.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"

namespace dynamics_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(JointBreakProbe, nullptr, &JointBreakProbe::PostInitialize, nullptr)

std::vector<float> JointBreakProbe::received;

void JointBreakProbe::PostInitialize()
{
    GetMessageHandler().AddClassCallback(
        kClassID, kOnJointBreak, [](Object*, int32_t, MessageData& data) { received.push_back(data.GetData<float>()); },
        kMessageParameterFloat);
}

namespace
{
void DeclareJointTestClasses()
{
    DeclareTestClasses();
    JointBreakProbe::DeclareClass();
}
} // namespace

void JointTest::SetUp()
{
    JointBreakProbe::received.clear();
    StartObjectModelForTests(&RegisterPhysicsClasses, &DeclareJointTestClasses);
    ASSERT_NE(GetPhysicsSDK(), nullptr);
    m_Manager =
        static_cast<PhysicsManager*>(Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kPhysicsManager, m_Manager);
}

Velto::GameObject& JointTest::Body(const char* name, const Vector3f& position, float mass, const char* joint)
{
    Velto::GameObject& object = Make(name, {"Rigidbody", "SphereCollider"});
    TransformOf(object).SetPosition(position);
    Get<SphereCollider>(object).SetRadius(0.25f);
    Get<Rigidbody>(object).SetMass(mass);
    // Added last: a joint makes its kit joint when attached, so the position and mass must be set
    // by then.
    if (joint)
        AddComponentByName(object, joint, nullptr);
    return object;
}
} // namespace dynamics_tests
