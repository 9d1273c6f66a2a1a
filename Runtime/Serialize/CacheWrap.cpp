/*
 * Moves read and write cursors over a block cache, and loads the resource images that sit beside a
 * serialized file. Each cursor keeps at most one block locked and takes the next when the current
 * one runs out; Init starts it, and End, Release or Finish lets the last block go. A read outside
 * the cache or its range sets m_Failed, after which checked reads give zeros. Image loading hands
 * out raw pointers to images owned by a shared list, while damage reports feed a per-thread count
 * and process-wide sets that recognise repeats.
 */
#include "Runtime/Serialize/CacheWrap.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

// ---------------------------------------------------------------------------
// BlockCacheReader

void BlockCacheReader::LockBlock(size_t block)
{
    uint8_t* start;
    uint8_t* end;
    m_Cache->LockBlockForRead(block, start, end);
    m_Block = block;
    m_BlockStart = start;
    m_Cursor = start;
    m_BlockPosition = block * m_BlockSize;
    m_BlockLimit = end;
    CutBlockAtRangeEnd();
}

void BlockCacheReader::ReleaseBlock()
{
    if (m_Block != kNoBlock)
        m_Cache->UnlockBlock(m_Block);
    m_Block = kNoBlock;
}

void BlockCacheReader::Init(CacheBase& cache, size_t rangeStart, size_t rangeLength)
{
    // The old block is unlocked while m_Cache still names the cache that holds it.
    if (m_Cache)
        ReleaseBlock();
    m_Cache = &cache;
    m_BlockSize = cache.GetBlockSize();
    // LockBlock uses the block size and cuts at the range end, so both are set before it.
    SetRange(rangeStart, rangeLength);
    LockBlock(rangeStart / m_BlockSize);
    Seek(rangeStart);
}

bool BlockCacheReader::CheckBounds(size_t position, size_t count)
{
    // Every object's read checks its start and end; the reporting path is apart.
    const size_t cacheSize = m_Cache->GetSize();
    // Testing count first and then subtracting it from the limit avoids the wrap that position +
    // count could have. With a size and range end of 100, 8 bytes at 92 pass and at 93 fail; zero
    // bytes at 100 pass.
    if (!m_Failed && count <= cacheSize && position <= cacheSize - count && count <= m_RangeEnd &&
        position <= m_RangeEnd - count && position >= m_RangeStart) [[likely]]
        return true;
    return CheckBoundsSlow(position, count);
}

// Reports each limit that is broken, then sets m_Failed, so later calls return false without
// another message.
bool BlockCacheReader::CheckBoundsSlow(size_t position, size_t count)
{
    if (m_Failed)
        return false;
    bool ok = true;
    auto report = [&] {
        FatalErrorString("The file '" + m_Cache->GetPathName() +
                         "' is corrupted! Remove it and launch velto again!\n[Position out of bounds!]");
        ok = false;
    };
    size_t cacheSize = m_Cache->GetSize();
    if (count > cacheSize || position > cacheSize - count)
        report();
    if (count > m_RangeEnd || position > m_RangeEnd - count)
        report();
    if (position < m_RangeStart)
        report();
    if (!ok)
        m_Failed = true;
    return ok;
}

void BlockCacheReader::MarkCorrupted()
{
    if (!m_Failed)
    {
        FatalErrorString("The file '" + m_Cache->GetPathName() +
                         "' is corrupted! Remove it and launch velto again!\n[Position out of bounds!]");
        m_Failed = true;
    }
    // An empty block makes every later read take the checked path, which yields zeros.
    m_BlockEnd = m_Cursor;
}

// A position out of bounds leaves the cursor and the locked block as they were.
void BlockCacheReader::Seek(size_t position)
{
    if (!CheckBounds(position, 0))
        return;
    size_t block = position / m_BlockSize;
    if (block != m_Block)
    {
        ReleaseBlock();
        LockBlock(block);
    }
    // In bounds, so the position lies within the block's (cut) valid bytes.
    m_Cursor = m_BlockStart + std::min(position - m_BlockPosition, static_cast<size_t>(m_BlockEnd - m_BlockStart));
}

