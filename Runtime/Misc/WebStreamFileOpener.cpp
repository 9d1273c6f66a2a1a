#include "Runtime/Misc/WebStreamFileOpener.h"

#include "Runtime/Misc/VeltoWebStream.h"

static WebStreamFileOpener s_DefaultOpener;
static WebStreamFileOpener* s_Opener = nullptr;

void SetWebStreamFileOpener(WebStreamFileOpener* opener)
{
    s_Opener = opener;
}

WebStreamFileOpener& GetWebStreamFileOpener()
{
    return s_Opener != nullptr ? *s_Opener : s_DefaultOpener;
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
    for (const CompressedFileStream::Entry& entry : directory)
    {
        if (!opener.OpenFileFromMemory(entry.name, memory.GetBlocks(), memory.GetDecompressedBytes(), entry.start,
                                       entry.end - entry.start))
        {
            if (failedName != nullptr)
                *failedName = entry.name;
            return kWebStreamFilesOpenFailed;
        }
    }
    return kWebStreamFilesOpened;
}
