#pragma once
// A player home of its own per test, cache entries written by hand, and a
// second process that holds a lock on a file.
#include "PlatformDependent/Linux/PlayerHome.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/NonCopyable.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Installs the host's folders with the player home in a fresh folder; the
// caching manager is destroyed (worker joined) and the folders taken away afterwards.
class CacheHome
{
public:
    CacheHome()
    {
        SetPlayerHomeFolder(m_Folder.Path());
        InstallPlayerHome();
        DestroyCachingManager();
    }
    ~CacheHome()
    {
        DestroyCachingManager();
        SetApplicationFolders(nullptr);
        SetPlayerHomeFolder("");
    }
    // Spelled out, not a NonCopyable base: the base could not share an address
    // with the first member's own and would grow the class.
    CacheHome(const CacheHome&) = delete;
    CacheHome& operator=(const CacheHome&) = delete;

    const std::string& Home() const { return m_Folder.Path(); }
    std::string Shared() const { return m_Folder.Path() + "/Caches/VeltoCache/Shared"; }
    std::string Temp() const { return m_Folder.Path() + "/Caches/VeltoCache/Temp"; }

private:
    TempFolder m_Folder;
};

// An entry folder under Shared with files of the given sizes and an "__info"
// with the time (none when time is negative). Answers the folder.
inline std::string MakeCacheEntry(const CacheHome& home, const std::string& key, int64_t time,
                                  const std::map<std::string, size_t>& files)
{
    std::string folder = JoinPath(home.Shared(), key);
    EXPECT_TRUE(CreateDirectoryRecursive(folder));
    std::vector<std::string> names;
    for (const auto& file : files)
    {
        WriteRawFile(JoinPath(folder, file.first), std::vector<uint8_t>(file.second, 7));
        names.push_back(file.first);
    }
    if (time >= 0)
    {
        EXPECT_NE(WriteEntryInfo(folder, names, time), 0u);
    }
    return folder;
}

// A child process holding an exclusive lock on the file until destroyed.
// Make it before the test starts threads: the child only opens, locks, and
// waits on a pipe.
class ChildProcessLock : private NonCopyable
{
public:
    explicit ChildProcessLock(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
        {
            ADD_FAILURE() << "pipe";
            return;
        }
        m_Child = fork();
        if (m_Child == 0)
        {
            close(ready[0]);
            close(release[1]);
            const int fd = open(path.c_str(), O_RDONLY);
            const char locked = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
            if (write(ready[1], &locked, 1) != 1)
                _exit(1);
            char byte;
            // Returns when the parent closes its end.
            while (read(release[0], &byte, 1) > 0)
            {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char locked = 0;
        if (read(ready[0], &locked, 1) != 1)
            locked = 0;
        close(ready[0]);
        m_Locked = locked == 1;
        m_Release = release[1];
    }
    ~ChildProcessLock() { Release(); }

    bool IsLocked() const { return m_Locked; }
    void Release()
    {
        if (m_Release >= 0)
            close(m_Release);
        m_Release = -1;
        if (m_Child > 0)
            waitpid(m_Child, nullptr, 0);
        m_Child = -1;
    }

private:
    pid_t m_Child = -1;
    int m_Release = -1;
    bool m_Locked = false;
};
