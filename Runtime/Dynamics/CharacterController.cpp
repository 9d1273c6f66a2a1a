/*
 * Ties each CharacterController to a capsule controller owned by the kit's controller manager,
 * which is held in the shared gHolder. The manager must exist before CreateShape can make a
 * controller; CreateShape then borrows its shape as m_Shape and links the component into the live
 * list. Transform and size changes are pushed to the kit controller, and UpdateControllers carries
 * positions the other way, back into the Transforms. Cleanup, ForgetShape and
 * ReleaseControllerManager each drop the controller pointer and the list node together, so the
 * list holds only components with a kit controller.
 */
#include "Runtime/Dynamics/CharacterController.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

VELTO_IMPLEMENT_CLASS(CharacterController)

// Only the component part is stored before the controller's own fields: the
// collider's material, trigger and enabled switches are not this class's.
void CharacterController::BuildTypeTree(TypeTreeBuilder& transfer)
{
    // Naming Velto::Component skips the Collider level. The type tree, writer, reader and remapper
    // must all skip it and run the same Transfer, or the described layout and the stored bytes
    // would no longer match.
    Velto::Component::BuildTypeTree(transfer);
    Transfer(transfer);
}
void CharacterController::WriteFields(BinaryWriter& transfer)
{
    Velto::Component::WriteFields(transfer);
    Transfer(transfer);
}
void CharacterController::ReadFields(BinaryReader& transfer)
{
    Velto::Component::ReadFields(transfer);
    Transfer(transfer);
}
void CharacterController::RemapReferences(ReferenceRemapper& transfer)
{
    Velto::Component::RemapReferences(transfer);
    Transfer(transfer);
}
void CharacterController::VirtualBuildTypeTree(TypeTreeBuilder& transfer)
{
    // The type tree alone needs a root node around the fields, and each BeginNode needs its
    // EndNode; the other three walks go straight to the fields.
    transfer.BeginNode("Base", GetClassStringStatic(), this, 0);
    BuildTypeTree(transfer);
    transfer.EndNode();
}
void CharacterController::VirtualWriteFields(BinaryWriter& transfer)
{
    WriteFields(transfer);
}
void CharacterController::VirtualReadFields(BinaryReader& transfer)
{
    ReadFields(transfer);
}
void CharacterController::VirtualRemapReferences(ReferenceRemapper& transfer)
{
    RemapReferences(transfer);
}

namespace
{
constexpr TransferMetaFlags kControllerSliderFlag = 0x800;
constexpr float kControllerMinimumDimension = 1e-5f;

// The kit's memory comes from the process heap.
class ControllerManagerAllocator final : public KitUserAllocator
{
public:
    // The debug details and memory types are ignored. All forms use the same heap, so free and
    // realloc can take a block from any of them.
    void* mallocDebug(size_t size, const char* /*fileName*/, int /*line*/) override { return std::malloc(size); }
    void* mallocDebug(size_t size, const char* /*fileName*/, int /*line*/, const char* /*className*/,
                      int /*memoryType*/) override
    {
        return std::malloc(size);
    }
    void* malloc(size_t size) override { return std::malloc(size); }
    void* malloc(size_t size, int /*memoryType*/) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
    void check() override {}
};

// Records what a moving controller met, for a game object that listens for
// it. Nothing moves controllers through the kit, so this is never called.
class ControllerHitReport final : public KitControllerHitReport
{
public:
    int onShapeHit(const KitControllerShapeHit& hit) override
    {
        const CharacterController* self =
            hit.controller ? static_cast<const CharacterController*>(hit.controller->userData) : nullptr;
        const Velto::GameObject* gameObject = self ? self->GetGameObject() : nullptr;
        if (gameObject && gameObject->HasMessageReceiver(kOnControllerColliderHit))
        {
            ControllerHitRecord record;
            record.collider = hit.shape ? static_cast<Collider*>(hit.shape->userData) : nullptr;
            record.point = Vector3f(float(hit.worldPos[0]), float(hit.worldPos[1]), float(hit.worldPos[2]));
            record.normal = hit.worldNormal;
            record.direction = hit.dir;
            record.length = hit.length;
            records.push_back(record);
        }
        return 0;
    }
    int onControllerHit(const KitControllersHit& /*hit*/) override { return 0; }
    std::vector<ControllerHitRecord> records;
};

// The controller holder: the manager with its allocator and scratch list.
struct ControllerHolder
{
    KitControllerManager* manager = nullptr;
    // The kit manager takes its memory from here, so this must outlive the manager.
    ControllerManagerAllocator* allocator = nullptr;
    std::vector<KitController*>* scratch = nullptr;
};
// Null until CreateControllerManager runs and again after ReleaseControllerManager; while it is
// null, CreateShape makes nothing.
ControllerHolder* gHolder = nullptr;
// One report object serves all controllers; each controller's userData tells them apart.
ControllerHitReport gHitReport;

List<CharacterController>& LiveControllers()
{
    // Built on first use, so the list does not depend on the order in which globals are
    // initialised.
    static List<CharacterController> list;
    return list;
}

float ControllerRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * 3.14159265358979f;
}
} // namespace