void BlockCacheReader::Skip(size_t count)
{
    if (count <= static_cast<size_t>(m_BlockEnd - m_Cursor))
    {
        m_Cursor += count;
        return;
    }
    size_t position = GetPosition();
    // A sum that would overflow becomes the largest size_t, which fails the bounds check instead
    // of wrapping to a small position.
    Seek(count > std::numeric_limits<size_t>::max() - position ? std::numeric_limits<size_t>::max() : position + count);
}

// Copies piece by piece, seeking whenever a block runs out. If the bounds check fails, the whole
// destination is zeroed and the cursor stays put.
void BlockCacheReader::ReadAcrossBlocks(void* destination, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t position = GetPosition();
    if (!CheckBounds(position, count))
    {
        std::memset(out, 0, count);
        return;
    }
    // The cursor may stand at a block's end or have no block locked. With 256-byte blocks,
    // position 256 reached at the end of block 0 locks block 1 here.
    Seek(position);
    int emptyBlocks = 0;
    for (;;)
    {
        size_t piece = std::min(count, static_cast<size_t>(m_BlockEnd - m_Cursor));
        std::memcpy(out, m_Cursor, piece);
        out += piece;
        count -= piece;
        position += piece;
        if (count == 0)
        {
            m_Cursor += piece;
            return;
        }
        // A cache that gives no bytes where its size says there are some.
        if (piece == 0 && ++emptyBlocks > 1)
        {
            // Seeking the same position again would loop forever, so after a second empty piece
            // the rest is zeroed.
            std::memset(out, 0, count);
            return;
        }
        Seek(position);
    }
}

// Splits a long read into a head up to the next block boundary, whole blocks copied by ReadDirect,
// and a tail. With 256-byte blocks, 600 bytes at position 250 become 6, 512 and 82.
void BlockCacheReader::ReadSlow(void* destination, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t position = GetPosition();
    if (!CheckBounds(position, count))
    {
        std::memset(out, 0, count);
        return;
    }

    size_t offsetInBlock = position % m_BlockSize;
    if (offsetInBlock != 0)
    {
        size_t first = std::min(count, m_BlockSize - offsetInBlock);
        ReadAcrossBlocks(out, first);
        out += first;
        count -= first;
        position += first;
    }

    // Whole blocks go straight to the storage, bypassing the block buffers.
    if (count >= m_BlockSize)
    {
        size_t upTo = std::min(m_Cache->GetSize(), position + count);
        size_t direct = (upTo - position) / m_BlockSize * m_BlockSize;
        if (direct > 0)
        {
            m_Cache->ReadDirect(out, position, direct);
            out += direct;
            count -= direct;
            position += direct;
            // No block is locked now; the next read that needs one seeks.
            ReleaseBlock();
            m_BlockStart = m_BlockEnd = m_Cursor = GetEmptyCacheBlock();
            // With an empty block the position is just m_BlockPosition, which tells the tail read
            // where to seek.
            m_BlockPosition = position;
        }
    }

    while (count > 0)
    {
        size_t piece = std::min(count, m_BlockSize);
        ReadAcrossBlocks(out, piece);
        out += piece;
        count -= piece;
    }
}

void BlockCacheReader::Align()
{
    size_t offset = static_cast<size_t>(m_Cursor - m_BlockStart);
    // Counting from the block's start is enough because block sizes are multiples of 4. Offset 5
    // rounds up to 8, giving 3.
    size_t padding = ((offset + 3) & ~size_t(3)) - offset;
    if (padding == 0)
        return;
    if (padding <= static_cast<size_t>(m_BlockEnd - m_Cursor))
        m_Cursor += padding;
    else
        Seek(GetPosition() + padding);
}

size_t BlockCacheReader::End()
{
    size_t position = GetPosition();
    CheckBounds(position, 0);
    Release();
    return position;
}

// Moves the position into m_BlockPosition so it can still be asked for after the unlock. It is
// read first, because the cursor then points at the empty block.
void BlockCacheReader::Release()
{
    size_t position = GetPosition();
    if (m_Cache)
        ReleaseBlock();
    m_BlockStart = m_BlockEnd = m_BlockLimit = m_Cursor = GetEmptyCacheBlock();
    m_BlockPosition = position;
}

