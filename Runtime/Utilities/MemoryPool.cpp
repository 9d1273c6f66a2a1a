/*
 * Serves fixed-size blocks from a free list threaded through malloc'd bubbles. Allocate pops the
 * head and adds a bubble when the list is empty. Deallocate pushes the block back, and bubbles
 * return to the heap only in DeallocateAll, which the destructor also calls.
 */
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>

MemoryPool::MemoryPool(bool, const char*, uint32_t blockSize, uint32_t bubbleSize)
{
    // Round up to a pointer multiple so every block's link word is aligned.
    if (blockSize < kMinBlockSize)
        blockSize = kMinBlockSize;
    // With 8-byte pointers a request for 20 becomes (20 + 7) / 8 * 8 = 24.
    blockSize = (blockSize + kMinBlockSize - 1) / kMinBlockSize * kMinBlockSize;
    m_BlockSize = blockSize;
    m_BubbleSize = bubbleSize;
    m_BlocksPerBubble = bubbleSize / blockSize;
    m_AllocateNewBubbles = true;
    AllocNewBubble();
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

void MemoryPool::AllocNewBubble()
{
    // A bubble smaller than one block gives zero blocks per bubble, and Allocate then returns
    // null.
    if (!m_AllocateNewBubbles || m_BlocksPerBubble == 0)
        return;
    uint8_t* bubble = static_cast<uint8_t*>(std::malloc(m_BubbleSize));
    ErrorReturnIf(!bubble, "out of memory!");
    m_Bubbles.push_back(bubble);
    uint8_t* block = bubble;
    for (uint32_t i = 0; i + 1 < m_BlocksPerBubble; ++i, block += m_BlockSize)
        *reinterpret_cast<void**>(block) = block + m_BlockSize;
    *reinterpret_cast<void**>(block) = m_HeadOfFreeList;
    m_HeadOfFreeList = bubble;
}

void* MemoryPool::Allocate(size_t size)
{
    ErrorReturnIf(size > m_BlockSize, "requested larger amount than block size!", nullptr);
    if (!m_HeadOfFreeList)
        AllocNewBubble();
    if (!m_HeadOfFreeList)
        return nullptr;
    void* block = m_HeadOfFreeList;
    m_HeadOfFreeList = *static_cast<void**>(block);
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (!block)
        return;
    *static_cast<void**>(block) = m_HeadOfFreeList;
    m_HeadOfFreeList = block;
}

void MemoryPool::DeallocateAll()
{
    // Blocks still handed out dangle after this; a later Allocate starts with a new bubble.
    for (void* bubble : m_Bubbles)
        std::free(bubble);
    m_Bubbles.clear();
    m_HeadOfFreeList = nullptr;
}
