/*
 * Reads, writes, lists and deletes files on a POSIX system, resolving relative paths against a
 * settable base folder. An open File keeps its stream together with the current position and the
 * kind of the last operation, so sequential calls of one kind need no seek. The whole-file helpers
 * open and close their own handles, and replacing a file goes through a synced temporary file
 * renamed over the target. Deletion walks the tree through folder descriptors rather than full
 * paths. The base folder and the test hooks are process-wide and sit behind mutexes; a File has no
 * lock of its own, so threads sharing one must take turns.
 */
#include "Runtime/Utilities/File.h"

#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/FileTestHooks.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The modes differ in what they do to an existing file: "wb" empties it, "r+b" keeps it and fails
// when it is missing, "ab" keeps it and writes at its end. An unknown mode gives null, which Open
// counts as a failed attempt.
const char* AccessModeString(int accessMode)
{
    switch (accessMode)
    {
    case kReadPermission: return "rb";
    case kWritePermission: return "wb";
    case kReadWritePermission: return "r+b";
    case kAppendPermission: return "ab";
    default: return nullptr;
    }
}

// fopen happily opens a folder for reading; nothing here wants that.
FILE* OpenStream(const std::string& absolutePath, const char* mode)
{
    FILE* stream = std::fopen(absolutePath.c_str(), mode);
    if (!stream)
        return nullptr;
    struct stat st;
    if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode))
    {
        std::fclose(stream);
        // Set after fclose, which may change errno itself.
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

std::mutex gBaseFolderMutex;
std::string gBaseFolder;

// A test hook, read from any thread that uses the file layer; a caller keeps
// its own reference, so resetting the hook meanwhile is safe.
template <class Function>
class TestHook
{
public:
    // The function is wrapped before the lock is taken. An empty one leaves the pointer null,
    // which the callers of Get read as "no hook".
    void Set(Function function)
    {
        std::shared_ptr<const Function> made;
        if (function)
            made = std::make_shared<const Function>(std::move(function));
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Function = std::move(made);
    }
    std::shared_ptr<const Function> Get()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Function;
    }

private:
    std::mutex m_Mutex;
    std::shared_ptr<const Function> m_Function;
};

TestHook<std::function<int(AtomicWriteStep)>> gAtomicWriteFault;
TestHook<std::function<void(const std::string&)>> gDeleteEntryHook;

// False with errno set when a test made the step fail.
bool AtomicWriteStepAllowed(AtomicWriteStep step)
{
    // The hook answers an errno value, with 0 letting the step go ahead. If it answers ENOSPC for
    // the rename step, WriteBytesToFile skips the rename, removes its temporary file and leaves
    // the old target as it was.
    const auto fault = gAtomicWriteFault.Get();
    const int error = fault ? (*fault)(step) : 0;
    if (error == 0)
        return true;
    errno = error;
    return false;
}
} // namespace

void SetAtomicWriteFaultForTesting(std::function<int(AtomicWriteStep step)> fault)
{
    gAtomicWriteFault.Set(std::move(fault));
}

void SetDeleteEntryHookForTesting(std::function<void(const std::string& path)> hook)
{
    gDeleteEntryHook.Set(std::move(hook));
}

File::File() : m_Position(0), m_File(nullptr), m_LastOperation(kNone)
{
}

File::~File()
{
    if (m_File)
        std::fclose(m_File);
}

bool File::Open(const std::string& path, int accessMode, int flags)
{
    // A File can be opened again without an explicit Close; the earlier stream is closed here even
    // if the new open then fails.
    Close();
    m_Path = path;
    const char* mode = AccessModeString(accessMode);
    std::string absolute = MakeAbsolutePath(path);
    int attempts = (flags & kRetryOpen) ? kFileOpenAttempts : 1;
    for (int attempt = 1;; ++attempt)
    {
        m_File = mode ? OpenStream(absolute, mode) : nullptr;
        if (m_File)
        {
            m_LastOperation = kNone;
            m_Position = 0;
            // An append stream starts at the end of the existing data, so the position is asked of
            // the stream rather than taken as 0.
            if (accessMode == kAppendPermission)
                m_Position = ftello(m_File);
            return true;
        }
        if (attempt >= attempts)
            break;
        // Reached only between attempts, so n attempts wait n - 1 times. The wait goes through the
        // clock source: with a stepped clock it returns at once and the retries follow each other
        // directly.
        WaitForSeconds(kFileOpenRetryWait);
    }
    if (!(flags & kSilentReturnOnOpenFail))
        ErrorString("Failed to open file at path: " + path);
    return false;
}

