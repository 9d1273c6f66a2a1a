#pragma once
// Read-only block caches over a file on disk and over a file held in memory.

#include "Runtime/Serialize/CacheBase.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <memory>
#include <vector>

// A file read in blocks on demand, keeping only a few in memory. All file
// caches share a pool of five open file handles: the least recently used
// handle is closed when a sixth file needs one, and reopened on its next read.
// Used under the persistent manager's lock; the handle pool has its own.
class FileCacherRead : public CacheBase, private NonCopyable
{
public:
    static constexpr int kFileHandlePoolSize = 5;

    // The file length is read once here (0 when the file cannot be opened).
    FileCacherRead(const std::string& path, size_t blockSize, size_t maxCachedBlocks);
    ~FileCacherRead() override;

    void LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end) override;
    void LockBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(size_t block) override;
    bool SetSize(size_t) override { return false; }
    size_t GetSize() const override { return m_FileSize; }
    void ReadDirect(void* destination, size_t position, size_t size) override;
    size_t GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }

    // Inspection for diagnostics and tests.
    size_t GetCachedBlockCount() const { return m_Blocks.size(); }
    bool IsBlockCached(size_t block) const { return FindBlock(block) != nullptr; }
    bool IsFileOpen() const;
    static int GetOpenFileCount();

private:
    struct CacheBlock
    {
        std::unique_ptr<uint8_t[]> data;
        size_t index = 0;
        int lockCount = 0;
        uint64_t lastUsed = 0;
    };

    size_t ValidBytesInBlock(size_t block) const;
    // Null when the block is not cached.
    CacheBlock* FindBlock(size_t block);
    const CacheBlock* FindBlock(size_t block) const;
    // The least recently used unlocked block, or m_Blocks.end().
    std::vector<CacheBlock>::iterator LeastRecentlyUsedBlock();
    // Reads through the handle pool; the tail the file did not give is zeroed.
    void ReadFromFile(void* destination, size_t position, size_t size);

    // A handful of blocks (the cache size plus those locked beyond it), so a
    // scan beats a tree.
    std::vector<CacheBlock> m_Blocks;
    size_t m_BlockSize;
    size_t m_MaxCachedBlocks;
    size_t m_FileSize;
    uint64_t m_UseCounter;
    std::string m_Path;
    File m_File;
};

// A file held in memory as equal blocks (the last one may be short), such as a
// decompressed web stream. It does not own the blocks.
class MemoryCacherReadBlocks : public CacheBase
{
public:
    static constexpr size_t kBlockSize = 102400;

    MemoryCacherReadBlocks(uint8_t** blocks, size_t size) : m_Blocks(blocks), m_Size(size) {}

    void LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end) override;
    void LockBlockForWrite(size_t, uint8_t*& start, uint8_t*& end) override { start = end = GetEmptyCacheBlock(); }
    void UnlockBlock(size_t) override {}
    bool SetSize(size_t) override { return false; }
    size_t GetSize() const override { return m_Size; }
    void ReadDirect(void* destination, size_t position, size_t size) override
    {
        ReadFileCache(*this, destination, position, size);
    }
    size_t GetBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "none"; }

    static size_t GetBlockCount(size_t size) { return (size + kBlockSize - 1) / kBlockSize; }

private:
    uint8_t** m_Blocks;
    size_t m_Size;
};
