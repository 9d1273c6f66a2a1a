#pragma once
// The decompressing half of a web stream: takes the compressed body of a
// container (the 13-byte LZMA header, then raw LZMA1 data), decodes it on the
// web stream's thread and keeps the decoded files somewhere: in memory
// (CompressedFileStreamMemory) or in the asset-bundle disk cache.
//
// Threads: Feed and Finish run on the decompression thread only. The decoded
// byte count, the declared size and the error are atomics, so the main thread
// may read them at any time; everything else a variant documents itself.

#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <lzma.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Error texts a web stream reports (the first one wins).
extern const char* const kWebStreamErrorCantParseHeader; // "Invalid Velto Web File (Can't parse header)."
extern const char* const kWebStreamErrorCantDecodeProperties; // "Invalid Velto Web File (Couldn't Decode Properties)."
extern const char* const kWebStreamErrorDecompressionFailure; // "Invalid Velto Web File (Decompression Failure)."
extern const char* const kWebStreamErrorCantReadDirectory; // "Invalid Velto Web File (Can't read Directory)."
extern const char* const kWebStreamErrorBadFileLength; // "Bad file length."
extern const char* const kWebStreamErrorOutOfMemory; // "Not enough memory to decompress the file."

// Limits on what a downloaded container may ask for before anything is
// allocated: the declared decoded size and the LZMA dictionary.
constexpr uint32_t kMaxWebStreamUncompressedSize = 1u << 30;
constexpr uint32_t kMaxWebStreamDictionarySize = 64u << 20;

// A name a container may give one of its files: it becomes a file name in a
// cache folder or an unpack folder, so it must stay inside that folder and must
// not collide with the cache's own files.
bool IsValidWebStreamFileName(const std::string& name);

class CompressedFileStream : private NonCopyable
{
public:
    // The LZMA header in front of the raw data: 5 property bytes, then the
    // decoded size as 8 bytes little-endian.
    static constexpr size_t kLzmaHeaderSize = 13;
    static constexpr size_t kOutputBufferSize = 262144;

    struct Entry
    {
        std::string name;
        // Byte offsets from the start of the decoded body; end = start + size.
        uint32_t end = 0;
        uint32_t start = 0;
    };

    CompressedFileStream();
    virtual ~CompressedFileStream();

    // Decompression thread: hands the next bytes of the body over. The first
    // call must carry the whole LZMA header. Does nothing once an error is set.
    void Feed(const uint8_t* bytes, size_t length);
    // Decompression thread, when the decoded size reached the declared one:
    // frees the output buffer and the decoder.
    virtual void Finish();
    virtual bool IsCachedToDisk() const = 0;

    // Main thread, from the stream's progress update: whether levels that the
    // decoded count has reached may now count as ready. The memory variant
    // reads the directory here (false when that fails); the disk-cache variant
    // waits for the decompression thread to finish.
    virtual bool CanAdvanceLevels(bool decompressionFinished) = 0;

    // Reads the directory at the start of the decoded body from `length`
    // bytes, calling AddFile for each entry. Refuses (with the directory
    // error) a count, name, offset or size that does not fit in the bytes, an
    // entry reaching past the declared size and a name IsValidWebStreamFileName
    // refuses.
    [[nodiscard]] bool ReadDirectory(const uint8_t* bytes, size_t length);
    const std::vector<Entry>& GetDirectory() const { return m_Directory; }

    const char* GetError() const { return m_Error.load(std::memory_order_acquire); }
    // Keeps the first error.
    void SetError(const char* error);

    bool ArePropertiesRead() const { return m_PropertiesRead.load(std::memory_order_acquire); }
    // The declared decoded size (0 until the properties are read).
    uint32_t GetUncompressedSize() const { return m_UncompressedSize.load(std::memory_order_acquire); }
    // Decoded bytes handed to the variant so far; everything below this count
    // is in place when it is read.
    uint32_t GetDecompressedBytes() const { return m_DecompressedBytes.load(std::memory_order_acquire); }

protected:
    // The bytes the last decoding call produced, at the start of this buffer.
    const uint8_t* GetOutputBuffer() const { return m_OutputBuffer.get(); }
    // Stores n decoded bytes from the output buffer (they belong at offset
    // GetDecompressedBytes()); false, with an error set, on failure.
    virtual bool ProcessDecompressedData(size_t n) = 0;
    virtual void AddFile(const std::string& name, uint32_t start, uint32_t end) = 0;
    std::vector<Entry> m_Directory;

private:
    [[nodiscard]] bool ReadProperties(const uint8_t* bytes, size_t length);
    void Decompress(const uint8_t* bytes, size_t length);
    void FreeDecoder();

    bool m_DecoderAllocated = false;
    bool m_DecoderEnded = false;
    lzma_stream m_Decoder = LZMA_STREAM_INIT;
    std::atomic<uint32_t> m_UncompressedSize{0};
    std::atomic<uint32_t> m_DecompressedBytes{0};
    std::unique_ptr<uint8_t[]> m_OutputBuffer;
    std::atomic<bool> m_PropertiesRead{false};
    std::atomic<const char*> m_Error{nullptr};
};

