/*
 * Keeps one process-wide table that maps fixed slot numbers to manager pointers and class
 * identifiers. Both are reached through State, which creates the table on first use, so lookups
 * work at any point of start-up. The table does not own the managers: Set only stores a pointer,
 * and ForgetManager takes it out again. The class identifiers stay undefined until InitClassIDs
 * has resolved the slot names.
 */
#include "Runtime/BaseClasses/ManagerContext.h"

#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Registered class names of the slots, in slot order.
constexpr const char* kSlotClassNames[kManagerCount] = {
    "PlayerSettings",      "InputManager",          "TagManager",
    "AudioManager",        "ScriptMapper",          "MonoManager",
    "RenderManager",       "TimeManager",           "AnimationManager",
    "DelayedCallManager",  "PhysicsManager",        "BuildSettings",
    "NotificationManager", "QualitySettings",       "ResourceManager",
    "NetworkManager",      "MasterServerInterface", "Scene",
    "RenderSettings",      "HaloManager",           "LightmapSettings",
};

struct ManagerTableState
{
    ManagerTableState()
    {
        // A std::array of pointers or integers starts with indeterminate values, so both are
        // filled here; an unset slot has to read as null.
        slots.fill(nullptr);
        classIDs.fill(CLASS_Undefined);
    }
    ManagerTable::SlotArray slots;
    std::array<int32_t, kManagerCount> classIDs;
};

// Lives until exit: managers destroyed by static destructors still clear their slots.
ManagerTableState& State()
{
    static ManagerTableState* state = new ManagerTableState;
    return *state;
}

bool IsValidSlot(int32_t slot)
{
    return slot >= 0 && slot < kManagerCount;
}

const bool gWorldIsRunning = true;
} // namespace

GameManager* ManagerTable::Get(int32_t slot)
{
    return IsValidSlot(slot) ? State().slots[static_cast<size_t>(slot)] : nullptr;
}

GameManager* ManagerTable::GetOrNull(int32_t slot)
{
    return Get(slot);
}

void ManagerTable::Set(int32_t slot, GameManager* manager)
{
    if (!IsValidSlot(slot))
        return;
    // A null manager empties the slot and leaves the console as it is.
    State().slots[static_cast<size_t>(slot)] = manager;
    // Console text waits for the player settings.
    if (slot == kPlayerSettings && manager)
        SetConsoleOpen(true);
}

// Writes through this reference bypass Set, so filling slot 0 this way does not open the console.
ManagerTable::SlotArray& ManagerTable::Slots()
{
    return State().slots;
}

int32_t ManagerTable::ClassIDOfSlot(int32_t slot)
{
    return IsValidSlot(slot) ? State().classIDs[static_cast<size_t>(slot)] : CLASS_Undefined;
}

const char* ManagerTable::ClassNameOfSlot(int32_t slot)
{
    return IsValidSlot(slot) ? kSlotClassNames[slot] : "";
}

void ManagerTable::InitClassIDs()
{
    ManagerTableState& state = State();
    // Names and slots are matched by position alone, so kSlotClassNames must keep the order of
    // ManagerSlot.
    for (int32_t slot = 0; slot < kManagerCount; ++slot)
        state.classIDs[static_cast<size_t>(slot)] = Object::ClassIDForName(kSlotClassNames[slot]);
}

void ManagerTable::ForgetManager(const GameManager* manager)
{
    if (!manager)
        return;
    // Only addresses are compared, so a destructor can call this. The loop goes on after a match
    // because Set lets one manager occupy several slots.
    for (GameManager*& slot : State().slots)
    {
        if (slot == manager)
            slot = nullptr;
    }
}

GameManager* GetManagerOrNull(int32_t slot)
{
    return ManagerTable::GetOrNull(slot);
}

NotificationManager* GetNotificationManager()
{
    return GetManagerOfClassOrNull<NotificationManager>(kNotificationManager);
}

TagManager* GetTagManagerOrNull()
{
    return GetManagerOfClassOrNull<TagManager>(kTagManager);
}

bool IsWorldRunning()
{
    return gWorldIsRunning;
}