bool File::Close()
{
    if (m_File)
    {
        // The stream is gone after fclose even when it reports an error, so a failure is logged
        // and the object is still reset.
        if (std::fclose(m_File) != 0)
            ErrorString("Closing file " + m_Path);
        m_File = nullptr;
    }
    m_Path.clear();
    m_Position = 0;
    m_LastOperation = kNone;
    return true;
}

bool File::SeekTo(int64_t offset)
{
    if (offset < 0 || fseeko(m_File, static_cast<off_t>(offset), SEEK_SET) != 0)
    {
        // -1 marks the position as unknown. It matches no valid offset, so the next Read or Write
        // has to seek before it touches the stream.
        m_Position = -1;
        return false;
    }
    m_Position = offset;
    return true;
}

size_t File::Read(int64_t offset, void* buffer, size_t length)
{
    ErrorReturnIf(!m_File, "Reading failed because the file was not opened", 0);
    // Seeks when the caller jumps, and also when the last operation was a write: C streams require
    // a reposition between writing and reading, even at the same offset.
    if (offset != m_Position || m_LastOperation == kWrite)
    {
        if (!SeekTo(offset))
            return 0;
    }
    m_LastOperation = kRead;
    // The end-of-file mark is sticky; the file may have grown since.
    if (std::feof(m_File))
        std::clearerr(m_File);
    size_t got = std::fread(buffer, 1, length, m_File);
    if (got < length && std::ferror(m_File))
    {
        std::clearerr(m_File);
        m_Position = -1;
        return 0;
    }
    // Reaching the end is not an error: with 10 bytes in the file, Read(6, buffer, 8) returns 4
    // and leaves the position at 10, so a following Read at 10 needs no seek. A stream error
    // returns 0 instead.
    m_Position += static_cast<int64_t>(got);
    return got;
}

bool File::Write(int64_t offset, const void* data, size_t length)
{
    ErrorReturnIf(!m_File, "Writing failed because the file was not opened", false);
    // The mirror of the test in Read: a switch from reading to writing needs a seek even when the
    // offset already matches.
    if (offset != m_Position || m_LastOperation == kRead)
    {
        if (!SeekTo(offset))
            return false;
    }
    m_LastOperation = kWrite;
    if (std::fwrite(data, 1, length, m_File) == length)
    {
        m_Position += static_cast<int64_t>(length);
        return true;
    }
    std::clearerr(m_File);
    m_Position = -1;
    return false;
}

bool File::Append(const void* data, size_t length)
{
    ErrorReturnIf(!m_File, "Writing failed because the file was not opened", false);
    // A seek by zero moves nothing but meets the C library's rule for going from reading to
    // writing.
    if (m_LastOperation == kRead)
        fseeko(m_File, 0, SEEK_CUR);
    m_LastOperation = kWrite;
    if (std::fwrite(data, 1, length, m_File) == length)
    {
        m_Position += static_cast<int64_t>(length);
        return true;
    }
    std::clearerr(m_File);
    return false;
}

bool File::Lock(int operation, bool wait)
{
    if (!m_File)
        return false;
    // The operation is handed to flock as it is, so the lock constants must be flock's own bits.
    // Without wait, LOCK_NB makes a lock held elsewhere fail at once; with wait, a call
    // interrupted by a signal is started again.
    int op = operation | (wait ? 0 : LOCK_NB);
    int result;
    while ((result = flock(fileno(m_File), op)) != 0 && errno == EINTR && wait)
    {
    }
    return result == 0;
}

// ---------------------------------------------------------------------------
// Whole-file operations

namespace
{
// The length of an open stream, leaving it at the start; -1 on failure.
int64_t StreamLength(FILE* stream)
{
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    int64_t length = ftello(stream);
    if (fseeko(stream, 0, SEEK_SET) != 0)
        return -1;
    return length;
}
} // namespace

// A missing file, a folder and a failed seek all give 0, the same answer as an empty file.
int64_t GetFileLength(const std::string& path)
{
    FILE* stream = OpenStream(MakeAbsolutePath(path), "rb");
    if (!stream)
        return 0;
    int64_t length = StreamLength(stream);
    std::fclose(stream);
    return length < 0 ? 0 : length;
}

bool ReadTextFile(std::string& out, const std::string& path)
{
    FILE* stream = OpenStream(MakeAbsolutePath(path), "rb");
    if (!stream)
        return false;
    int64_t length = StreamLength(stream);
    if (length < 0)
    {
        std::fclose(stream);
        return false;
    }
    std::string text(static_cast<size_t>(length), '\0');
    size_t got = length > 0 ? std::fread(&text[0], 1, text.size(), stream) : 0;
    std::fclose(stream);
    // A short read counts as failure and empties the output. The earlier failures, in opening or
    // measuring, leave the output untouched.
    if (got != text.size())
    {
        out.clear();
        return false;
    }
    out.swap(text);
    return true;
}

