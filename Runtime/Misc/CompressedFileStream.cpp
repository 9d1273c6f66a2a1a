/*
 * Decodes a web container's LZMA body chunk by chunk and stores the result either in memory blocks
 * or in files of a disk-cache folder. Feed reads the header from the first chunk, then runs the
 * decoder; each filled output buffer goes to the variant's ProcessDecompressedData, and only
 * afterwards does the decoded count rise, so a reader that sees a count can rely on the bytes
 * below it. ReadDirectory parses the file list at the start of the body and hands each entry to
 * the variant's AddFile. The first error stops all later decoding. Finish ends the work, and for
 * the disk cache it also turns the temporary folder into the cache entry.
 */
#include "Runtime/Misc/CompressedFileStream.h"

#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// SetError stores the pointer itself and not a copy, so these texts have to outlive every stream,
// as string literals do.
const char* const kWebStreamErrorCantParseHeader = "Invalid Velto Web File (Can't parse header).";
const char* const kWebStreamErrorCantDecodeProperties = "Invalid Velto Web File (Couldn't Decode Properties).";
const char* const kWebStreamErrorDecompressionFailure = "Invalid Velto Web File (Decompression Failure).";
const char* const kWebStreamErrorCantReadDirectory = "Invalid Velto Web File (Can't read Directory).";
const char* const kWebStreamErrorBadFileLength = "Bad file length.";
const char* const kWebStreamErrorOutOfMemory = "Not enough memory to decompress the file.";
const char* const kWebStreamErrorNoDiskCache = "The asset bundle disk cache is not available.";
const char* const kWebStreamErrorNotEnoughCacheSpace = "Not enough space in cache to write file.";
const char* const kWebStreamErrorCantWriteCacheFile = "Couldn't write to cache file!";
const char* const kWebStreamErrorCantWriteCacheHeader = "Couldn't write cache header file.";
const char* const kWebStreamErrorCantRemoveCachedFile = "Couldn't remove existing cached file.";
const char* const kWebStreamErrorCantMoveCacheData = "Couldn't move cache data into place.";

// Any ".." is refused, even inside a longer name such as "a..b". "__info" and "__lock" are names
// the disk cache uses for its own files in the same folder.
bool IsValidWebStreamFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name != "__info" && name != "__lock";
}

// Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
static uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

CompressedFileStream::CompressedFileStream() = default;

CompressedFileStream::~CompressedFileStream()
{
    FreeDecoder();
}

// The exchange succeeds only while the stored error is still null, so when both threads report
// one, the later call changes nothing.
void CompressedFileStream::SetError(const char* error)
{
    const char* expected = nullptr;
    m_Error.compare_exchange_strong(expected, error, std::memory_order_acq_rel);
}

// Can run more than once, for example from Finish and then from the destructor: the cleared flag
// keeps lzma_end from being called again.
void CompressedFileStream::FreeDecoder()
{
    if (m_DecoderAllocated)
        lzma_end(&m_Decoder);
    m_DecoderAllocated = false;
    m_OutputBuffer.reset();
}

void CompressedFileStream::Finish()
{
    FreeDecoder();
}

void CompressedFileStream::Feed(const uint8_t* bytes, size_t length)
{
    if (GetError() != nullptr)
        return;
    // A relaxed load is enough here, because the flag is set on this same thread in
    // ReadProperties.
    if (!m_PropertiesRead.load(std::memory_order_relaxed))
    {
        if (!ReadProperties(bytes, length))
            return;
        bytes += kLzmaHeaderSize;
        length -= kLzmaHeaderSize;
    }
    Decompress(bytes, length);
}

