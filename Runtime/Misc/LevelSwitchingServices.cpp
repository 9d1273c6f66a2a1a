#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Misc/SharedAssetCollection.h"

namespace
{
LevelSwitchingServices gDefaultServices;
LevelSwitchingServices* gServices = &gDefaultServices;
SharedAssetCollection gDefaultCollection;
SharedAssetCollection* gCollection = &gDefaultCollection;
} // namespace

void SetLevelSwitchingServices(LevelSwitchingServices* services)
{
    gServices = services != nullptr ? services : &gDefaultServices;
}

LevelSwitchingServices& GetLevelSwitchingServices()
{
    return *gServices;
}

void SetSharedAssetCollection(SharedAssetCollection* collection)
{
    gCollection = collection != nullptr ? collection : &gDefaultCollection;
}

SharedAssetCollection& GetSharedAssetCollection()
{
    return *gCollection;
}