bool ReadFileBytes(const std::string& path, void* buffer, size_t length)
{
    FILE* stream = OpenStream(MakeAbsolutePath(path), "rb");
    if (!stream)
        return false;
    int64_t fileLength = StreamLength(stream);
    // The file may be longer than asked, in which case its first bytes are read. A shorter one
    // fails before the buffer is touched: 16 bytes asked of a 10-byte file never reach fread.
    bool ok = fileLength >= 0 && static_cast<uint64_t>(fileLength) >= length &&
              std::fread(buffer, 1, length, stream) == length;
    std::fclose(stream);
    return ok;
}

// Readers of the path see either the old content or the complete new one, because the target is
// replaced by a single rename. The temporary file sits in the same folder, since rename cannot
// cross file systems.
bool WriteBytesToFile(const void* data, size_t length, const std::string& path, int flags)
{
    std::string absolute = MakeAbsolutePath(path);
    // The temporary name ends in ".tmp", so directory listings skip it.
    std::string temporary = absolute + ".XXXXXX.tmp";
    // The 4 is the length of the ".tmp" suffix that follows the six replaceable characters; the
    // two must change together.
    int fd = mkstemps(&temporary[0], 4);
    if (fd < 0 && (flags & kSilentReturnOnOpenFail))
        return false;
    ErrorReturnIf(fd < 0, "Failed to open file at path: " + path, false);
    // mkstemps creates the file for its owner alone, and the rename carries the mode along, so the
    // final file's permissions are set here.
    bool ok = fchmod(fd, 0644) == 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t written = 0;
    // write may take fewer bytes than offered. If 6 of 10 are taken, the next pass offers the
    // remaining 4 from offset 6. A result of 0 counts as failure, so the loop cannot spin.
    while (ok && written < length)
    {
        ssize_t n = ::write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += static_cast<size_t>(n);
    }
    // Synced before the rename, so the new name does not point at content that has yet to reach
    // the disk.
    ok = ok && AtomicWriteStepAllowed(kAtomicWriteSync) && fsync(fd) == 0;
    // The close comes first in the expression so that the descriptor is released even after an
    // earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && AtomicWriteStepAllowed(kAtomicWriteRename) && std::rename(temporary.c_str(), absolute.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// ---------------------------------------------------------------------------
// Paths and folders

std::string GetBaseFolder()
{
    std::lock_guard<std::mutex> lock(gBaseFolderMutex);
    return gBaseFolder;
}

void SetBaseFolder(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gBaseFolderMutex);
    gBaseFolder = path;
}

// The base folder is read at each call, so changing it redirects later uses of a relative path but
// not a File that is already open.
std::string MakeAbsolutePath(const std::string& path)
{
    if (IsAbsolutePath(path))
        return path;
    return JoinPath(GetBaseFolder(), path);
}

