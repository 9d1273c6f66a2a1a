/*
 * Plays a container file from disk into a VeltoWebStream in chunks, prints its directory and,
 * given a folder, copies each entry there. Bytes are held back until ParseHeader accepts them,
 * then go to the stream together, and later chunks go straight in. The decompression is waited for
 * before the error and the decoded files are looked at.
 */
#include "Tools/DataBuilder/ContainerUnpack.h"

#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Utilities/ErrorText.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

// What the engine says about a download that is no container.
static const char* const kNotAContainer = "The velto3d file is not a valid asset bundle.";

namespace
{
// Holds the one reference UnpackContainer takes with Retain, so early returns release the stream
// too. The pointer stays null until the header has parsed.
struct StreamReference
{
    VeltoWebStream* stream = nullptr;
    ~StreamReference()
    {
        if (stream != nullptr)
            stream->Release();
    }
};

struct FileCloser
{
    FILE* file;
    ~FileCloser()
    {
        if (file != nullptr)
            std::fclose(file);
    }
};

// Creates (or truncates) the file without following a link that may already
// stand under that name, so the bytes land in DIR itself.
bool WriteEntry(const CompressedFileStreamMemory& files, const CompressedFileStream::Entry& entry,
                const std::string& path, std::string* error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return FailWithError(error, "Couldn't write " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> buffer(CompressedFileStreamMemory::kBlockSize);
    // start and end are offsets into the decoded data; an entry whose start equals its end writes
    // nothing and leaves an empty file.
    uint32_t position = entry.start;
    bool ok = true;
    while (ok && position < entry.end)
    {
        uint32_t count = std::min<uint32_t>(entry.end - position, static_cast<uint32_t>(buffer.size()));
        ok = files.CopyBytes(position, count, buffer.data());
        size_t written = 0;
        // write may take fewer bytes than asked: if 1000 of 4096 go out, the next call starts at
        // buffer byte 1000 for the other 3096.
        while (ok && written < count)
        {
            ssize_t n = ::write(fd, buffer.data() + written, count - written);
            if (n < 0 && errno == EINTR)
                continue;
            // A zero return counts as failure too, otherwise the loop would never advance.
            ok = n > 0;
            written += ok ? static_cast<size_t>(n) : 0;
        }
        position += count;
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        return FailWithError(error, "Couldn't write " + path);
    return true;
}
} // namespace

int UnpackContainer(const std::string& containerPath, const std::string* outDir, std::ostream& out, std::ostream& err)
{
    FileCloser input{std::fopen(containerPath.c_str(), "rb")};
    if (input.file == nullptr)
    {
        err << "Couldn't open " << containerPath << ": " << std::strerror(errno) << "\n";
        return 1;
    }

    // Like a download: the bytes are kept until they show whether they are a
    // container, then everything goes to the stream as it arrives.
    std::vector<uint8_t> received;
    std::vector<uint8_t> chunk(kUnpackChunkSize);
    StreamReference reference;
    for (;;)
    {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), input.file);
        // A short read marks the end. A file of exactly 32768 bytes gives two full chunks and then
        // a third read of 0 bytes, which carries the last flag.
        bool last = n < chunk.size();
        if (last && std::ferror(input.file))
        {
            err << "Couldn't read " << containerPath << "\n";
            return 1;
        }
        if (reference.stream == nullptr)
        {
            received.insert(received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
            WebStreamHeader header;
            int result = VeltoWebStream::ParseHeader(header, received.data(), received.data() + received.size());
            // A file that ends while the header still needs data is refused here, so the loop
            // can't end with a null stream.
            if (result == VeltoWebStream::kNotAContainer || (result == VeltoWebStream::kMoreDataNeeded && last))
            {
                err << kNotAContainer << "\n";
                return 1;
            }
            if (result == VeltoWebStream::kParsed)
            {
                reference.stream = new VeltoWebStream();
                reference.stream->Retain();
                reference.stream->FeedDownloadData(received.data(), received.size(), last);
                // Assigning an empty vector gives the memory back, which clear() would not.
                received = std::vector<uint8_t>();
            }
        }
        else
        {
            reference.stream->FeedDownloadData(chunk.data(), n, last);
        }
        if (last)
            break;
    }

    VeltoWebStream& stream = *reference.stream;
    stream.WaitForDecompressionAndUpdate();
    if (const char* error = stream.GetError())
    {
        err << error << "\n";
        return 1;
    }
    CompressedFileStream* fileStream = stream.GetFileStream();
    // The cast below holds only for the in-memory stream, so a missing or disk-cached one must
    // leave here.
    if (fileStream == nullptr || fileStream->IsCachedToDisk())
    {
        err << kNotAContainer << "\n";
        return 1;
    }
    const CompressedFileStreamMemory& files = static_cast<const CompressedFileStreamMemory&>(*fileStream);

    if (outDir != nullptr && !CreateDirectoryRecursive(*outDir))
    {
        err << "Couldn't create the folder " << *outDir << "\n";
        return 1;
    }
    for (const CompressedFileStream::Entry& entry : files.GetDirectory())
    {
        // The line is printed before the entry is written, so on a failed write the listing ends
        // with the entry that failed, and earlier files stay in the folder.
        out << "file " << entry.name << " size " << (entry.end - entry.start) << "\n";
        if (outDir == nullptr)
            continue;
        // The stream refuses such names already; a tool writing files checks again.
        if (!IsValidWebStreamFileName(entry.name))
        {
            err << kWebStreamErrorCantReadDirectory << "\n";
            return 1;
        }
        std::string error;
        if (!WriteEntry(files, entry, JoinPath(*outDir, entry.name), &error))
        {
            err << error << "\n";
            return 1;
        }
    }
    out.flush();
    return 0;
}

int RunUnpackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty() || args.size() > 2)
    {
        err << "usage: velto-data unpack CONTAINER [DIR]\n";
        return 2;
    }
    return UnpackContainer(args[0], args.size() == 2 ? &args[1] : nullptr, out, err);
}
