#pragma once
// Game managers: engine-wide services whose settings are stored with the game
// (GlobalGameManager) and per-scene services (LevelGameManager). The player
// loop drives them through the hooks declared on GameManager; every default
// does nothing, so a manager that does not override a hook ignores it.
//
// Managers are found through the manager table (ManagerContext.h); destroying
// a manager empties every slot that holds it.

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"

class Ray;
namespace Velto
{
class Component;
}

// Where a ray met the world: the point, the surface normal there and the
// collider (a component) it hit.
struct WorldRaycastHit
{
    Vector3f point = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f normal = Vector3f(0.0f, 0.0f, 0.0f);
    Velto::Component* collider = nullptr;
};

class GameManager : public Object
{
    VELTO_DECLARE_ABSTRACT_CLASS(GameManager, Object)
public:
    GameManager(BaseAllocator* allocator, int32_t mode);
    // Clears every manager-table slot holding this manager.
    ~GameManager() override;

    virtual void SyncCharacterControllers();
    virtual void ResetInterpolatedTransforms();
    virtual void UpdateSmoothedDeltaTime();
    virtual void FixedUpdate();
    virtual void Interpolate();
    virtual void RecreateSceneIfEmpty();
    // An occlusion test for code that must not depend on physics; false unless
    // the physics manager answers it.
    virtual bool RaycastAny(const Ray& ray, float distance, int32_t layerMask);
    // The nearest hit within the distance on the layers of the mask, for code
    // that must not depend on physics (particle world collision); no hit
    // unless the physics manager answers it.
    virtual bool Raycast(const Ray& /*ray*/, float /*distance*/, WorldRaycastHit& /*hit*/, int32_t /*layerMask*/)
    {
        return false;
    }
    virtual void SimulateImmediate();
    virtual void ResetNetworkSettings();
    virtual void NetworkUpdate();
};

// Managers that live for the whole run. Registered on behalf of the first
// global manager that registers.
class GlobalGameManager : public GameManager
{
    VELTO_DECLARE_ABSTRACT_CLASS(GlobalGameManager, GameManager)
    // Root "GlobalGameManager", no fields: managers without settings of their own use it as it is.
    VELTO_DECLARE_TRANSFER(GlobalGameManager)
public:
    GlobalGameManager(BaseAllocator* allocator, int32_t mode);

    // The registered name of the object's class.
    const char* GetName() const override;
};

// Managers that belong to the loaded scene.
class LevelGameManager : public GameManager
{
    VELTO_DECLARE_ABSTRACT_CLASS(LevelGameManager, GameManager)
    // Root typed "GameManager", no fields.
    VELTO_DECLARE_TRANSFER(LevelGameManager)
public:
    LevelGameManager(BaseAllocator* allocator, int32_t mode);

    // The registered name of the object's class.
    const char* GetName() const override;
};