bool IsDirectoryCreated(const std::string& path)
{
    // Tests by opening, so a folder that exists but may not be read answers false.
    DIR* dir = opendir(MakeAbsolutePath(path).c_str());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

bool IsFileCreated(const std::string& path)
{
    struct stat st;
    return stat(MakeAbsolutePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateDirectory(const std::string& path)
{
    std::string absolute = MakeAbsolutePath(path);
    struct stat st;
    // Something already at the path decides the answer: a folder is success, a plain file is
    // failure.
    if (stat(absolute.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (mkdir(absolute.c_str(), 0755) == 0)
        return true;
    // Someone else may have made it meanwhile.
    return errno == EEXIST && stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryRecursive(const std::string& path)
{
    std::string absolute = MakeAbsolutePath(path);
    if (absolute.empty())
        return false;
    // Starts at 1 to pass over the root. "/a/b/c" makes "/a" and "/a/b" here and the full path
    // after the loop; with a trailing '/' the loop has already made the last folder. The second
    // slash of a doubled one is skipped.
    for (size_t slash = absolute.find('/', 1); slash != std::string::npos; slash = absolute.find('/', slash + 1))
    {
        if (absolute[slash - 1] == '/')
            continue;
        if (!CreateDirectory(absolute.substr(0, slash)))
            return false;
    }
    return absolute.back() == '/' || CreateDirectory(absolute);
}

// Matches hidden names, names ending in '~', "cvs" as a whole name and the ".tmp" ending, the last
// two in any letter case: "notes.TMP" is ignored, "cvs2" is not.
bool IsIgnoredFileName(const char* name, size_t length)
{
    if (length == 0 || name[0] == '.' || name[length - 1] == '~')
        return true;
    if (length == 3 && ToLower(name[0]) == 'c' && ToLower(name[1]) == 'v' && ToLower(name[2]) == 's')
        return true;
    if (length >= 4)
    {
        const char* tail = name + length - 4;
        if (tail[0] == '.' && ToLower(tail[1]) == 't' && ToLower(tail[2]) == 'm' && ToLower(tail[3]) == 'p')
            return true;
    }
    return false;
}

bool ListDirectory(const std::string& path, std::set<std::string>& out)
{
    DIR* dir = opendir(MakeAbsolutePath(path).c_str());
    if (!dir)
        return false;
    while (dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (IsIgnoredFileName(name, std::strlen(name)))
            continue;
        // Entries carry the path as the caller gave it, so a relative folder yields relative
        // entries that can be passed back to these functions. They are added to whatever the set
        // already holds.
        out.insert(JoinPath(path, name));
    }
    closedir(dir);
    return true;
}

namespace
{
// Works relative to open folder descriptors and never resolves a link, so a
// link swapped in while we work cannot send the deletion elsewhere.
// path: the entry's path as the caller gave it, for the test hook only.
int DeleteAt(int parent, const char* name, const std::string& path)
{
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Runs between looking at the entry and acting on it, so a test can swap the entry in that
    // gap.
    if (const auto hook = gDeleteEntryHook.Get())
        (*hook)(path);
    if (!S_ISDIR(st.st_mode))
        return unlinkat(parent, name, 0) == 0 ? 0 : errno;

    // O_NOFOLLOW makes this fail if the folder has become a link since fstatat looked at it.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = fdopendir(fd);
    if (!dir)
    {
        int error = errno;
        ::close(fd);
        return error;
    }
    // The names are collected before anything is deleted, because removing entries while readdir
    // walks the folder may change what it returns.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    // Byte order, so which entry an error stops at does not depend on the file system.
    std::sort(names.begin(), names.end());
    int result = 0;
    for (const std::string& child : names)
    {
        result = DeleteAt(dirfd(dir), child.c_str(), path + '/' + child);
        if (result != 0)
            break;
    }
    // Also closes fd, which the directory stream has owned since fdopendir succeeded.
    closedir(dir);
    if (result != 0)
        return result;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}
} // namespace

// Returns 0 or the errno of the first failure, at which it stops; entries deleted by then stay
// deleted. A relative path is taken from the process's working directory here, while
// DeleteFileOrDirectory resolves it against the base folder first.
int DeleteRecursive(const std::string& path)
{
    // A trailing '/' would make the system resolve a final link.
    std::string target = path;
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    if (target.empty())
        return ENOENT;
    return DeleteAt(AT_FDCWD, target.c_str(), target);
}

bool DeleteFileOrDirectory(const std::string& path)
{
    return DeleteRecursive(MakeAbsolutePath(path)) == 0;
}

// A folder is in use when one of its listed entries is, so names that ListDirectory ignores do not
// count. Links and other special files answer false, and a regular file that cannot be opened
// answers true.
bool IsFileOrDirectoryInUse(const std::string& path)
{
    struct stat st;
    if (lstat(MakeAbsolutePath(path).c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
    {
        std::set<std::string> entries;
        (void)ListDirectory(path, entries); // a folder that cannot be read has no entries in use
        for (const std::string& entry : entries)
            if (IsFileOrDirectoryInUse(entry))
                return true;
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return false;
    File file;
    if (!file.Open(path, kReadPermission))
        return true;
    // Probes by trying for an exclusive lock without waiting. flock is advisory, so this notices
    // holders of such a lock, including another File in this process, but not a program that
    // merely has the file open.
    bool inUse = !file.Lock(kFileLockExclusive, false);
    if (!inUse)
        file.Lock(kFileLockUnlock, false);
    file.Close();
    return inUse;
}

std::string GetDataFolderPath()
{
    // "Data" alone would name a folder under the base folder, which is not the bundle's.
    const std::string bundle = GetApplicationBundlePath();
    return bundle.empty() ? bundle : JoinPath(bundle, "Data");
}

// Creates the folder on demand; an empty result means there is no such path or it could not be
// made. GetTemporaryCachePath follows the same rule.
std::string GetPersistentDataPath()
{
    std::string path = GetDocumentsPath();
    if (!path.empty() && CreateDirectoryRecursive(path))
        return path;
    return std::string();
}

std::string GetTemporaryCachePath()
{
    std::string path = GetCachesPath();
    if (!path.empty() && CreateDirectoryRecursive(path))
        return path;
    return std::string();
}
