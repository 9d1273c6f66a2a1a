#pragma once
// The cursors the transfer passes read and write through, and the resource
// images (side files holding bulk array data of a serialized file).

#include "Runtime/Serialize/CacheBase.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstring>
#include <memory>
#include <string>

// Reads a byte range of a cache (normally one object), locking one block at a
// time. Small reads inside the locked block cost one compare and a copy. Every
// locked block's end is cut at the range end, so a read past the range always
// takes the checked path: it logs the corrupted-file message, sets the failed
// flag and yields zeros, as does every later read that leaves the block.
class BlockCacheReader : private NonCopyable
{
public:
    BlockCacheReader() = default;

    void Init(CacheBase& cache, size_t rangeStart, size_t rangeLength);
    // Init for a reader that goes from object to object of one cache: the
    // block locked for the last range is kept when the new range starts in it.
    void Restart(CacheBase& cache, size_t rangeStart, size_t rangeLength)
    {
        // A start inside the kept block's valid bytes lies inside the cache,
        // so it needs no further check.
        if (m_Cache == &cache && m_Block != kNoBlock && rangeStart >= m_BlockPosition &&
            rangeStart - m_BlockPosition < static_cast<size_t>(m_BlockLimit - m_BlockStart)) [[likely]]
        {
            SetRange(rangeStart, rangeLength);
            CutBlockAtRangeEnd();
            m_Cursor = m_BlockStart + (rangeStart - m_BlockPosition);
            return;
        }
        Init(cache, rangeStart, rangeLength);
    }
    void Seek(size_t position);
    void Skip(size_t count);

    void Read(void* destination, size_t count)
    {
        if (count <= static_cast<size_t>(m_BlockEnd - m_Cursor))
        {
            std::memcpy(destination, m_Cursor, count);
            m_Cursor += count;
            return;
        }
        ReadSlow(destination, count);
    }
    template <typename T>
    void ReadValue(T& value)
    {
        if (sizeof(T) <= static_cast<size_t>(m_BlockEnd - m_Cursor))
        {
            std::memcpy(&value, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
            return;
        }
        ReadAcrossBlocks(&value, sizeof(T));
    }
    // The slow path of small reads: the bytes leave the locked block.
    void ReadAcrossBlocks(void* destination, size_t count);

    // Rounds the cursor's offset in its block up to a multiple of 4.
    void Align();
    // Checks the position, releases the block and returns the position reached.
    size_t End();
    // End keeping the block locked for a Restart; End or Release lets it go.
    size_t Finish()
    {
        // A locked block never reaches past the cache, so the range is all
        // there is to check.
        const size_t position = GetPosition();
        if (!m_Failed && m_Block != kNoBlock && position >= m_RangeStart && position <= m_RangeEnd) [[likely]]
            return position;
        CheckBounds(position, 0);
        return position;
    }
    void Release();

    // Data that cannot be right (a count larger than the bytes left): logs the
    // corrupted-file message unless a failure was already reported, sets the
    // failed flag, and from here on every read yields zeros and moves nothing.
    void MarkCorrupted();

    size_t GetPosition() const { return m_BlockPosition + static_cast<size_t>(m_Cursor - m_BlockStart); }
    // What can be read without leaving the locked block (nor the range).
    size_t GetBytesLeftInBlock() const { return static_cast<size_t>(m_BlockEnd - m_Cursor); }
    size_t GetRangeStart() const { return m_RangeStart; }
    size_t GetRangeEnd() const { return m_RangeEnd; }
    bool HasFailed() const { return m_Failed; }
    CacheBase* GetCache() const { return m_Cache; }

private:
    static constexpr size_t kNoBlock = ~size_t(0);

    void ReadSlow(void* destination, size_t count);
    // False (and the failed flag set) when the read leaves the cache or the range.
    bool CheckBounds(size_t position, size_t count);
    bool CheckBoundsSlow(size_t position, size_t count);
    void LockBlock(size_t block);
    void ReleaseBlock();
    void SetRange(size_t rangeStart, size_t rangeLength)
    {
        m_RangeStart = rangeStart;
        m_RangeEnd = rangeLength > ~size_t(0) - rangeStart ? ~size_t(0) : rangeStart + rangeLength;
        m_Failed = false;
    }
    void CutBlockAtRangeEnd()
    {
        // Leaving the range then always leaves the block.
        const size_t valid = static_cast<size_t>(m_BlockLimit - m_BlockStart);
        const size_t inRange = m_RangeEnd > m_BlockPosition ? m_RangeEnd - m_BlockPosition : 0;
        m_BlockEnd = m_BlockStart + (valid < inRange ? valid : inRange);
    }

    uint8_t* m_Cursor = GetEmptyCacheBlock();
    uint8_t* m_BlockStart = GetEmptyCacheBlock();
    uint8_t* m_BlockEnd = GetEmptyCacheBlock();
    // The locked block's valid bytes end here; m_BlockEnd is cut at the range end.
    uint8_t* m_BlockLimit = GetEmptyCacheBlock();
    CacheBase* m_Cache = nullptr;
    size_t m_Block = kNoBlock;
    size_t m_BlockSize = 0;
    size_t m_RangeStart = 0;
    size_t m_RangeEnd = 0;
    bool m_Failed = false;
    // Absolute position of m_BlockStart (the block's first byte, or the
    // position reached by a direct read while no block is locked).
    size_t m_BlockPosition = 0;
};

// Writes through a cache block by block; Finish sets the cache's size.
class BlockCacheWriter : private NonCopyable
{
public:
    BlockCacheWriter() = default;

