#include "Classes/RegisterMonoModules.h"

#include "Runtime/Misc/PlayerStartup.h"

#include <dlfcn.h>

#include <cstdio>

namespace
{
// The managed modules of the build, in registration order. Under the JIT the
// runtime loads them from the assembly folder itself.
const char* const kManagedModules[] = {"Assembly-CSharp-firstpass", "Assembly-CSharp", "System.Core", "VeltoEngine",
                                       "mscorlib"};

// The game-center bridge's entry points, as GameCenterBinding's platform
// invoke of "__Internal" names them. The runtime finds them among the
// program's exported symbols (Debian's runtime has no table of static
// symbols to put them in), so here they are only checked.
const char* const kGameCenterEntries[] = {
    "VeltoGameCenterIsAvailable",
    "VeltoGameCenterAuthenticateLocalPlayer",
    "VeltoGameCenterIsPlayerAuthenticated",
    "VeltoGameCenterPlayerAlias",
    "VeltoGameCenterPlayerIdentifier",
    "VeltoGameCenterIsUnderage",
    "VeltoGameCenterRetrieveFriends",
    "VeltoGameCenterLoadPlayerData",
    "VeltoGameCenterLoadLeaderboardTitles",
    "VeltoGameCenterReportScore",
    "VeltoGameCenterShowLeaderboard",
    "VeltoGameCenterShowLeaderboardWithId",
    "VeltoGameCenterRetrieveScores",
    "VeltoGameCenterRetrieveScoresForLeaderboard",
    "VeltoGameCenterRetrieveScoresForPlayerId",
    "VeltoGameCenterRetrieveScoresForPlayerIdAndLeaderboard",
    "VeltoGameCenterReportAchievement",
    "VeltoGameCenterGetAchievements",
    "VeltoGameCenterResetAchievements",
    "VeltoGameCenterShowAchievements",
    "VeltoGameCenterRetrieveAchievementMetadata",
    "VeltoGameCenterShowCompletionBannerForAchievements",
};
static_assert(sizeof(kGameCenterEntries) / sizeof(kGameCenterEntries[0]) == 22);
} // namespace

int CheckGameCenterEntries()
{
    int missing = 0;
    for (const char* name : kGameCenterEntries)
    {
        if (!dlsym(RTLD_DEFAULT, name))
        {
            std::printf("-> the game-center entry point %s is not exported; scripts calling it will fail\n", name);
            ++missing;
        }
    }
    return missing;
}

void RegisterManagedModules()
{
    SetGyroscopeWanted(true);
    CheckGameCenterEntries();
    std::printf("-> registered mono modules %p\n", static_cast<const void*>(kManagedModules));
}
