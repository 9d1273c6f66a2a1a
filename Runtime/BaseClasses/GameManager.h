#pragma once
// Game managers: engine-wide services whose settings are stored with the game
// (GlobalGameManager) and per-scene services (LevelGameManager). The player
// loop drives them through the hooks declared on GameManager; every default
// does nothing, so a manager that does not override a hook ignores it.
//
// Managers are found through the manager table (ManagerContext.h); destroying
// a manager empties every slot that holds it.

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/SerializeUtility.h"

class Ray;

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