    void Init(CacheBase& cache);
    void Write(const void* source, size_t count)
    {
        if (count < static_cast<size_t>(m_BlockEnd - m_Cursor))
        {
            std::memcpy(m_Cursor, source, count);
            m_Cursor += count;
            return;
        }
        WriteAcrossBlocks(source, count);
    }
    template <typename T>
    void WriteValue(const T& value)
    {
        Write(&value, sizeof(T));
    }
    void WriteAcrossBlocks(const void* source, size_t count);
    void MoveToPosition(size_t position);
    size_t GetPosition() const { return m_BlockPosition + static_cast<size_t>(m_Cursor - m_BlockStart); }
    // Releases the block and sets the cache's size to the position reached.
    void Finish();

private:
    static constexpr size_t kNoBlock = ~size_t(0);

    void LockBlock(size_t block);

    uint8_t* m_Cursor = GetEmptyCacheBlock();
    uint8_t* m_BlockStart = GetEmptyCacheBlock();
    uint8_t* m_BlockEnd = GetEmptyCacheBlock();
    size_t m_Block = kNoBlock;
    CacheBase* m_Cache = nullptr;
    size_t m_BlockSize = 0;
    size_t m_BlockPosition = 0;
};

// One side file of a serialized file. A loaded image owns its bytes; a
// streaming image only knows its path and length (the data is read from it
// later, by path).
class ResourceImage : private NonCopyable
{
public:
    enum Kind
    {
        kGPUResourceImage = 0,
        kResourceImage = 1,
        kStreamingResourceImage = 2,
        kResourceImageKindCount = 3,
    };
    // "gpuResourceImage", "resourceImage", "streamingResourceImage".
    static const char* GetKindSuffix(int kind);
    // The side file of a kind: the serialized file's path + "." + suffix.
    static std::string GetImagePath(const std::string& serializedFilePath, int kind);

    ResourceImage() = default;

    // Streaming: keeps the path and the file's length. Otherwise reads the
    // whole file; what cannot be read is zeros, and "Resource image couldn't
    // be loaded completely" is logged (the image stays in use).
    void Load(const std::string& path, bool streaming);

    const uint8_t* GetData() const { return m_Data.get(); }
    // The bytes held, or for the streaming image the file's length when loaded.
    size_t GetSize() const { return m_Size; }
    const std::string& GetPath() const { return m_Path; }
    bool IsStreaming() const { return m_Streaming; }
    // Whether [offset, offset + size) lies inside the image (the range comes
    // from a file, so untrusted: no overflow).
    bool Holds(uint64_t offset, uint64_t size) const { return offset <= m_Size && size <= m_Size - offset; }
    // The bytes [offset, offset + size) of a loaded image, or null when the
    // range does not lie inside it (or the image holds no bytes).
    const uint8_t* GetRange(size_t offset, size_t size) const;

private:
    std::unique_ptr<uint8_t[]> m_Data;
    size_t m_Size = 0;
    std::string m_Path;
    bool m_Streaming = false;
};

// The three images of one serialized file, by kind; null where no side file exists.
struct ResourceImageGroup
{
    ResourceImage* images[ResourceImage::kResourceImageKindCount] = {nullptr, nullptr, nullptr};
};

// "Resource image for '<path>' couldn't be loaded!": an array step found no
// loaded image; path names the cache being read.
void ReportMissingResourceImage(const std::string& cachePathName);

// Records a range found outside the image at that path; true the first time.
// An object read again (a level's copy of an asset another file referenced
// first, or read after its file was closed and opened anew) asks again: its
// damage is reported once.
bool NoteDamagedResourceImageRange(const std::string& imagePath, uint64_t offset, uint64_t size);
// A loaded image too short for what an object asks of it (a damaged side
// file): the error naming the image and the object, who gets no data. Counted
// per thread apart from other errors, since the file the object came from
// reads whole (see GetThreadResourceImageDamageCount).
void ReportDamagedResourceImage(const ResourceImage& image, uint64_t offset, uint64_t size,
                                const std::string& objectDescription, int32_t instanceID);
// "Resource image '<path>' is damaged: <objectDescription> <what>": the same
// error for damage the object's own class finds in its range (bytes that are
// there but are not what it stores), counted the same way.
void ReportDamagedResourceImageRange(const std::string& imagePath, const std::string& objectDescription,
                                     const std::string& what, int32_t instanceID);
// "The resource image '<path>' is missing.": a file refers to a side file that
// is not there. Logged once per image (each object that refers to it would
// say the same), counted as the damage errors are; true when logged now.
bool ReportMissingResourceImageFile(const std::string& imagePath);
// How many ReportDamagedResourceImage errors this thread has logged.
uint64_t GetThreadResourceImageDamageCount();

// Loads the side files that exist beside a serialized file. Images are kept
// for the rest of the run, even after their serialized file closes, because
// arrays read from them borrow their bytes.
ResourceImageGroup LoadResourceImages(const std::string& serializedFilePath);
