/*
 * Works out which folders the player uses and hands them to the engine. Command-line choices are
 * made absolute and stored in globals under gMutex; gHostFolders reads them under the same lock
 * whenever the engine asks. With no home stored, the answer is worked out from the environment on
 * each call and is not cached. InstallPlayerHome has to run before the engine gets these answers.
 */
#include "PlatformDependent/Linux/PlayerHome.h"

#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex gMutex;
std::string gHomeFolder;
std::string gBundlePath;

std::string AbsoluteFromWorkingDirectory(const std::string& folder)
{
    // Empty passes through unchanged, since an empty home means the default.
    if (folder.empty() || IsAbsolutePath(folder))
        return folder;
    std::vector<char> buffer(4096);
    // ERANGE means the path did not fit, so the buffer doubles (4096, then 8192); on another
    // failure the folder stays relative.
    while (!getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE)
            return folder;
        buffer.resize(buffer.size() * 2);
    }
    return JoinPath(buffer.data(), folder);
}

std::string UserHomeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* result = nullptr;
    // The entry's strings live in buffer, so pw_dir is copied into the returned string before
    // buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return std::string();
}

class HostFolders final : public ApplicationFolders
{
public:
    std::string GetPlayerHomeFolder() override
    {
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (!gHomeFolder.empty())
                return gHomeFolder;
        }
        // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory convention asks.
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        if (dataHome && IsAbsolutePath(dataHome))
            return JoinPath(dataHome, "velto");
        std::string home = UserHomeDirectory();
        if (home.empty())
            return std::string();
        return JoinPath(home, ".local/share/velto");
    }

    std::string GetApplicationBundlePath() override
    {
        std::lock_guard<std::mutex> lock(gMutex);
        return gBundlePath;
    }
};
HostFolders gHostFolders;
} // namespace

void SetPlayerHomeFolder(const std::string& folder)
{
    std::string absolute = AbsoluteFromWorkingDirectory(folder);
    std::lock_guard<std::mutex> lock(gMutex);
    gHomeFolder = absolute;
}

void SetApplicationBundlePath(const std::string& folder)
{
    std::string absolute = AbsoluteFromWorkingDirectory(folder);
    std::lock_guard<std::mutex> lock(gMutex);
    gBundlePath = absolute;
}

void InstallPlayerHome()
{
    SetApplicationFolders(&gHostFolders);
}
