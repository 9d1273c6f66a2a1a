#pragma once
// CharacterController: a collider whose shape belongs to a kit character
// controller, an upright capsule the kit keeps as a kinematic object in the
// main scene. The component follows its Transform, and once a frame, after
// the scripts' update, the physics manager lets the kit update every
// controller and writes each one's position back into its Transform. There
// is no move call: the controller is a capsule obstacle that bodies and ray
// queries meet.
//
// Only the component part is stored; the collider's material, trigger and
// enabled switches keep their construction values.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/LinkedList.h"

#include <vector>

class KitController;

class CharacterController : public Collider
{
    VELTO_DECLARE_CLASS(CharacterController, Collider)
    VELTO_DECLARE_TRANSFER(CharacterController)
public:
    CharacterController(BaseAllocator* allocator, int32_t mode);
    // Leaves the live list before the collider goes.
    ~CharacterController() override;

    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;
    void ResetFromContext() override;

    void CreateShape(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    // The capsule went with its scene: the kit controller is dropped too.
    void ForgetShape() override;
    void TransformChanged(int32_t mask) override;

    // Store the value; a live kit controller takes the scaled radius and height.
    void SetRadius(float radius);
    float GetRadius() const { return m_Radius; }
    void SetHeight(float height);
    float GetHeight() const { return m_Height; }
    void SetSlopeLimit(float degrees) { m_SlopeLimit = degrees; }
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetStepOffset(float offset) { m_StepOffset = offset; }
    float GetStepOffset() const { return m_StepOffset; }
    void SetSkinWidth(float width) { m_SkinWidth = width; }
    float GetSkinWidth() const { return m_SkinWidth; }
    void SetMinMoveDistance(float distance) { m_MinMoveDistance = distance; }
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    void SetCenter(const Vector3f& center) { m_Center = center; }
    const Vector3f& GetCenter() const { return m_Center; }
    bool GetDetectCollisions() const { return m_DetectCollisions; }

    // The kit capsule's radius and straight height under the world scale.
    float GetScaledRadius() const;
    float GetScaledHeight() const;
    KitController* GetKitController() const { return m_KitController; }

    // The controller manager's life, from the physics set-up to its shutdown.
    static void CreateControllerManager();
    static void ReleaseControllerManager();
    // Once a frame: the kit updates every controller and each Transform
    // takes its controller's position, in creation order.
    static void UpdateControllers();
    // The live controllers in creation order.
    static List<CharacterController>& GetLiveControllers();

private:
    void PlaceController();
    void ApplyScaledCapsule();

    float m_Height = 2;
    float m_Radius = 0.3f;
    float m_SlopeLimit = 45;
    float m_StepOffset = 0.3f;
    float m_SkinWidth = 0.08f;
    float m_MinMoveDistance = 0;
    Vector3f m_Center = Vector3f(0, 0, 0);

    KitController* m_KitController = nullptr;
    bool m_DetectCollisions = true;
    ListNode<CharacterController> m_Node{this};
};

// Makes the physics manager create, update and release the controllers.
void InstallCharacterControllerHooks();

// What the kit reports when a moving controller meets a shape: never read,
// since nothing moves a controller through the kit.
struct ControllerHitRecord
{
    Collider* collider = nullptr;
    Vector3f point = Vector3f(0, 0, 0);
    Vector3f normal = Vector3f(0, 0, 0);
    Vector3f direction = Vector3f(0, 0, 0);
    float length = 0;
};