// Checks everything the header asks for before setting up the decoder, and sets the properties
// flag last. On failure the flag stays false and an error is set, which makes later Feed calls
// return at once.
bool CompressedFileStream::ReadProperties(const uint8_t* bytes, size_t length)
{
    if (length < kLzmaHeaderSize)
    {
        SetError(kWebStreamErrorCantDecodeProperties);
        return false;
    }

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, bytes, 5) != LZMA_OK)
    {
        SetError(kWebStreamErrorCantDecodeProperties);
        return false;
    }
    // liblzma allocated the options with malloc, since no allocator was passed, so free releases
    // them on every return below.
    std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(static_cast<lzma_options_lzma*>(filters[0].options),
                                                                &std::free);
    if (options->dict_size > kMaxWebStreamDictionarySize)
    {
        SetError(kWebStreamErrorCantDecodeProperties);
        return false;
    }

    uint64_t declared = 0;
    // Goes from the last byte down because the size is little-endian. Size bytes 00 00 10 00 00 00
    // 00 00 give 0x100000, which is 1048576.
    for (int i = 7; i >= 0; --i)
        declared = (declared << 8) | bytes[5 + i];
    // All ones is the "size unknown" mark of .lzma files; a container always
    // states its size. Anything above the cap is refused before allocating.
    if (declared > kMaxWebStreamUncompressedSize)
    {
        SetError(kWebStreamErrorBadFileLength);
        return false;
    }
    // Loses nothing: the check above limits the value to 1 << 30.
    uint32_t uncompressedSize = static_cast<uint32_t>(declared);

    // The decoder knows the size: it stops there and accepts an end marker
    // right after it (other encoders write one), nothing else. A dictionary
    // larger than the whole body is never used, so it is not allocated either.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, uncompressedSize);
    // A body of 300000 bytes with an 8 MiB dictionary gets 300000; a body of 100 bytes gets
    // LZMA_DICT_SIZE_MIN, the smallest size liblzma takes.
    options->dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, std::min(options->dict_size, uncompressedSize));

    m_Decoder = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&m_Decoder, filters);
    if (rc != LZMA_OK)
    {
        lzma_end(&m_Decoder);
        SetError(rc == LZMA_MEM_ERROR ? kWebStreamErrorOutOfMemory : kWebStreamErrorCantDecodeProperties);
        return false;
    }
    m_DecoderAllocated = true;

    m_OutputBuffer.reset(new (std::nothrow) uint8_t[kOutputBufferSize]);
    if (!m_OutputBuffer)
    {
        FreeDecoder();
        SetError(kWebStreamErrorOutOfMemory);
        return false;
    }
    // The size is stored before the flag, so a thread that sees ArePropertiesRead() return true
    // also reads the real size and not 0.
    m_UncompressedSize.store(uncompressedSize, std::memory_order_release);
    m_PropertiesRead.store(true, std::memory_order_release);
    return true;
}

// Runs the decoder until the input is used up and no full output buffer hints at more. The decoder
// keeps its state between calls, so a chunk may end at any byte of the compressed data.
void CompressedFileStream::Decompress(const uint8_t* bytes, size_t length)
{
    // Once the decoder has reached the declared size, further input (an
    // encoder's padding, a longer download) is not decoded.
    bool produceMore = true;
    while (!m_DecoderEnded && (length > 0 || produceMore))
    {
        m_Decoder.next_in = bytes;
        m_Decoder.avail_in = length;
        // Output starts at the front of the buffer on each pass, which is where
        // ProcessDecompressedData looks for it. The previous pass has already been stored by then.
        m_Decoder.next_out = m_OutputBuffer.get();
        m_Decoder.avail_out = kOutputBufferSize;
        lzma_ret rc = lzma_code(&m_Decoder, LZMA_RUN);
        size_t consumed = length - m_Decoder.avail_in;
        size_t produced = kOutputBufferSize - m_Decoder.avail_out;

        // LZMA_BUF_ERROR only says that no progress was possible with the input at hand. It is not
        // treated as damage; the loop ends and the next Feed continues.
        if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR)
        {
            SetError(rc == LZMA_MEM_ERROR ? kWebStreamErrorOutOfMemory : kWebStreamErrorDecompressionFailure);
            return;
        }
        if (produced > 0)
        {
            uint32_t done = GetDecompressedBytes();
            // The decoder never passes the size it was given; check anyway,
            // the variants index their storage with it.
            if (produced > GetUncompressedSize() - done)
            {
                SetError(kWebStreamErrorDecompressionFailure);
                return;
            }
            if (!ProcessDecompressedData(produced))
                return;
            // Stored after the variant has placed the bytes, with release order, so the main
            // thread never sees a count that covers bytes still being copied.
            m_DecompressedBytes.store(done + static_cast<uint32_t>(produced), std::memory_order_release);
        }
        bytes += consumed;
        length -= consumed;
        if (rc == LZMA_STREAM_END)
            m_DecoderEnded = true;
        // A call that neither consumes nor produces waits for more input.
        if (consumed == 0 && produced == 0)
            break;
        // A full output buffer may leave decoded bytes inside the decoder.
        produceMore = produced == kOutputBufferSize;
    }
}

