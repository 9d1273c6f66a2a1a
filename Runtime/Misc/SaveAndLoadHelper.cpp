#include "Runtime/Misc/SaveAndLoadHelper.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <map>

namespace
{
// The object of slot s in "mainData".
int32_t PathIDOfSlot(int32_t slot)
{
    return slot + 1;
}

// The slot's manager stored through the table (slot 0 opens the console).
void StoreManager(int32_t slot, GameManager* manager)
{
    ManagerTable::Set(slot, manager);
}
} // namespace

GameManager* CreateDefaultManager(int32_t classID)
{
    if (!Object::IsDerivedFromClassID(classID, CLASS_GameManager))
        return nullptr;
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    if (!object)
        return nullptr;
    object->ResetToDefaults();
    object->AfterLoad(kAfterLoadAttachedInactive);
    object->SetName(Object::ClassNameForID(classID).c_str());
    return static_cast<GameManager*>(object);
}

std::string PlayerLoadGlobalManagers(const std::string& path)
{
    PersistentManager& persistentManager = GetPersistentManager();
    for (int32_t slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        const int32_t slotClassID = ManagerTable::ClassIDOfSlot(slot);
        GameManager* manager = nullptr;
        if (slotClassID != CLASS_Undefined)
        {
            const int32_t pathID = PathIDOfSlot(slot);
            const int32_t fileClassID = persistentManager.GetClassIDOfFileObject(path, pathID);
            if (Object::IsDerivedFromClassID(fileClassID, CLASS_GlobalGameManager))
            {
                const int32_t instanceID = persistentManager.GetInstanceIDForFileObject(path, pathID);
                Object* object = PPtr<Object>(instanceID).Get();
                if (!object || !Object::IsDerivedFrom(object, slotClassID))
                    return FormatString("Could not load global game manager #%i\n", slot);
                manager = static_cast<GameManager*>(object);
            }
            else
            {
                manager = CreateDefaultManager(slotClassID);
            }
        }
        StoreManager(slot, manager);
    }

    const std::string error = ValidateManagerSlots();
    if (!error.empty())
        return FormatString("PlayerLoadGlobalManagers: %s\n", error.c_str());
    persistentManager.EnsureMinimumFileInstanceID();
    return std::string();
}

std::string ValidateManagerSlots()
{
    std::vector<Object*> managers;
    Object::FindAllDerivedObjectPointers(CLASS_GameManager, &managers, true);

    std::string error;
    for (int32_t slot = 0; slot < kManagerCount; ++slot)
    {
        StoreManager(slot, nullptr);
        const int32_t slotClassID = ManagerTable::ClassIDOfSlot(slot);
        if (slotClassID == CLASS_Undefined)
            continue;
        GameManager* found = nullptr;
        int32_t count = 0;
        for (Object* manager : managers)
        {
            if (Object::IsDerivedFrom(manager, slotClassID))
            {
                found = static_cast<GameManager*>(manager);
                ++count;
            }
        }
        if (count == 1)
            StoreManager(slot, found);
        else if (slot < kGlobalManagerCount)
            error += (count == 0 ? " Missing " : " Too many instances of ") + Object::ClassNameForID(slotClassID);
    }
    return error;
}

void FillManagerSlots(const std::vector<int32_t>& loadedManagers)
{
    // Resolving a manager still waiting for integration integrates it now, so
    // the search below sees it.
    for (int32_t instanceID : loadedManagers)
    {
        Object* object = PPtr<Object>(instanceID).Get();
        if (!object || !Object::IsDerivedFrom(object, CLASS_GameManager))
            ErrorString("manager == NULL");
    }

    std::vector<Object*> managers;
    Object::FindAllDerivedObjectPointers(CLASS_GameManager, &managers, true);
    std::map<int32_t, std::vector<GameManager*>> byClass;
    for (Object* manager : managers)
        byClass[manager->GetClassID()].push_back(static_cast<GameManager*>(manager));

    for (int32_t slot = 0; slot < kManagerCount; ++slot)
    {
        const int32_t slotClassID = ManagerTable::ClassIDOfSlot(slot);
        if (slotClassID == CLASS_Undefined)
        {
            StoreManager(slot, nullptr);
            continue;
        }
        const auto found = byClass.find(slotClassID);
        if (found == byClass.end())
        {
            StoreManager(slot, CreateDefaultManager(slotClassID));
            continue;
        }
        const std::vector<GameManager*>& candidates = found->second;
        if (candidates.size() > 1)
            ErrorString("Multiple managers are loaded of type: " + Object::ClassNameForID(slotClassID));
        // Of several, one that came with the load; else the newest file object.
        GameManager* chosen = candidates.back();
        for (GameManager* candidate : candidates)
        {
            if (std::find(loadedManagers.begin(), loadedManagers.end(), candidate->GetInstanceID()) !=
                loadedManagers.end())
                chosen = candidate;
        }
        StoreManager(slot, chosen);
    }
}
