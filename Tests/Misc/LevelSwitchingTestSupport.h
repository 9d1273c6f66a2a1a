#pragma once
// Level-switching test programs: a component that records what it hears
// (wake, "OnLevelWasLoaded", "OnLevelLoadFailed", "ShiftLightmapIndex") with a reference it keeps
// alive, a class of its own derived from it, a plain asset to reference, and
// the engine start-up they need.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/GrowableArray.h"

#include <string>
#include <vector>

namespace level_tests
{
// One shared event log, main thread only: "awake <value> <mode>",
// "loaded <value> <index>", "failed <value> <index>", "shift <value> <offset>",
// and what tests add.
std::vector<std::string>& Events();

class LevelProbe : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(LevelProbe, Velto::Component, 190, false)
    VELTO_DECLARE_TRANSFER(LevelProbe)
public:
    LevelProbe(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    static void PostInitializeClass();

    void AfterLoad(int32_t mode) override;
    void LevelWasLoaded(int32_t index);
    void LevelLoadFailed(int32_t index);
    void ShiftLightmapIndex(int32_t offset);

    int32_t m_Value = 0;
    PPtr<Object> m_Strong;
};

// A class of its own derived from the probe: a game object listing it under
// the probe's class would hand it the probe's messages, and being a probe it
// records them safely.
class LevelDecoy : public LevelProbe
{
    VELTO_DECLARE_CLASS_WITH_ID(LevelDecoy, LevelProbe, 192, false)
public:
    LevelDecoy(BaseAllocator* allocator, int32_t mode) : LevelProbe(allocator, mode) {}
};

class LevelAsset : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(LevelAsset, EditorExtension, 191, false)
    VELTO_DECLARE_TRANSFER(LevelAsset)
public:
    LevelAsset(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}
    int32_t m_Value = 0;
    // In its file's resource image when the file has one.
    GrowableArray<uint8_t> m_Bytes;
};

// Class registry with the test classes, messages, manager slots, handlers.
void StartEngineForLevelTests();

// An active game object with a probe (value, optional strong reference),
// made at run time; the probe is returned.
LevelProbe* MakeProbeObject(const char* name, int32_t value, Object* strong = nullptr);
} // namespace level_tests
