/*
 * Holds what the joint kinds share: unit conversion, the joint frame, the common descriptor part
 * and the lifetime of the kit joint. Loading or a new connected body leads to the kind's Create
 * while the joint is active, and Create calls back into SetupJointDesc. That method readies both
 * bodies, drops a kit joint built for other bodies and asks CalculateLocalFrames for frames when
 * they are needed. Deactivation and destruction release the kit joint.
 */
#include "Runtime/Dynamics/Joint.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kBaseJointShortAxisSquared = 1e-5f;
} // namespace

float JointDegreesToRadians(float degrees)
{
    // 180 degrees gives 0.5, then 1, then pi.
    return degrees / 360.0f * 2.0f * kPi;
}

float JointBreakLimitToKit(float limit)
{
    // Both break limits default to +infinity, so an untouched joint takes this branch.
    return limit == std::numeric_limits<float>::infinity() ? std::numeric_limits<float>::max() : limit;
}

KitJointLimitSoftDesc ToKitSoftLimit(const SoftJointLimit& limit)
{
    KitJointLimitSoftDesc out;
    out.value = JointDegreesToRadians(limit.limit);
    out.restitution = limit.bounciness;
    out.spring = limit.spring;
    out.damping = limit.damper;
    return out;
}

KitJointLimitSoftPairDesc ToKitTwistLimits(const SoftJointLimit& low, const SoftJointLimit& high)
{
    KitJointLimitSoftPairDesc pair;
    pair.low = ToKitSoftLimit(low);
    pair.high = ToKitSoftLimit(high);
    // Low 20 and high -70 become 0.349 and -1.222, so they swap, and each bounciness, spring and
    // damper moves with its bound.
    if (pair.low.value > pair.high.value)
        std::swap(pair.low, pair.high);
    return pair;
}

namespace Velto
{
VELTO_IMPLEMENT_CLASS(Joint)

Joint::Joint(BaseAllocator* allocator, int32_t mode) : Component(allocator, mode)
{
}

Joint::~Joint()
{
    // The kit joint's userData points at this object, so it has to go first.
    ReleaseKitJoint();
}

KitScene* Joint::MainScene()
{
    return GetPhysicsScene();
}

Transform* Joint::GetOwnTransform() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
}

void Joint::AfterLoad(int32_t mode)
{
    Component::AfterLoad(mode);
    // Create also serves a reload: an existing kit joint takes the newly loaded fields.
    if (IsActive())
        Create();
    else
        ReleaseKitJoint();
}

void Joint::RepairAfterLoad()
{
    Component::RepairAfterLoad();
    // A joint never ties a body to itself.
    GameObject* gameObject = GetGameObject();
    Rigidbody* own = gameObject ? gameObject->QueryComponent<Rigidbody>() : nullptr;
    // An empty reference ties the joint to the world instead.
    if (own && !m_ConnectedBody.IsNull() && m_ConnectedBody.Get() == own)
        m_ConnectedBody = PPtr<Rigidbody>();
}

void Joint::ResetToDefaults()
{
    Component::ResetToDefaults();
    // The anchor sits on top of the box a new collider would fit.
    m_Anchor = Vector3f(0, 0, 0);
    AABB fit;
    // Center plus half size is the top: center y 0.5 and extent 1 give an anchor of (0, 1.5, 0).
    // Without bounds the anchor stays at the origin.
    if (GameObject* gameObject = GetGameObject(); gameObject && GetColliderFitBounds(*gameObject, fit))
        m_Anchor = Vector3f(0, fit.GetCenter().y + fit.GetExtent().y, 0);
    m_Axis = Vector3f(1, 0, 0);
}

void Joint::Deactivate(int32_t operation)
{
    Component::Deactivate(operation);
    ReleaseKitJoint();
}

void Joint::ReleaseKitJoint()
{
    if (!m_KitJoint)
        return;
    // Goes through the kit joint's own scene, so it does not depend on what MainScene returns at
    // this point. The null set afterwards makes a second call harmless.
    m_KitJoint->getScene().releaseJoint(*m_KitJoint);
    m_KitJoint = nullptr;
}

void Joint::SetConnectedBody(const PPtr<Rigidbody>& body)
{
    if (body.GetInstanceID() != m_ConnectedBody.GetInstanceID())
        m_ConnectedBody = body;
    // Runs even when the same body is set again, so it also pushes stored values such as the break
    // limits to the kit.
    if (IsActive())
        Create();
}

Rigidbody* Joint::GetConnectedBody() const
{
    return m_ConnectedBody.IsNull() ? nullptr : m_ConnectedBody.Get();
}