// The layout is a big-endian entry count, then for each entry a NUL-terminated name, a 32-bit
// offset and a 32-bit size. The old list is dropped first because the memory variant parses the
// directory again on each progress update.
bool CompressedFileStream::ReadDirectory(const uint8_t* bytes, size_t length)
{
    m_Directory.clear();
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    uint64_t declared = GetUncompressedSize();

    // Clears the entries added so far, so a failed read leaves an empty directory and not half of
    // one.
    auto fail = [this] {
        m_Directory.clear();
        SetError(kWebStreamErrorCantReadDirectory);
        return false;
    };

    if (end - p < 4)
        return fail();
    uint32_t count = ReadBigEndian32(p);
    p += 4;
    // Each entry takes at least a one-character name, its NUL and two words.
    if (count > static_cast<size_t>(end - p) / 10)
        return fail();

    for (uint32_t i = 0; i < count; ++i)
    {
        // The search is limited to the remaining bytes; a name without its NUL, or no bytes left,
        // gives null and fails.
        const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (nul == nullptr)
            return fail();
        std::string name(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
        p = nul + 1;
        if (end - p < 8)
            return fail();
        // Held in 64 bits so that offset + size cannot wrap round and pass the comparison with the
        // declared size.
        uint64_t offset = ReadBigEndian32(p);
        uint64_t size = ReadBigEndian32(p + 4);
        p += 8;
        if (!IsValidWebStreamFileName(name) || offset + size > declared)
            return fail();
        AddFile(name, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + size));
    }
    return true;
}

// ---------------------------------------------------------------------------

CompressedFileStreamMemory::~CompressedFileStreamMemory()
{
    // Blocks the decoder never reached are null, which delete[] accepts.
    for (size_t i = 0; i < m_BlockCount; ++i)
        delete[] m_Blocks[i];
}

// Copies the output into fixed-size blocks, splitting it where it crosses a block boundary. The
// pointer array is sized once, on the first output, and does not move afterwards, so pointers into
// it stay valid while decoding goes on.
bool CompressedFileStreamMemory::ProcessDecompressedData(size_t n)
{
    uint32_t uncompressedSize = GetUncompressedSize();
    if (!m_Blocks)
    {
        // A body of 250000 bytes gets 3 blocks; one of exactly 102400 gets 2, the second of which
        // stays null.
        m_BlockCount = uncompressedSize / kBlockSize + 1;
        m_Blocks.reset(new (std::nothrow) uint8_t*[m_BlockCount]());
        if (!m_Blocks)
        {
            PrintConsole("Could not allocate decompress buffer blocks array (size %d)\n",
                         static_cast<int>(uncompressedSize));
            // The destructor loops up to this count, so it must be 0 when there is no array.
            m_BlockCount = 0;
            SetError(kWebStreamErrorOutOfMemory);
            return false;
        }
    }

    // Blocks are made as the decoder reaches them, so a container that
    // declares more than it holds costs only what it holds.
    size_t position = GetDecompressedBytes();
    const uint8_t* source = GetOutputBuffer();
    while (n > 0)
    {
        size_t block = position / kBlockSize;
        size_t offset = position % kBlockSize;
        if (block >= m_BlockCount)
        {
            SetError(kWebStreamErrorDecompressionFailure);
            return false;
        }
        if (m_Blocks[block] == nullptr)
        {
            m_Blocks[block] = new (std::nothrow) uint8_t[kBlockSize];
            if (m_Blocks[block] == nullptr)
            {
                PrintConsole("Could not allocate small decompress buffer block (size %d)\n",
                             static_cast<int>(kBlockSize));
                SetError(kWebStreamErrorOutOfMemory);
                return false;
            }
        }
        // At position 200000 the block is 1 and the offset 97600, so at most 4800 bytes are copied
        // before the loop moves on to block 2.
        size_t count = std::min(n, kBlockSize - offset);
        std::memcpy(m_Blocks[block] + offset, source, count);
        source += count;
        position += count;
        n -= count;
    }
    return true;
}

void CompressedFileStreamMemory::AddFile(const std::string& name, uint32_t start, uint32_t end)
{
    // A file ending at 500 is left out while 400 bytes are decoded, and appears in a later read of
    // the directory.
    if (end <= GetDecompressedBytes())
        m_Directory.push_back(Entry{name, end, start});
}

bool CompressedFileStreamMemory::ReadDirectoryFromBlocks()
{
    // A count above 0 means block 0 exists, as the count is raised only after the copy into the
    // blocks.
    uint32_t decoded = GetDecompressedBytes();
    if (decoded == 0)
        return true;
    // The directory lives in the first block; never read past it.
    return ReadDirectory(m_Blocks[0], std::min<size_t>(decoded, kBlockSize));
}