template <class TransferFunction>
void CharacterController::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    // The component part comes before these fields, so the stream is aligned ahead of the first
    // float.
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_Height, kControllerSliderFlag);
    TRANSFER_WITH_FLAGS(m_Radius, kControllerSliderFlag);
    TRANSFER_WITH_FLAGS(m_SlopeLimit, kControllerSliderFlag);
    TRANSFER_WITH_FLAGS(m_StepOffset, kControllerSliderFlag);
    TRANSFER_WITH_FLAGS(m_SkinWidth, kControllerSliderFlag);
    TRANSFER(m_MinMoveDistance);
    TRANSFER(m_Center);
}

CharacterController::CharacterController(BaseAllocator* allocator, int32_t mode) : Collider(allocator, mode)
{
}

CharacterController::~CharacterController()
{
    // The kit controller goes through its manager, before the collider
    // would release its actor directly.
    CharacterController::Cleanup();
    // Cleanup returns early when there is no kit controller, so the node is taken out here as
    // well: the list must never keep a node of a destroyed component.
    m_Node.RemoveFromList();
}

List<CharacterController>& CharacterController::GetLiveControllers()
{
    return LiveControllers();
}

void CharacterController::ResetToDefaults()
{
    Collider::ResetToDefaults();
    m_Height = 2;
    m_Radius = 0.3f;
    m_SlopeLimit = 45;
    m_StepOffset = 0.3f;
    m_SkinWidth = 0.08f;
    m_MinMoveDistance = 0;
    m_Center = Vector3f(0, 0, 0);
}

void CharacterController::ResetFromContext()
{
    Collider::ResetFromContext();
    AABB fit;
    if (GetGameObject() && GetColliderFitBounds(*GetGameObject(), fit))
    {
        const Vector3f& c = fit.GetCenter();
        const Vector3f& e = fit.GetExtent();
        // The centre is not changed here, so the sizes are measured from the local origin to the
        // positive edge of the bounds: centre y 1 with extent y 1 gives height 4.
        SetRadius(std::max(c.x + e.x, c.z + e.z));
        SetHeight(2 * (c.y + e.y));
        return;
    }
    // Without bounds the radius becomes 0.5, not the 0.3 of ResetToDefaults.
    SetRadius(0.5f);
    SetHeight(2);
}

float CharacterController::GetScaledRadius() const
{
    const Transform* transform = GetTransform();
    const Vector3f scale = Abs(transform ? transform->GetLossyScale() : Vector3f(1, 1, 1));
    // The larger of the X and Z scales keeps the capsule round: radius 0.3 under scale (1, 2, 2)
    // gives 0.6.
    return std::max(m_Radius * std::max(scale.x, scale.z), kControllerMinimumDimension);
}

float CharacterController::GetScaledHeight() const
{
    const Transform* transform = GetTransform();
    const Vector3f scale = Abs(transform ? transform->GetLossyScale() : Vector3f(1, 1, 1));
    const float r = m_Radius * std::max(scale.x, scale.z);
    const float length = std::max(std::fabs(m_Height * scale.y), kControllerMinimumDimension);
    // The kit wants the straight part without the caps: the default height 2 and radius 0.3 leave
    // 1.4. When the caps use up the whole length, the minimum is returned.
    return std::max(length - 2 * r, kControllerMinimumDimension);
}

