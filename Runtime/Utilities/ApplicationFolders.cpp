/*
 * Forwards folder queries to the installed ApplicationFolders object and builds the Documents and
 * Caches paths from its home folder.
 */
#include "Runtime/Utilities/ApplicationFolders.h"

#include "Runtime/Utilities/InstalledInterface.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
InstalledInterface<ApplicationFolders> gFolders;

std::string UnderHome(const char* folder)
{
    const std::string home = GetPlayerHomeFolder();
    // An empty home is passed on as it is, so no path is built from the folder name alone.
    return home.empty() ? home : JoinPath(home, folder);
}
} // namespace

void SetApplicationFolders(ApplicationFolders* folders)
{
    gFolders.Install(folders);
}

ApplicationFolders& GetApplicationFolders()
{
    return gFolders.Get();
}

std::string GetPlayerHomeFolder()
{
    return gFolders.Get().GetPlayerHomeFolder();
}

std::string GetApplicationBundlePath()
{
    return gFolders.Get().GetApplicationBundlePath();
}

std::string GetDocumentsPath()
{
    return UnderHome("Documents");
}

std::string GetCachesPath()
{
    return UnderHome("Caches");
}
