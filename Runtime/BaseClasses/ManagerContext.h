#pragma once
// The manager table: 21 slots of game managers reached by fixed numbers, with
// the class identifier of each slot beside them. Slots 0-16 hold the global
// managers read from "mainData", slots 17-20 the managers of the loaded scene.
// An empty slot reads as null; callers test for it. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"

#include <array>
#include <cstdint>

class NotificationManager;
class TagManager;

enum ManagerSlot : int32_t
{
    kPlayerSettings = 0,
    kInputManager = 1,
    kTagManager = 2,
    kAudioManager = 3,
    kScriptMapper = 4,
    kMonoManager = 5,
    kRenderManager = 6,
    kTimeManager = 7,
    kAnimationManager = 8,
    kDelayedCallManager = 9,
    kPhysicsManager = 10,
    kBuildSettings = 11,
    kNotificationManager = 12,
    kQualitySettings = 13,
    kResourceManager = 14,
    kNetworkManager = 15,
    kMasterServerInterface = 16,
    kFirstLevelManager = 17,
    kScene = 17,
    kRenderSettings = 18,
    kHaloManager = 19,
    kLightmapSettings = 20,
    kManagerCount = 21,
};

namespace ManagerTable
{
typedef std::array<GameManager*, kManagerCount> SlotArray;

// The slot's manager, null when empty or out of range.
GameManager* Get(int32_t slot);
GameManager* GetOrNull(int32_t slot);
// Stores without any check: a second manager replaces the first, which stays
// alive but is no longer found. Filling slot 0 (the player settings) opens the
// console. Out-of-range slots are ignored.
void Set(int32_t slot, GameManager* manager);
// All 21 slots, for code that fills or clears them in bulk.
SlotArray& Slots();
// The slot's class identifier; -1 before InitClassIDs, when the class is not
// registered, or for a slot out of range.
int32_t ClassIDOfSlot(int32_t slot);
// The registered name each slot's class has.
const char* ClassNameOfSlot(int32_t slot);
// At engine initialisation, after the class registry is built.
void InitClassIDs();
// Empties every slot holding the manager (run by every manager's destructor).
void ForgetManager(const GameManager* manager);
} // namespace ManagerTable

GameManager* GetManagerOrNull(int32_t slot);

// The manager of a slot when it is of class T (or derived), else null.
template <class T>
T* GetManagerOfClassOrNull(int32_t slot);

// Typed accessors of the managers built in the object model.
NotificationManager* GetNotificationManager();
TagManager* GetTagManagerOrNull();

// True from program start; the player never clears it.
bool IsWorldRunning();

template <class T>
T* GetManagerOfClassOrNull(int32_t slot)
{
    GameManager* manager = ManagerTable::GetOrNull(slot);
    return manager && Object::IsDerivedFrom(manager, T::kClassID) ? static_cast<T*>(manager) : nullptr;
}
