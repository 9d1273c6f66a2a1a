/*
 * Supplies the plain behaviour of the manager base classes: hooks that do nothing, transfers
 * without fields and names taken from the class. The constructors only pass allocator and mode up
 * to Object. The destructor alone reaches outside the object, into the manager table.
 */
#include "Runtime/BaseClasses/GameManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS(GameManager)
VELTO_IMPLEMENT_CLASS(GlobalGameManager)
VELTO_IMPLEMENT_CLASS(LevelGameManager)
VELTO_IMPLEMENT_TRANSFER(GlobalGameManager)
VELTO_IMPLEMENT_TRANSFER_WITH_ROOT(LevelGameManager, "GameManager")

template <class TransferFunction>
void GlobalGameManager::Transfer(TransferFunction& /*transfer*/)
{
}

template <class TransferFunction>
void LevelGameManager::Transfer(TransferFunction& /*transfer*/)
{
}

GameManager::GameManager(BaseAllocator* allocator, int32_t mode) : Object(allocator, mode)
{
}

GameManager::~GameManager()
{
    // Without this the table would keep a pointer to a destroyed manager. Derived destructors run
    // before this one, so the slot still holds the manager during them.
    ManagerTable::ForgetManager(this);
}

void GameManager::SyncCharacterControllers()
{
}
void GameManager::ResetInterpolatedTransforms()
{
}
void GameManager::UpdateSmoothedDeltaTime()
{
}
void GameManager::FixedUpdate()
{
}
void GameManager::Interpolate()
{
}
void GameManager::RecreateSceneIfEmpty()
{
}
bool GameManager::RaycastAny(const Ray& /*ray*/, float /*distance*/, int32_t /*layerMask*/)
{
    return false;
}
void GameManager::SimulateImmediate()
{
}
void GameManager::ResetNetworkSettings()
{
}
void GameManager::NetworkUpdate()
{
}

GlobalGameManager::GlobalGameManager(BaseAllocator* allocator, int32_t mode) : GameManager(allocator, mode)
{
}

const char* GlobalGameManager::GetName() const
{
    // Follows the object's own class and not this base, so a derived manager is named without
    // overriding the method.
    return Object::ClassNameOf(this).c_str();
}

LevelGameManager::LevelGameManager(BaseAllocator* allocator, int32_t mode) : GameManager(allocator, mode)
{
}

const char* LevelGameManager::GetName() const
{
    return Object::ClassNameOf(this).c_str();
}