bool CompressedFileStreamMemory::CopyBytes(uint32_t offset, uint32_t size, void* destination) const
{
    uint64_t end = uint64_t(offset) + size;
    // Also guarantees that each block touched below is allocated, since all bytes under the
    // decoded count have been stored.
    if (end > GetDecompressedBytes())
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t position = offset;
    size_t left = size;
    while (left > 0)
    {
        // For offset 102000 and size 1000, the first pass copies 400 bytes from block 0 and the
        // second 600 from block 1.
        size_t count = std::min(left, kBlockSize - position % kBlockSize);
        std::memcpy(out, m_Blocks[position / kBlockSize] + position % kBlockSize, count);
        out += count;
        position += count;
        left -= count;
    }
    return true;
}

// ---------------------------------------------------------------------------

CompressedFileStreamDiskCache::CompressedFileStreamDiskCache(const std::string& url, int32_t version,
                                                             std::shared_ptr<BundleCache> cache)
    : m_URL(url), m_Version(version), m_Cache(std::move(cache))
{
    // If the folder or its lock cannot be had, m_TempFolder ends up empty. No error is set here:
    // IsReadyToWrite() returns false, and the first decoded output reports the failure.
    m_TempFolder = CreateTempCacheFolder();
    if (m_TempFolder.empty())
        return;
    // A fresh file: nobody else can hold its lock yet.
    if (!m_LockFile.Open(JoinPath(m_TempFolder, kCacheLockFileName), kWritePermission) ||
        !m_LockFile.Lock(kFileLockExclusive, false))
    {
        m_LockFile.Close();
        DeleteFileOrDirectory(m_TempFolder);
        m_TempFolder.clear();
    }
}

CompressedFileStreamDiskCache::~CompressedFileStreamDiskCache()
{
    CloseDataFile();
    if (!m_Committed && !m_TempFolder.empty())
    {
        // Deleted while still locked, so no cleaner sees a lockless folder.
        DeleteFileOrDirectory(m_TempFolder);
    }
    m_LockFile.Close();
}

// Lists every file at once, unlike the memory variant: the list is needed to route the bytes still
// to come, and levels wait for the whole body anyway.
void CompressedFileStreamDiskCache::AddFile(const std::string& name, uint32_t start, uint32_t end)
{
    m_Directory.push_back(Entry{name, end, start});
}

void CompressedFileStreamDiskCache::CloseDataFile()
{
    if (m_DataFile.IsOpen())
        m_DataFile.Close();
    m_WritingIndex = -1;
}

bool CompressedFileStreamDiskCache::OpenEntryFile(size_t index)
{
    // A file that spans several output chunks stays open between them.
    if (m_WritingIndex == static_cast<ptrdiff_t>(index))
        return true;
    CloseDataFile();
    const std::string path = JoinPath(m_TempFolder, m_Directory[index].name);
    // A file reopened after another one was written keeps what it has.
    const int mode = m_Created[index] ? kReadWritePermission : kWritePermission;
    if (!m_DataFile.Open(path, mode, kSilentReturnOnOpenFail))
        return false;
    m_Created[index] = true;
    m_WritingIndex = static_cast<ptrdiff_t>(index);
    return true;
}

bool CompressedFileStreamDiskCache::ProcessDecompressedData(size_t n)
{
    const uint32_t position = GetDecompressedBytes();
    const uint32_t uncompressedSize = GetUncompressedSize();
    const uint8_t* output = GetOutputBuffer();
    // True for the first output only, as each call brings at least one byte and the count rises
    // after it.
    if (position == 0)
    {
        if (!m_Cache || m_TempFolder.empty())
        {
            SetError(kWebStreamErrorCantWriteCacheFile);
            return false;
        }
        if (m_Cache->GetFreeBytes() < uncompressedSize && !m_Cache->ReserveSpace(uncompressedSize))
        {
            SetError(kWebStreamErrorNotEnoughCacheSpace);
            return false;
        }
        if (!ReadDirectory(output, n))
            return false;
        m_Created.assign(m_Directory.size(), false);
    }

    const uint64_t chunkStart = position;
    const uint64_t chunkEnd = std::min<uint64_t>(uint64_t(position) + n, uncompressedSize);
    for (size_t i = 0; i < m_Directory.size(); ++i)
    {
        const Entry& entry = m_Directory[i];
        // The overlap of file and chunk. For chunk [262144, 524288) and file [300000, 600000),
        // 224288 bytes are taken from 37856 into the output and written at file offset 0; the next
        // chunk continues at file offset 224288.
        const uint64_t from = std::max<uint64_t>(entry.start, chunkStart);
        const uint64_t to = std::min<uint64_t>(entry.end, chunkEnd);
        // Empty files always end up here, so Finish creates them.
        if (from >= to)
            continue;
        if (!OpenEntryFile(i) || !m_DataFile.Write(static_cast<int64_t>(from - entry.start),
                                                   output + (from - chunkStart), static_cast<size_t>(to - from)))
        {
            CloseDataFile();
            SetError(kWebStreamErrorCantWriteCacheFile);
            return false;
        }
        m_BytesWritten += to - from;
        if (to == entry.end)
            CloseDataFile();
    }
    return true;
}