void CharacterController::ApplyScaledCapsule()
{
    if (!m_KitController)
        return;
    // Both are set together because the straight height depends on the radius: at height 2, going
    // from radius 0.3 to 0.5 shortens it from 1.4 to 1.
    m_KitController->setRadius(GetScaledRadius());
    m_KitController->setHeight(GetScaledHeight());
}

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    ApplyScaledCapsule();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    ApplyScaledCapsule();
}

void CharacterController::PlaceController()
{
    const Transform* transform = GetTransform();
    if (!m_KitController || !transform)
        return;
    // The kit positions the capsule by its centre, so m_Center goes through the whole Transform,
    // scale included. The kit takes doubles.
    const Vector3f center = transform->TransformPoint(m_Center);
    const double position[3] = {center.x, center.y, center.z};
    m_KitController->setPosition(position);
}

void CharacterController::CreateShape(Rigidbody* /*ignoreBody*/)
{
    KitScene* scene = GetPhysicsScene();
    const Transform* transform = GetTransform();
    Velto::GameObject* gameObject = GetGameObject();
    // These checks come before anything is released, so a call that cannot succeed leaves an
    // existing controller in place.
    if (!PhysicsAvailable() || !gHolder || !scene || !transform || !gameObject)
        return;
    KitCapsuleControllerDesc desc;
    // The kit takes the slope limit as a cosine: 45 degrees gives about 0.707. Angles past 90
    // degrees would give a negative cosine and are held at 0.
    const float cosine = std::cos(ControllerRadians(m_SlopeLimit));
    desc.slopeLimit = cosine < 0 ? 0 : cosine;
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.interactionFlag = kKitControllerInteractionUseFilter;
    // Lets the hit report get from a kit controller back to this component.
    desc.userData = this;
    desc.callback = &gHitReport;
    desc.radius = GetScaledRadius();
    desc.height = GetScaledHeight();
    const Vector3f center = transform->TransformPoint(m_Center);
    desc.position[0] = center.x;
    desc.position[1] = center.y;
    desc.position[2] = center.z;

    // AfterLoad can come here with a controller already made. It goes back to the manager before
    // the new one is created, or it would be lost.
    if (m_KitController)
        Cleanup();
    m_KitController = gHolder->manager->createController(*scene, desc);
    if (!m_KitController)
    {
        ErrorStringObject("Could not create the character controller.", GetInstanceID());
        // By now the old controller is gone, so the component is left without a shape and outside
        // the live list.
        return;
    }
    // The shape belongs to the controller's actor and is only borrowed, so m_Shape must be cleared
    // whenever the controller goes.
    m_Shape = m_KitController->getActor()->getShapes()[0];
    m_Shape->userData = this;
    // The game object's layer serves as the shape's collision group.
    m_Shape->setGroup(static_cast<uint16_t>(gameObject->GetLayer()));
    m_KitController->setCollision(m_DetectCollisions);
    // From here on UpdateControllers visits this component.
    LiveControllers().PushBack(m_Node);
}

void CharacterController::Cleanup()
{
    if (!m_KitController)
        return;
    // Releasing needs the manager; the pointers and the list node are cleared with or without it.
    if (gHolder)
        gHolder->manager->releaseController(*m_KitController);
    m_KitController = nullptr;
    m_Node.RemoveFromList();
    m_Shape = nullptr;
}

void CharacterController::ForgetShape()
{
    // The kit frees the capsule's actor itself: releasing it again would
    // touch freed memory.
    if (m_KitController && gHolder && gHolder->manager)
        gHolder->manager->forgetController(*m_KitController);
    // Unlinking goes with clearing the pointer, so UpdateControllers does not visit a component
    // that has no kit controller.
    m_KitController = nullptr;
    m_Node.RemoveFromList();
    Collider::ForgetShape();
}

void CharacterController::TransformChanged(int32_t mask)
{
    Collider::TransformChanged(mask);
    if (!m_KitController)
        return;
    // The mask can carry several changes at once, so each bit is tested by itself.
    if (mask & kScaleChanged)
        ApplyScaledCapsule();
    if (mask & kPositionChanged)
        PlaceController();
}