void Joint::CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal)
{
    axis = SqrMagnitude(m_Axis) < kBaseJointShortAxisSquared ? Vector3f(1, 0, 0) : m_Axis;
    // Perpendicular to both the axis and the line to the anchor: anchor (0, 1, 0) with axis (1, 0,
    // 0) gives (0, 0, 1). An anchor at zero or along the axis gives a zero vector, and
    // OrthoNormalize then has to settle the direction.
    normal = Cross(-m_Anchor, axis);
    OrthoNormalize(&axis, &normal);
    const Transform* transform = GetOwnTransform();
    if (!transform)
    {
        anchor = m_Anchor;
        return;
    }
    anchor = transform->TransformPoint(m_Anchor);
    axis = transform->TransformDirection(axis);
    normal = transform->TransformDirection(normal);
}

void Joint::CalculateLocalFrames(KitJointDesc& desc, int32_t parts)
{
    Vector3f anchor;
    Vector3f axis;
    Vector3f normal;
    // Virtual, so each kind can supply its own frame; the rest works on world-space values.
    CalculateGlobalFrame(anchor, axis, normal);

    const Transform* own = GetOwnTransform();
    const Rigidbody* connected = GetConnectedBody();
    const GameObject* connectedObject = connected ? connected->GetGameObject() : nullptr;
    const Transform* other = connectedObject ? connectedObject->QueryComponent<Transform>() : nullptr;
    // Body space: rotation and position only, no scale.
    const auto toBody = [](const Transform& transform, const Vector3f& v) {
        // Directions need the inverse rotation alone; points have the position subtracted first.
        return RotateVectorByQuat(Inverse(transform.GetRotation()), v);
    };
    const auto bodyPoint = [&toBody](const Transform& transform, const Vector3f& p) {
        return toBody(transform, p - transform.GetPosition());
    };
    if (parts & kFrameAnchor)
    {
        // With the object at (0, 2, 0) and unrotated, a world anchor of (0, 3, 0) becomes (0, 1,
        // 0). A side without a Transform keeps world values.
        desc.localAnchor[0] = own ? bodyPoint(*own, anchor) : anchor;
        desc.localAnchor[1] = other ? bodyPoint(*other, anchor) : anchor;
    }
    if (parts & kFrameAxes)
    {
        desc.localNormal[0] = own ? toBody(*own, normal) : normal;
        desc.localAxis[0] = own ? toBody(*own, axis) : axis;
        desc.localAxis[1] = other ? toBody(*other, axis) : axis;
        desc.localNormal[1] = other ? toBody(*other, normal) : normal;
    }
}

void Joint::SetupJointDesc(KitJointDesc& desc)
{
    desc.maxForce = JointBreakLimitToKit(m_BreakForce);
    desc.maxTorque = JointBreakLimitToKit(m_BreakTorque);
    // The cast fixes which base pointer is stored, so code reading userData must take it back as
    // Object*.
    desc.userData = static_cast<Object*>(this);

    GameObject* gameObject = GetGameObject();
    Rigidbody* own = gameObject ? gameObject->QueryComponent<Rigidbody>() : nullptr;
    bool changed = false;
    if (own)
    {
        // The actor must exist and have the Transform's current pose before it is compared and
        // handed to the kit.
        own->CreateActor(true);
        own->FetchPoseFromTransform();
        if (desc.actor[0] != own->GetActor())
        {
            desc.actor[0] = own->GetActor();
            changed = true;
        }
    }
    Rigidbody* connected = GetConnectedBody();
    // An inactive connected body counts as none: its slot is cleared below and the joint holds to
    // the world.
    if (connected && connected->IsActive())
    {
        connected->CreateActor(true);
        connected->FetchPoseFromTransform();
        if (desc.actor[1] != connected->GetActor())
        {
            desc.actor[1] = connected->GetActor();
            changed = true;
        }
    }
    else if (desc.actor[1])
    {
        desc.actor[1] = nullptr;
        changed = true;
    }
    // New bodies need a new kit joint.
    if (changed)
        ReleaseKitJoint();
    // Otherwise the kit joint keeps the frames it was built with until a frame setter runs.
    if (!m_FramesInitialized || !m_KitJoint)
    {
        // Also runs right after a release above, since m_KitJoint is then null and the new kit
        // joint needs frames for its new bodies.
        CalculateLocalFrames(desc, kFrameBoth);
        m_FramesInitialized = 1;
    }
}
} // namespace Velto