// Completes the folder before moving it: missing empty files, then the entry info, then removal of
// an older entry, then the rename. Each failure leaves m_Committed false, so the destructor
// deletes the temporary folder, and each path calls the base Finish to free the decoder.
void CompressedFileStreamDiskCache::Finish()
{
    CloseDataFile();
    if (GetError() != nullptr || m_TempFolder.empty() || !m_Cache)
    {
        CompressedFileStream::Finish();
        return;
    }

    std::vector<std::string> names;
    bool ok = true;
    for (size_t i = 0; i < m_Directory.size(); ++i)
    {
        names.push_back(m_Directory[i].name);
        // An empty file has no bytes to write, but the entry lists it.
        if (i < m_Created.size() && !m_Created[i])
        {
            ok = OpenEntryFile(i) && ok;
            CloseDataFile();
        }
    }
    if (!ok)
    {
        SetError(kWebStreamErrorCantWriteCacheFile);
        CompressedFileStream::Finish();
        return;
    }

    // A result of 0 bytes counts as failure; otherwise the size is added to what the cache is told
    // the entry takes up.
    const size_t infoBytes = WriteEntryInfo(m_TempFolder, names);
    if (infoBytes == 0)
    {
        SetError(kWebStreamErrorCantWriteCacheHeader);
        CompressedFileStream::Finish();
        return;
    }
    m_BytesWritten += infoBytes;

    const std::string cacheFolder = m_Cache->GetFolderPath(std::string(), true);
    const std::string entryFolder = m_Cache->GetFolderPath(BundleCache::GetEntryKey(m_URL, m_Version), false);
    if (cacheFolder.empty() || entryFolder.empty())
    {
        SetError(kWebStreamErrorCantMoveCacheData);
        CompressedFileStream::Finish();
        return;
    }
    // The old entry goes only now, when its replacement is fully written, so an earlier failure
    // leaves it usable.
    if (IsDirectoryCreated(entryFolder) || IsFileCreated(entryFolder))
    {
        // An entry another bundle has open stays: its files are read from disk.
        if (IsFileOrDirectoryInUse(entryFolder) || !DeleteFileOrDirectory(entryFolder))
        {
            SetError(kWebStreamErrorCantRemoveCachedFile);
            CompressedFileStream::Finish();
            return;
        }
    }
    // Moved while the lock is still held, so the folder is never unlocked and
    // unfinished; the lock file goes afterwards.
    if (std::rename(m_TempFolder.c_str(), entryFolder.c_str()) != 0)
    {
        SetError(kWebStreamErrorCantMoveCacheData);
        CompressedFileStream::Finish();
        return;
    }
    // From here on the destructor must not delete anything; m_TempFolder still holds the old path.
    m_Committed = true;
    // The lock file moved along with the folder, so it is now found under the entry's path.
    DeleteFileOrDirectory(JoinPath(entryFolder, kCacheLockFileName));
    m_LockFile.Close();

    PrintConsole("%s cached to %s\n", m_URL.c_str(), entryFolder.c_str());
    m_Cache->AddEntry(entryFolder, m_BytesWritten);
    CompressedFileStream::Finish();
}

// ---------------------------------------------------------------------------

static std::atomic<DiskCacheFileStreamFactory> s_DiskCacheFactory{nullptr};

// The release store pairs with the acquire load in CreateCompressedFileStream, so a thread that
// gets the factory also sees what was set up before it was installed.
void SetDiskCacheFileStreamFactory(DiskCacheFileStreamFactory factory)
{
    s_DiskCacheFactory.store(factory, std::memory_order_release);
}

// The caller owns the returned stream. Only a null URL selects the memory variant; with a URL
// there is no fallback to memory, so a missing factory or a null result from it is reported as an
// error.
CompressedFileStream* CreateCompressedFileStream(const char* cacheURL, int32_t version, const char** error)
{
    *error = nullptr;
    if (cacheURL == nullptr)
        return new CompressedFileStreamMemory();
    DiskCacheFileStreamFactory factory = s_DiskCacheFactory.load(std::memory_order_acquire);
    CompressedFileStream* stream = factory ? factory(cacheURL, version) : nullptr;
    if (stream == nullptr)
        *error = kWebStreamErrorNoDiskCache;
    return stream;
}
