#pragma once
// A growable in-memory block cache of 256-byte blocks: cloning writes each
// source into it and reads the copy back from it.

#include "Runtime/Serialize/CacheBase.h"
#include "Runtime/Utilities/AllocatorVector.h"
#include "Runtime/Utilities/NonCopyable.h"

class BlockMemoryCacher : public CacheBase, private NonCopyable
{
public:
    static constexpr size_t kBlockSize = 256;
    static constexpr size_t kReservedBlockPointers = 256;

    // Blocks and the pointer vector come from the allocator (default heap when null).
    explicit BlockMemoryCacher(BaseAllocator* allocator = nullptr);
    ~BlockMemoryCacher() override;

    void LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end) override;
    void LockBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(size_t) override { --m_LockCount; }
    // Keeps size / 256 + 1 blocks.
    bool SetSize(size_t size) override;
    size_t GetSize() const override { return m_Size; }
    void ReadDirect(void* destination, size_t position, size_t size) override;
    size_t GetBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    size_t GetBlockCount() const { return m_Blocks.size(); }
    size_t GetBlockCapacity() const { return m_Blocks.capacity(); }
    int GetLockCount() const { return m_LockCount; }

private:
    void ResizeBlocks(size_t count);

    size_t m_Size;
    int m_LockCount;
    BaseAllocator* m_Allocator;
    AllocatorVector<uint8_t*> m_Blocks;
};
