/*
 * Serves bytes of a file to cursors as numbered blocks that are locked, used and unlocked, with
 * the file either on disk or already in memory. For the disk version, a lock first searches the
 * cached blocks; a miss reuses or allocates a buffer and fills it through a handle pool that all
 * such caches share. Lock counts keep buffers in place while pointers to them are in use, so each
 * lock needs its matching unlock. The pool has its own mutex, while the block list has none and
 * relies on its caller's locking.
 */
#include "Runtime/Serialize/FileCache.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

// Start and end both set to this address make an empty range, so a cursor finds no bytes without
// needing a null test.
uint8_t* GetEmptyCacheBlock()
{
    static uint8_t empty[4] = {0, 0, 0, 0};
    return empty;
}

void ReadFileCache(CacheBase& cache, void* destination, size_t position, size_t size)
{
    // With position 0, end - 1 below would wrap to the largest size_t and the loop would run over
    // a huge number of blocks.
    if (size == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t blockSize = cache.GetBlockSize();
    size_t end = position + size;
    // The last block comes from end - 1, so a range ending exactly on a boundary does not lock the
    // next block. With blocks of 100, position 250 and size 50 touch block 2 only; size 51 also
    // touches block 3.
    for (size_t block = position / blockSize; block <= (end - 1) / blockSize; ++block)
    {
        uint8_t* start;
        uint8_t* blockEnd;
        cache.LockBlockForRead(block, start, blockEnd);
        size_t blockBegin = block * blockSize;
        size_t from = std::max(position, blockBegin);
        size_t to = std::min(end, blockBegin + blockSize);
        size_t valid = static_cast<size_t>(blockEnd - start);
        size_t validTo = std::min(to, blockBegin + valid);
        if (validTo > from)
            std::memcpy(out + (from - position), start + (from - blockBegin), validTo - from);
        else
            validTo = from;
        // The part of the request beyond the block's valid bytes becomes zeros. If a block at 200
        // holds 50 bytes and 240 to 300 is wanted, 10 bytes are copied and 50 zeroed.
        if (to > validTo)
            std::memset(out + (validTo - position), 0, to - validTo);
        cache.UnlockBlock(block);
    }
}

// ---------------------------------------------------------------------------
// The handle pool shared by every FileCacherRead

namespace
{
struct FileHandleSlot
{
    File* file;
    uint64_t lastUsed;
};

struct FileHandlePool
{
    Mutex mutex;
    FileHandleSlot slots[FileCacherRead::kFileHandlePoolSize] = {};
    uint64_t useCounter = 0;
};

FileHandlePool& GetFileHandlePool()
{
    static FileHandlePool pool;
    return pool;
}

// Takes a slot for the file (closing the least recently used one's file when
// it is not in a slot yet) and opens it when it is not open. Pool lock held.
bool AcquireFileHandle(FileHandlePool& pool, File& file, const std::string& path)
{
    uint64_t stamp = ++pool.useCounter;
    FileHandleSlot* slot = nullptr;
    for (FileHandleSlot& s : pool.slots)
        if (s.file == &file)
            slot = &s;
    if (!slot)
    {
        // Stamps start at 1 and free slots carry 0, so a free slot is taken before any file is
        // closed.
        slot = &pool.slots[0];
        for (FileHandleSlot& s : pool.slots)
            if (s.lastUsed < slot->lastUsed)
                slot = &s;
        if (slot->file)
            slot->file->Close();
        slot->file = &file;
    }
    // Stamped before opening, so a file that fails to open still keeps its slot, and its next read
    // tries again.
    slot->lastUsed = stamp;
    if (file.IsOpen())
        return true;
    if (file.Open(path, kReadPermission, kSilentReturnOnOpenFail))
        return true;
    ErrorString(FormatString("Could not open file %s for read", path.c_str()));
    return false;
}
} // namespace

FileCacherRead::FileCacherRead(const std::string& path, size_t blockSize, size_t maxCachedBlocks)
    : m_BlockSize(blockSize), m_MaxCachedBlocks(maxCachedBlocks), m_FileSize(0), m_UseCounter(0),
      m_Path(MakeAbsolutePath(path))
{
    // Set in the body because m_FileSize is declared before m_Path, which would not be constructed
    // yet in the initializer list.
    m_FileSize = static_cast<size_t>(GetFileLength(m_Path));
}

FileCacherRead::~FileCacherRead()
{
    m_Blocks.clear();
    FileHandlePool& pool = GetFileHandlePool();
    MutexLocker lock(pool.mutex);
    // The pool holds raw pointers to m_File, so the slot must be emptied before this object goes;
    // otherwise a later eviction would call Close on a destroyed file.
    for (FileHandleSlot& slot : pool.slots)
    {
        if (slot.file == &m_File)
        {
            m_File.Close();
            slot.file = nullptr;
            slot.lastUsed = 0;
        }
    }
}

bool FileCacherRead::IsFileOpen() const
{
    MutexLocker lock(GetFileHandlePool().mutex);
    return m_File.IsOpen();
}

int FileCacherRead::GetOpenFileCount()
{
    FileHandlePool& pool = GetFileHandlePool();
    MutexLocker lock(pool.mutex);
    int count = 0;
    for (const FileHandleSlot& slot : pool.slots)
        count += slot.file && slot.file->IsOpen();
    return count;
}

// For a 250-byte file in blocks of 100, block 2 has 50 valid bytes and block 3 has none. The early
// return also keeps the subtraction from wrapping.
size_t FileCacherRead::ValidBytesInBlock(size_t block) const
{
    size_t begin = block * m_BlockSize;
    if (begin >= m_FileSize)
        return 0;
    return std::min(m_BlockSize, m_FileSize - begin);
}

FileCacherRead::CacheBlock* FileCacherRead::FindBlock(size_t block)
{
    for (CacheBlock& entry : m_Blocks)
        if (entry.index == block)
            return &entry;
    return nullptr;
}

const FileCacherRead::CacheBlock* FileCacherRead::FindBlock(size_t block) const
{
    for (const CacheBlock& entry : m_Blocks)
        if (entry.index == block)
            return &entry;
    return nullptr;
}

// Locked blocks are passed over because callers still hold pointers into them.
std::vector<FileCacherRead::CacheBlock>::iterator FileCacherRead::LeastRecentlyUsedBlock()
{
    auto victim = m_Blocks.end();
    for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
    {
        if (it->lockCount != 0)
            continue;
        if (victim == m_Blocks.end() || it->lastUsed < victim->lastUsed)
            victim = it;
    }
    return victim;
}

void FileCacherRead::ReadFromFile(void* destination, size_t position, size_t size)
{
    size_t got = 0;
    {
        FileHandlePool& pool = GetFileHandlePool();
        // Held across both the acquire and the read: another thread needing a slot could otherwise
        // close this file in between.
        MutexLocker lock(pool.mutex);
        if (AcquireFileHandle(pool, m_File, m_Path))
            got = m_File.Read(static_cast<int64_t>(position), destination, size);
    }
    // A failed or short read must not leave stale memory behind.
    if (got < size)
        std::memset(static_cast<uint8_t*>(destination) + got, 0, size - got);
}

void FileCacherRead::LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end)
{
    CacheBlock* entry = FindBlock(block);
    if (!entry)
    {
        // A full cache hands its least recently used unlocked block's buffer
        // to the new block; otherwise a buffer is made.
        std::unique_ptr<uint8_t[]> data;
        if (m_Blocks.size() >= m_MaxCachedBlocks)
        {
            const auto victim = LeastRecentlyUsedBlock();
            if (victim != m_Blocks.end())
            {
                // Erasing shifts the vector's entries but not the heap buffers they own, so
                // pointers handed out for other locked blocks stay valid. With every block locked
                // there is no victim, and the list grows past its limit until UnlockBlock trims
                // it.
                data = std::move(victim->data);
                m_Blocks.erase(victim);
            }
        }
        if (!data)
            data.reset(new uint8_t[m_BlockSize]);
        // Bytes after count keep whatever the buffer held; the end pointer set below excludes
        // them. A block past the file's end is cached too, with an empty range.
        const size_t count = ValidBytesInBlock(block);
        if (count >= 1)
            ReadFromFile(data.get(), block * m_BlockSize, count);
        m_Blocks.emplace_back();
        entry = &m_Blocks.back();
        entry->data = std::move(data);
        entry->index = block;
    }
    entry->lastUsed = ++m_UseCounter;
    ++entry->lockCount;
    start = entry->data.get();
    end = start + ValidBytesInBlock(block);
}

