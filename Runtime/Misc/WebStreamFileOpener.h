#pragma once
// Hands the files of a decoded web stream (memory variant) to the persistent
// manager, which opens each as a serialized file straight from the stream's
// blocks. InstallWebStreamFileOpener puts the persistent manager behind it;
// until then the default opens nothing and says so. Reaching the persistent
// manager through this seam lets the web stream code be built and tested
// without one.

#include <cstddef>
#include <cstdint>
#include <string>

class VeltoWebStream;

class WebStreamFileOpener
{
public:
    virtual ~WebStreamFileOpener() = default;

    // The persistent manager's lock, held around the check and the opening so
    // the loading thread cannot open the same files in between.
    virtual void Lock() {}
    virtual void Unlock() {}
    // A serialized file of that name is open already.
    virtual bool HasOpenStream(const std::string& /*pathName*/) { return false; }
    // Opens pathName over [baseOffset, baseOffset + size) of the decoded body
    // held in `blocks` (102400 bytes each, totalSize bytes in all).
    virtual bool OpenFileFromMemory(const std::string& /*pathName*/, uint8_t** /*blocks*/, size_t /*totalSize*/,
                                    size_t /*baseOffset*/, size_t /*size*/)
    {
        return false;
    }
    // Closes a file opened through OpenFileFromMemory.
    virtual void UnloadFile(const std::string& /*pathName*/) {}
};

// Null restores the default. Installed at start-up on the main thread.
void SetWebStreamFileOpener(WebStreamFileOpener* opener);
WebStreamFileOpener& GetWebStreamFileOpener();

// Installs the opener that works through the current persistent manager
// (PersistentManager::Get()); while there is none it opens nothing, as the
// default does, so it may stay installed across managers. Main thread.
void InstallWebStreamFileOpener();

enum OpenWebStreamFilesResult
{
    kWebStreamFilesOpened = 0,
    // The stream has no memory file stream or an empty directory.
    kWebStreamFilesNone = 1,
    // A file of the same name is open: nothing was opened.
    kWebStreamFilesAlreadyOpen = 2,
    // Opening one failed; those opened before it are closed again (still under
    // the lock), as they read from blocks the caller is about to give up.
    kWebStreamFilesOpenFailed = 3,
};

// Main thread, on a ready stream: under the opener's lock checks every file of
// the directory, then opens them all in directory order. `failedName` (may be
// null) receives the file that stopped it.
OpenWebStreamFilesResult OpenWebStreamFilesFromMemory(VeltoWebStream& stream, WebStreamFileOpener& opener,
                                                      std::string* failedName);
