#include "Runtime/Misc/WebStreamFileOpener.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
InstalledInterface<WebStreamFileOpener> gOpener;

class PersistentManagerWebStreamOpener final : public WebStreamFileOpener
{
public:
    void Lock() override
    {
        if (PersistentManager* manager = PersistentManager::Get())
            manager->Lock();
    }
    void Unlock() override
    {
        if (PersistentManager* manager = PersistentManager::Get())
            manager->Unlock();
    }
    bool HasOpenStream(const std::string& pathName) override
    {
        PersistentManager* manager = PersistentManager::Get();
        return manager != nullptr && manager->HasOpenStream(pathName);
    }
    bool OpenFileFromMemory(const std::string& pathName, uint8_t** blocks, size_t totalSize, size_t baseOffset,
                            size_t size) override
    {
        PersistentManager* manager = PersistentManager::Get();
        if (manager == nullptr || baseOffset > totalSize || size > totalSize - baseOffset)
            return false;
        // The serialized file's cache must end where the file ends: its header
        // size is checked against the cache size from the base offset.
        return manager->OpenFileFromMemory(pathName, blocks, baseOffset, baseOffset + size);
    }
    void UnloadFile(const std::string& pathName) override
    {
        if (PersistentManager* manager = PersistentManager::Get())
            manager->UnloadFile(pathName);
    }
};
PersistentManagerWebStreamOpener gPersistentManagerOpener;
} // namespace

void SetWebStreamFileOpener(WebStreamFileOpener* opener)
{
    gOpener.Install(opener);
}

WebStreamFileOpener& GetWebStreamFileOpener()
{
    return gOpener.Get();
}

void InstallWebStreamFileOpener()
{
    gOpener.Install(&gPersistentManagerOpener);
}

OpenWebStreamFilesResult OpenWebStreamFilesFromMemory(VeltoWebStream& stream, WebStreamFileOpener& opener,
                                                      std::string* failedName)
{
    CompressedFileStream* fileStream = stream.GetFileStream();
    if (fileStream == nullptr || fileStream->IsCachedToDisk())
        return kWebStreamFilesNone;
    CompressedFileStreamMemory& memory = static_cast<CompressedFileStreamMemory&>(*fileStream);
    const std::vector<CompressedFileStream::Entry>& directory = memory.GetDirectory();
    if (directory.empty())
        return kWebStreamFilesNone;

    struct Locker
    {
        explicit Locker(WebStreamFileOpener& o) : opener(o) { opener.Lock(); }
        ~Locker() { opener.Unlock(); }
        WebStreamFileOpener& opener;
    } locker(opener);

    for (const CompressedFileStream::Entry& entry : directory)
    {
        if (opener.HasOpenStream(entry.name))
        {
            if (failedName != nullptr)
                *failedName = entry.name;
            return kWebStreamFilesAlreadyOpen;
        }
    }
    for (size_t i = 0; i < directory.size(); ++i)
    {
        const CompressedFileStream::Entry& entry = directory[i];
        if (!opener.OpenFileFromMemory(entry.name, memory.GetBlocks(), memory.GetDecompressedBytes(), entry.start,
                                       entry.end - entry.start))
        {
            if (failedName != nullptr)
                *failedName = entry.name;
            // Every name was checked to be closed above, so each file before
            // this one was opened by this call. Left open they would keep the
            // names taken (a corrected stream would be refused as a duplicate)
            // and read from this stream's blocks after it is freed.
            for (size_t k = 0; k < i; ++k)
                opener.UnloadFile(directory[k].name);
            return kWebStreamFilesOpenFailed;
        }
    }
    return kWebStreamFilesOpened;
}