void CharacterController::ScaleChanged()
{
    ApplyScaledCapsule();
}

void CharacterController::AfterLoad(int32_t mode)
{
    // Slope limit, step offset and skin width reach the kit only through the descriptor, so the
    // loaded values need a new controller rather than setter calls. An inactive component gets
    // none here.
    if (IsActive())
        CreateShape(nullptr);
    Collider::AfterLoad(mode);
}

void CharacterController::CreateControllerManager()
{
    // A second call keeps the existing manager and the controllers made with it.
    if (gHolder)
        return;
    gHolder = new ControllerHolder();
    gHolder->allocator = new ControllerManagerAllocator();
    gHolder->scratch = new std::vector<KitController*>();
    // Comes after the allocator, which the manager is handed here.
    gHolder->manager = KitCreateControllerManager(gHolder->allocator);
}

void CharacterController::ReleaseControllerManager()
{
    if (!gHolder)
        return;
    // Components outliving the manager keep no dangling kit controllers.
    List<CharacterController>& live = LiveControllers();
    // Takes the first entry until none is left; removing the node is what ends the loop, so it
    // must stay in the body.
    while (!live.empty())
    {
        CharacterController& controller = *live.first()->GetData();
        controller.m_KitController = nullptr;
        controller.m_Shape = nullptr;
        controller.m_Node.RemoveFromList();
    }
    gHolder->scratch->clear();
    // The manager goes before its allocator, because its memory came from there.
    if (gHolder->manager)
        KitReleaseControllerManager(*gHolder->manager);
    delete gHolder->allocator;
    delete gHolder->scratch;
    delete gHolder;
    // Null makes later CreateShape and UpdateControllers calls return early and lets
    // CreateControllerManager start afresh.
    gHolder = nullptr;
}

void CharacterController::UpdateControllers()
{
    if (!gHolder || !gHolder->manager)
        return;
    MessageHandler& handler = GetMessageHandler();
    // The Transforms below are written from the controllers: the
    // controllers must not follow their own write-back.
    handler.SetSupportsMessage(CLASS_CharacterController, kOnTransformChanged.messageID, false);
    gHolder->manager->updateControllers();
    // Other components react to the moves and may end controllers.
    for (SafeListIterator<CharacterController> it(LiveControllers()); it.Next();)
    {
        CharacterController& controller = *it;
        Transform* transform = controller.GetTransform();
        // Tested on each step, because reactions to earlier moves may have taken the kit
        // controller away.
        if (!transform || !controller.m_KitController)
            continue;
        double position[3];
        controller.m_KitController->getPosition(position);
        const Vector3f p(static_cast<float>(position[0]), static_cast<float>(position[1]),
                         static_cast<float>(position[2]));
        const Vector3f w = transform->TransformPoint(controller.m_Center);
        const Vector3f t = transform->GetPosition();
        // The kit reports the capsule's centre, so the world offset from the Transform to that
        // centre is taken off. With m_Center (0, 1, 0), an unrotated, unscaled Transform at (5, 0,
        // 0) and the kit at (6, 1, 0), the Transform moves to (6, 0, 0).
        transform->SetPosition(p - (w - t));
    }
    handler.SetSupportsMessage(CLASS_CharacterController, kOnTransformChanged.messageID, true);
}

namespace
{
class CharacterControllerHooks final : public PhysicsControllerManagerHooks
{
public:
    // The class name is needed: a bare call would find the hook of the same name and recurse
    // without end.
    void CreateControllerManager() override { CharacterController::CreateControllerManager(); }
    void ReleaseControllerManager() override { CharacterController::ReleaseControllerManager(); }
    void UpdateControllers() override { CharacterController::UpdateControllers(); }
};
} // namespace

void InstallCharacterControllerHooks()
{
    // Static because only its address is registered, so it must outlive this call. Install it
    // before the manager is asked for; without a manager CreateShape makes no controllers.
    static CharacterControllerHooks hooks;
    SetPhysicsControllerManagerHooks(&hooks);
}