// ---------------------------------------------------------------------------
// BlockCacheWriter

void BlockCacheWriter::LockBlock(size_t block)
{
    uint8_t* start;
    uint8_t* end;
    m_Cache->LockBlockForWrite(block, start, end);
    m_Block = block;
    m_BlockStart = start;
    m_BlockEnd = end;
    m_Cursor = start;
    m_BlockPosition = block * m_BlockSize;
}

// Starts at position 0. Nothing is unlocked here, so a writer already in use must go through
// Finish first.
void BlockCacheWriter::Init(CacheBase& cache)
{
    m_Cache = &cache;
    m_BlockSize = cache.GetBlockSize();
    LockBlock(0);
}

void BlockCacheWriter::MoveToPosition(size_t position)
{
    size_t block = position / m_BlockSize;
    if (block != m_Block)
    {
        if (m_Block != kNoBlock)
            m_Cache->UnlockBlock(m_Block);
        LockBlock(block);
    }
    size_t offset = position - m_BlockPosition;
    size_t room = static_cast<size_t>(m_BlockEnd - m_BlockStart);
    AssertIf(offset > room);
    m_Cursor = m_BlockStart + std::min(offset, room);
}

void BlockCacheWriter::WriteAcrossBlocks(const void* source, size_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    while (count > 0)
    {
        if (m_Cursor == m_BlockEnd)
        {
            // At a block's end GetPosition already names the next block's first byte, so this
            // locks that block. If the range is still empty, the remaining bytes are dropped with
            // an error.
            MoveToPosition(GetPosition());
            ErrorReturnIf(m_Cursor == m_BlockEnd, "Writing failed because the cache is not writable");
        }
        size_t piece = std::min(count, static_cast<size_t>(m_BlockEnd - m_Cursor));
        std::memcpy(m_Cursor, in, piece);
        m_Cursor += piece;
        in += piece;
        count -= piece;
    }
}

// Stores the final position as the cache's length. The unlock comes first because SetSize may free
// blocks: BlockMemoryCacher keeps only size / 256 + 1.
void BlockCacheWriter::Finish()
{
    size_t position = GetPosition();
    if (m_Block != kNoBlock)
        m_Cache->UnlockBlock(m_Block);
    m_Block = kNoBlock;
    m_BlockStart = m_BlockEnd = m_Cursor = GetEmptyCacheBlock();
    m_BlockPosition = position;
    m_Cache->SetSize(position);
}

// ---------------------------------------------------------------------------
// Resource images

const char* ResourceImage::GetKindSuffix(int kind)
{
    switch (kind)
    {
    case kGPUResourceImage: return "gpuResourceImage";
    case kResourceImage: return "resourceImage";
    case kStreamingResourceImage: return "streamingResourceImage";
    default: return "";
    }
}

std::string ResourceImage::GetImagePath(const std::string& serializedFilePath, int kind)
{
    return serializedFilePath + "." + GetKindSuffix(kind);
}

// Replaces whatever was loaded. A streaming image records only its path and length, so GetRange
// gives null for it; other kinds are read whole into memory.
void ResourceImage::Load(const std::string& path, bool streaming)
{
    m_Data.reset();
    m_Size = 0;
    m_Path = path;
    m_Streaming = streaming;
    if (streaming)
    {
        // What a streamed object asks of the file is checked against this.
        const int64_t length = GetFileLength(path);
        m_Size = length > 0 ? static_cast<size_t>(length) : 0;
        return;
    }

    File file;
    // A file that does not open leaves no bytes at all: the reader treats the image as not loaded.
    ErrorReturnIf(!file.Open(path, kReadPermission), "Resource image couldn't be loaded completely");
    int64_t length = GetFileLength(path);
    m_Size = length > 0 ? static_cast<size_t>(length) : 0;
    // An empty file still gets a zero-length array, whose non-null pointer marks it as loaded.
    m_Data.reset(new uint8_t[m_Size]);
    size_t got = file.Read(0, m_Data.get(), m_Size);
    file.Close();
    if (got < m_Size)
    {
        // What the short read did not give must not be stale memory.
        std::memset(m_Data.get() + got, 0, m_Size - got);
        ErrorString("Resource image couldn't be loaded completely");
    }
}

