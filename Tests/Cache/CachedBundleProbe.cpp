// A second player for the cached-download tests: with the player home given,
// it requests the bundle through a cached download and prints what it got.
//   cached_bundle_probe HOME URL VERSION
// Output: "bundle <main asset value> loaded-from-cache <0|1>", exit status 0;
// "no bundle" and status 1 without one.
#include "PlatformDependent/Linux/PlayerHome.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s HOME URL VERSION\n", argv[0]);
        return 2;
    }
    SetMainThreadID();
    SetConsoleOpen(true);
    InitializePersistentManagerTestClasses(&RegisterPlayerClasses);
    int status = 1;
    {
        PathNamePersistentManager persistent(0, 2);
        persistent.EnsureMinimumFileInstanceID();
        SetPlayerHomeFolder(argv[1]);
        InstallPlayerHome();
        GetCachingManager().GetCurrentCache()->WaitForWorker();

        WWWCached* www = new WWWCached(argv[2], std::atoi(argv[3]));
        www->Retain();
        AssetBundle* bundle = www->GetAssetBundle();
        Object* main = bundle ? bundle->m_MainAsset.asset.Get() : nullptr;
        if (main)
        {
            std::printf("bundle %d loaded-from-cache %d\n", static_cast<RecordingAsset*>(main)->m_Value,
                        www->IsLoadedFromCache() ? 1 : 0);
            UnloadAssetBundle(*bundle, true);
            status = 0;
        }
        else
        {
            std::printf("no bundle\n");
        }
        www->Release();
        DestroyPreloadManager();
        DestroyCachingManager();
    }
    std::fflush(stdout);
    return status;
}
