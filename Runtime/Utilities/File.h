#pragma once
// The engine's file layer: an open stdio stream with a tracked position,
// whole-file helpers, directory operations and the application folders.
// Relative paths are resolved against one base folder (the data folder).

#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

enum FileAccessMode
{
    kReadPermission = 0, // "rb"
    kWritePermission = 1, // "wb": create or truncate
    kReadWritePermission = 2, // "r+b": an existing file
    kAppendPermission = 3, // "ab"
};

enum FileOpenFlags
{
    kNormalBehavior = 0,
    kSilentReturnOnOpenFail = 1, // no message when opening fails
    kRetryOpen = 2, // up to 5 attempts, 0.2 s apart on the engine clock
};

// flock operations.
enum FileLockOperation
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileLockUnlock = 8,
};

constexpr int kFileOpenAttempts = 5;
constexpr double kFileOpenRetryWait = 0.2;

class File : private NonCopyable
{
public:
    File();
    // Closes a stream that is still open (quietly).
    ~File();

    // Closes what is open, then opens the path (made absolute) in the mode.
    [[nodiscard]] bool Open(const std::string& path, int accessMode, int flags = kNormalBehavior);
    // Always true; a failing fclose is logged.
    bool Close();

    // Seeks only when the offset differs from the known position. Returns the
    // bytes read (a short count at the end of the file is no error); 0 and a
    // position of -1 after a failed seek or read.
    size_t Read(int64_t offset, void* buffer, size_t length);
    [[nodiscard]] bool Write(int64_t offset, const void* data, size_t length);
    // Writes at the stream's current position.
    [[nodiscard]] bool Append(const void* data, size_t length);
    // flock with the operation; without waiting it does not block.
    bool Lock(int operation, bool wait);

    bool IsOpen() const { return m_File != nullptr; }
    int64_t GetPosition() const { return m_Position; }
    const std::string& GetPath() const { return m_Path; }

private:
    bool SeekTo(int64_t offset);

    enum LastOperation
    {
        kNone,
        kRead,
        kWrite
    };

    int64_t m_Position;
    std::string m_Path;
    FILE* m_File;
    // The C library needs a seek between reading and writing a stream.
    LastOperation m_LastOperation;
};

// Whole-file operations (paths made absolute first).
int64_t GetFileLength(const std::string& path); // 0 when it cannot be opened
[[nodiscard]] bool ReadTextFile(std::string& out, const std::string& path);
[[nodiscard]] bool ReadFileBytes(const std::string& path, void* buffer, size_t length);
// Writes a temporary file beside the target, syncs it and renames it over the
// target, so a crash never leaves a half-written file. An open failure is
// logged, unless `flags` holds kSilentReturnOnOpenFail; errno then says why.
[[nodiscard]] bool WriteBytesToFile(const void* data, size_t length, const std::string& path,
                                    int flags = kNormalBehavior);

// The base folder relative paths are resolved against.
std::string GetBaseFolder();
void SetBaseFolder(const std::string& path);
// An absolute path unchanged, else JoinPath (base folder, path).
std::string MakeAbsolutePath(const std::string& path);

bool IsDirectoryCreated(const std::string& path);
bool IsFileCreated(const std::string& path); // a regular file
// False when a file of that name is in the way; true when the directory exists or was made (0755).
[[nodiscard]] bool CreateDirectory(const std::string& path);
// Every missing folder of the path is made; false when a file is in the way or mkdir fails.
[[nodiscard]] bool CreateDirectoryRecursive(const std::string& path);

// Empty, ".x", "cvs" in any case, "x~", and "x.tmp" (any case, four characters or more).
bool IsIgnoredFileName(const char* name, size_t length);
inline bool IsIgnoredFileName(const std::string& name)
{
    return IsIgnoredFileName(name.data(), name.size());
}
// Inserts JoinPath (path as given, name) for every entry that is not ignored.
// The set sorts the listing in byte order. False when the folder cannot be opened.
[[nodiscard]] bool ListDirectory(const std::string& path, std::set<std::string>& out);
// Deletes the path; a folder depth-first with everything in it (ignored names
// too). Symbolic links are removed, never followed. Stops at the first error.
// Returns 0 or the errno of that error.
int DeleteRecursive(const std::string& path);
bool DeleteFileOrDirectory(const std::string& path);
// A regular file is in use when it cannot be opened for reading or another
// process holds a lock on it; a folder when anything listed below it is.
bool IsFileOrDirectoryInUse(const std::string& path);

// Application folders (see ApplicationFolders.h); each is empty when the host gave none.
std::string GetDataFolderPath(); // bundle + "/Data"
std::string GetPersistentDataPath(); // the Documents folder, made when missing; empty on failure
std::string GetTemporaryCachePath(); // the Caches folder, the same way