// The pointer refers into the image's own memory and ends with the next Load or the image itself.
const uint8_t* ResourceImage::GetRange(size_t offset, size_t size) const
{
    if (!m_Data || !Holds(offset, size))
        return nullptr;
    return m_Data.get() + offset;
}

void ReportMissingResourceImage(const std::string& cachePathName)
{
    ErrorString("Resource image for '" + cachePathName + "' couldn't be loaded!");
}

namespace
{
thread_local uint64_t tResourceImageDamageCount = 0;

struct DamagedResourceImageRanges
{
    Mutex mutex;
    std::set<std::tuple<std::string, uint64_t, uint64_t>> ranges;
};
} // namespace

// Logs nothing itself: returns true the first time this exact range of the image is seen and false
// afterwards, so a caller can report it once. The same offset with another size counts as new.
bool NoteDamagedResourceImageRange(const std::string& imagePath, uint64_t offset, uint64_t size)
{
    static DamagedResourceImageRanges damaged;
    MutexLocker lock(damaged.mutex);
    // Relative paths name files of the base folder in use now.
    return damaged.ranges.emplace(MakeAbsolutePath(imagePath), offset, size).second;
}

void ReportDamagedResourceImage(const ResourceImage& image, uint64_t offset, uint64_t size,
                                const std::string& objectDescription, int32_t instanceID)
{
    ReportDamagedResourceImageRange(image.GetPath(), objectDescription,
                                    FormatString("asks for %llu bytes at %llu, but the image holds %llu bytes; it "
                                                 "gets no data from it.",
                                                 static_cast<unsigned long long>(size),
                                                 static_cast<unsigned long long>(offset),
                                                 static_cast<unsigned long long>(image.GetSize())),
                                    instanceID);
}

void ReportDamagedResourceImageRange(const std::string& imagePath, const std::string& objectDescription,
                                     const std::string& what, int32_t instanceID)
{
    ++tResourceImageDamageCount;
    ErrorStringObject("Resource image '" + imagePath + "' is damaged: " + objectDescription + " " + what, instanceID);
}

// Returns true only for the first report of a path in the process; repeats neither log nor raise
// the count.
bool ReportMissingResourceImageFile(const std::string& imagePath)
{
    static Mutex mutex;
    static std::set<std::string> reported;
    {
        MutexLocker lock(mutex);
        if (!reported.insert(MakeAbsolutePath(imagePath)).second)
            return false;
    }
    ++tResourceImageDamageCount;
    ErrorString("The resource image '" + imagePath + "' is missing.");
    return true;
}

// Comparing the values before and after some work on the same thread tells how many reports that
// work made.
uint64_t GetThreadResourceImageDamageCount()
{
    return tResourceImageDamageCount;
}

namespace
{
// Owns the images that the groups point to. Holding them by unique_ptr keeps each image at its
// address when the vector grows, and nothing here removes entries.
struct LoadedResourceImages
{
    Mutex mutex;
    std::vector<std::unique_ptr<ResourceImage>> images;
};

LoadedResourceImages& GetLoadedResourceImages()
{
    static LoadedResourceImages loaded;
    return loaded;
}
} // namespace

// Loads the images that exist beside the file; a kind without a file is skipped. An image that
// exists but does not open still gets its slot, holding no bytes. Each call loads anew, even for
// the same path.
ResourceImageGroup LoadResourceImages(const std::string& serializedFilePath)
{
    ResourceImageGroup group;
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
    {
        std::string imagePath = ResourceImage::GetImagePath(serializedFilePath, kind);
        if (!IsFileCreated(imagePath))
            continue;
        std::unique_ptr<ResourceImage> image(new ResourceImage());
        image->Load(imagePath, kind == ResourceImage::kStreamingResourceImage);
        group.images[kind] = image.get();
        LoadedResourceImages& loaded = GetLoadedResourceImages();
        // Held only for the append, so threads can read their image files at the same time.
        MutexLocker lock(loaded.mutex);
        loaded.images.push_back(std::move(image));
    }
    return group;
}
