#include "PlatformDependent/Linux/PlayerDataFiles.h"

#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Kept files of one data file before the player stops keeping more.
constexpr int kMaxKeptFiles = 100;

// The file a link at PATH names, followed to its end; PATH itself otherwise.
std::string TargetOf(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

// Writes all of CONTENTS to the open file; false with the reason when a write fails.
bool WriteAll(int fd, const std::string& contents, std::string& reason)
{
    size_t written = 0;
    while (written < contents.size())
    {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            reason = n < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// What is not a regular file (a device) cannot be replaced: it is written into.
// Without blocking, so that a pipe nobody reads refuses at once.
bool WriteInto(const std::string& path, const std::string& contents, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        reason = std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, contents, reason);
    if (::close(fd) != 0 && ok)
    {
        reason = std::strerror(errno);
        ok = false;
    }
    return ok;
}

// A new file at PATH (never one that is there) holding what SOURCE holds.
// False with EEXIST in errno when PATH is taken.
bool CopyToNewFile(const std::string& source, const std::string& path)
{
    std::string bytes;
    if (!ReadTextFile(bytes, source))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string reason;
    bool ok = WriteAll(fd, bytes, reason) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}
} // namespace

bool WritePlayerDataFile(const std::string& path, const std::string& contents, std::string& reason)
{
    reason.clear();
    const std::string target = TargetOf(path);
    struct stat status = {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return WriteInto(target, contents, reason);
    const std::string folder = GetPathDirectory(target);
    if (!folder.empty() && !IsDirectoryCreated(folder) && !CreateDirectoryRecursive(folder))
    {
        reason = "its folder cannot be made";
        return false;
    }
    errno = 0;
    // Quietly: the caller names the file once, with the reason.
    if (WriteBytesToFile(contents.data(), contents.size(), target, kSilentReturnOnOpenFail))
        return true;
    if (errno != 0)
        reason = std::strerror(errno);
    return false;
}

bool KeepUnreadablePlayerDataFile(const std::string& path, std::string& keptPath)
{
    const std::string source = TargetOf(path);
    for (int n = 1; n <= kMaxKeptFiles; ++n)
    {
        const std::string candidate = path + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
        // A hard link keeps the very file, however large, and takes no room.
        if (::link(source.c_str(), candidate.c_str()) == 0 || (errno != EEXIST && CopyToNewFile(source, candidate)))
        {
            keptPath = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}