// Keeps the decoded body in memory, in blocks of 102400 bytes (the block size
// the serialized-file reader's memory cache expects).
class CompressedFileStreamMemory : public CompressedFileStream
{
public:
    static constexpr size_t kBlockSize = 102400;

    CompressedFileStreamMemory() = default;
    ~CompressedFileStreamMemory() override;

    bool IsCachedToDisk() const override { return false; }
    bool CanAdvanceLevels(bool) override { return ReadDirectoryFromBlocks(); }

    // Main thread: re-reads the directory from the first block (so it must fit
    // in the first 102400 bytes); a file enters it only once its last byte is
    // decoded. True when nothing is decoded yet.
    [[nodiscard]] bool ReadDirectoryFromBlocks();

    // The block array: block i holds decoded bytes [i * 102400, (i + 1) * 102400).
    // Blocks the decoder has not reached yet are null. For the memory cache of
    // the serialized-file reader, with GetDecompressedBytes() as the size.
    uint8_t** GetBlocks() { return m_Blocks.get(); }
    size_t GetBlockCount() const { return m_BlockCount; }
    // Copies decoded bytes [offset, offset + size); false when they are not all decoded yet.
    bool CopyBytes(uint32_t offset, uint32_t size, void* destination) const;

protected:
    bool ProcessDecompressedData(size_t n) override;
    // Lists only files whose last byte is decoded.
    void AddFile(const std::string& name, uint32_t start, uint32_t end) override;

private:
    std::unique_ptr<uint8_t*[]> m_Blocks;
    size_t m_BlockCount = 0;
};

// Disk-cache texts.
extern const char* const kWebStreamErrorNotEnoughCacheSpace; // "Not enough space in cache to write file."
extern const char* const kWebStreamErrorCantWriteCacheFile; // "Couldn't write to cache file!"
extern const char* const kWebStreamErrorCantWriteCacheHeader; // "Couldn't write cache header file."
extern const char* const kWebStreamErrorCantRemoveCachedFile; // "Couldn't remove existing cached file."
extern const char* const kWebStreamErrorCantMoveCacheData; // "Couldn't move cache data into place."

class BundleCache;

// Writes the decoded files into a new Temp folder of the asset-bundle disk
// cache and, once the body is complete, commits the folder as the cache entry
// of the URL and version (replacing an older one). The writer holds an
// exclusive lock on the folder's "__lock" from construction until the folder
// is committed or deleted, so no cleaning or eviction touches it meanwhile.
// Decompression thread, apart from construction and destruction.
class CompressedFileStreamDiskCache : public CompressedFileStream
{
public:
    CompressedFileStreamDiskCache(const std::string& url, int32_t version, std::shared_ptr<BundleCache> cache);
    // An entry that was not committed is deleted with its folder.
    ~CompressedFileStreamDiskCache() override;

    // The Temp folder exists and its lock is held.
    bool IsReadyToWrite() const { return m_LockFile.IsOpen(); }
    bool IsCachedToDisk() const override { return true; }
    // The files are usable only once the entry is committed.
    bool CanAdvanceLevels(bool decompressionFinished) override { return decompressionFinished; }
    // Writes "__info", replaces an older entry, moves the folder into place
    // and adds the entry to the cache; failures set one of the texts above.
    void Finish() override;

    const std::string& GetTempFolder() const { return m_TempFolder; }
    uint64_t GetBytesWritten() const { return m_BytesWritten; }

protected:
    // The first output makes room in the cache and reads the directory (so
    // it must fit in the first output chunk); every output goes into the
    // files it overlaps, one file open at a time.
    bool ProcessDecompressedData(size_t n) override;
    void AddFile(const std::string& name, uint32_t start, uint32_t end) override;

private:
    bool OpenEntryFile(size_t index);
    void CloseDataFile();

    File m_DataFile;
    File m_LockFile;
    // The directory entry m_DataFile holds, or -1.
    ptrdiff_t m_WritingIndex = -1;
    // Per directory entry: its file was made (later openings must not truncate it).
    std::vector<bool> m_Created;
    std::string m_TempFolder;
    std::string m_URL;
    int32_t m_Version;
    uint64_t m_BytesWritten = 0;
    bool m_Committed = false;
    std::shared_ptr<BundleCache> m_Cache;
};

// Makes the file stream of a new web stream: with a cache URL, the disk-cache
// variant from the installed factory; without one, the memory variant.
typedef CompressedFileStream* (*DiskCacheFileStreamFactory)(const char* url, int32_t version);
// Installed by the asset-bundle disk cache. Null removes it. Until one is
// installed a stream asked to cache fails with kWebStreamErrorNoDiskCache.
void SetDiskCacheFileStreamFactory(DiskCacheFileStreamFactory factory);
extern const char* const kWebStreamErrorNoDiskCache; // "The asset bundle disk cache is not available."
// Null (with the error in `error`) when a disk-cache stream cannot be made.
CompressedFileStream* CreateCompressedFileStream(const char* cacheURL, int32_t version, const char** error);