void FileCacherRead::LockBlockForWrite(size_t, uint8_t*& start, uint8_t*& end)
{
    start = end = GetEmptyCacheBlock();
}

void FileCacherRead::UnlockBlock(size_t block)
{
    CacheBlock* entry = FindBlock(block);
    AssertIf(!entry || entry->lockCount <= 0);
    if (!entry || entry->lockCount <= 0)
        return;
    // Brings the list back down after locks pushed it over the limit. At or below the limit, an
    // unlocked block stays cached for the next lock.
    if (--entry->lockCount == 0 && m_Blocks.size() > m_MaxCachedBlocks)
    {
        const auto victim = LeastRecentlyUsedBlock();
        if (victim != m_Blocks.end())
            m_Blocks.erase(victim);
    }
}

// Goes straight to the file, neither using cached blocks nor adding any, so a large read does not
// push them out.
void FileCacherRead::ReadDirect(void* destination, size_t position, size_t size)
{
    if (m_FileSize - position < size)
        FatalErrorString("m_FileSize - position < size");
    ReadFromFile(destination, position, size);
}

// ---------------------------------------------------------------------------

void MemoryCacherReadBlocks::LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end)
{
    size_t begin = block * kBlockSize;
    if (begin >= m_Size)
    {
        start = end = GetEmptyCacheBlock();
        return;
    }
    // Points into the caller's memory without copying, so there is no lock to count. For 250000
    // bytes, block 2 begins at 204800 and ends after 45200 bytes.
    start = m_Blocks[block];
    end = start + std::min(kBlockSize, m_Size - begin);
}
