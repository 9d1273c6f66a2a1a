#pragma once
// The folders the player keeps files in belong to the host: the player home
// (Documents, Caches and the preferences live under it) and the application
// bundle (the folder holding Data/). The host installs its answers at start-up.
//
// Without a host there are no such folders: every query below answers an empty
// path, and callers take that as "no such folder" (no download cache, no
// screenshots, preferences not saved) rather than writing relative to the
// working or data folder.

#include <string>

class ApplicationFolders
{
public:
    virtual ~ApplicationFolders() = default;

    // Absolute paths, or empty when there is none.
    virtual std::string GetPlayerHomeFolder() { return std::string(); }
    virtual std::string GetApplicationBundlePath() { return std::string(); }
};

// Null restores the default (no folders). Installed at start-up; the queries
// may be called from any thread.
void SetApplicationFolders(ApplicationFolders* folders);
ApplicationFolders& GetApplicationFolders();

std::string GetPlayerHomeFolder();
std::string GetApplicationBundlePath();
// Home + "/Documents" and home + "/Caches"; empty when there is no home. The
// folders are not created here.
std::string GetDocumentsPath();
std::string GetCachesPath();
