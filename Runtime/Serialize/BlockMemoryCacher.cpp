/*
 * Stores a byte stream in separately allocated 256-byte blocks, so growing it does not move bytes
 * already written. Write locks add blocks on demand but leave the stored length alone; SetSize
 * fixes that length, and reads take it as their limit. The destructor gives the blocks back.
 */
#include "Runtime/Serialize/BlockMemoryCacher.h"

#include <algorithm>
#include <cstring>
#include <new>

// m_Blocks is built from m_Allocator, so m_Allocator must stay declared before it.
BlockMemoryCacher::BlockMemoryCacher(BaseAllocator* allocator)
    : m_Size(0), m_LockCount(0), m_Allocator(allocator ? allocator : &GetDefaultAllocator()),
      m_Blocks(VeltoAllocatorAdapter<uint8_t*>(m_Allocator))
{
    m_Blocks.reserve(kReservedBlockPointers);
}

BlockMemoryCacher::~BlockMemoryCacher()
{
    ResizeBlocks(0);
}

void BlockMemoryCacher::ResizeBlocks(size_t count)
{
    while (m_Blocks.size() > count)
    {
        m_Allocator->Deallocate(m_Blocks.back());
        m_Blocks.pop_back();
    }
    // All pointer room is made before the loop, so push_back cannot throw and lose a block just
    // allocated.
    if (count > m_Blocks.capacity())
        m_Blocks.reserve(std::max(count, m_Blocks.capacity() * 2));
    while (m_Blocks.size() < count)
    {
        uint8_t* block = static_cast<uint8_t*>(m_Allocator->Allocate(kBlockSize));
        if (!block)
            throw std::bad_alloc();
        // Never hand out what an earlier user of the memory left in it.
        std::memset(block, 0, kBlockSize);
        m_Blocks.push_back(block);
    }
}

void BlockMemoryCacher::LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end)
{
    // Counted even when the range is empty, since the caller unlocks either way.
    ++m_LockCount;
    size_t begin = block * kBlockSize;
    if (block >= m_Blocks.size() || begin >= m_Size)
    {
        start = end = GetEmptyCacheBlock();
        return;
    }
    start = m_Blocks[block];
    // With 300 bytes stored, block 1 begins at 256 and gives 44 valid bytes.
    end = start + std::min(kBlockSize, m_Size - begin);
}

void BlockMemoryCacher::LockBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end)
{
    ++m_LockCount;
    if (m_Blocks.size() < block + 1)
        ResizeBlocks(block + 1);
    start = m_Blocks[block];
    end = start + kBlockSize;
}

bool BlockMemoryCacher::SetSize(size_t size)
{
    m_Size = size;
    // 300 bytes keep two blocks, and so do exactly 256; size 0 keeps one.
    ResizeBlocks(size / kBlockSize + 1);
    return true;
}

void BlockMemoryCacher::ReadDirect(void* destination, size_t position, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (size > 0)
    {
        size_t block = position / kBlockSize;
        size_t offset = position % kBlockSize;
        size_t piece = std::min(size, kBlockSize - offset);
        if (position < m_Size && block < m_Blocks.size())
        {
            size_t valid = std::min(piece, m_Size - position);
            std::memcpy(out, m_Blocks[block] + offset, valid);
            if (valid < piece)
                std::memset(out + valid, 0, piece - valid);
        }
        else
        {
            std::memset(out, 0, piece);
        }
        out += piece;
        position += piece;
        size -= piece;
    }
}
