/*
 * Holds the level-switching services and the shared-asset collection that a level switch fetches,
 * and supplies the built-in collection.
 */
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/SharedAssetCollection.h"
#include "Runtime/Utilities/InstalledInterface.h"

namespace
{
InstalledInterface<LevelSwitchingServices> gServices;

class UnusedAssetCollection final : public SharedAssetCollection
{
public:
    // The leading :: in the body picks the free function; without it the method would call itself
    // without end.
    void GarbageCollectSharedAssets(bool followManagedReferences) override
    {
        ::GarbageCollectSharedAssets(followManagedReferences);
    }
};

SharedAssetCollection& GetUnusedAssetCollection()
{
    static UnusedAssetCollection collection;
    return collection;
}

// The function passed here supplies the real collection, so unused assets are freed even when
// nothing was installed.
InstalledInterface<SharedAssetCollection> gCollection(&GetUnusedAssetCollection);
} // namespace

void LevelSwitchingServices::HideKeyboardIfOpen()
{
    ::HideKeyboardIfOpen();
}

void SetLevelSwitchingServices(LevelSwitchingServices* services)
{
    gServices.Install(services);
}

LevelSwitchingServices& GetLevelSwitchingServices()
{
    return gServices.Get();
}

void SetSharedAssetCollection(SharedAssetCollection* collection)
{
    gCollection.Install(collection);
}

SharedAssetCollection& GetSharedAssetCollection()
{
    return gCollection.Get();
}
