#pragma once
#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Fixed-size blocks carved from large bubbles. Freed blocks go on a LIFO free
// list whose links live in the blocks themselves, so a block holds at least a pointer.
class MemoryPool : private NonCopyable
{
public:
    static constexpr uint32_t kMinBlockSize = sizeof(void*);

    // threadCheck and name identify the pool to its owner and are not stored.
    MemoryPool(bool threadCheck, const char* name, uint32_t blockSize, uint32_t bubbleSize);
    ~MemoryPool();

    void* Allocate(size_t size);
    void* AllocateBlock() { return Allocate(m_BlockSize); }
    void Deallocate(void* block);
    void DeallocateAll();

    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetBubbleSize() const { return m_BubbleSize; }
    uint32_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }

private:
    void AllocNewBubble();

    uint32_t m_BlockSize;
    uint32_t m_BubbleSize;
    uint32_t m_BlocksPerBubble;
    std::vector<void*> m_Bubbles;
    void* m_HeadOfFreeList = nullptr;
    bool m_AllocateNewBubbles;
};
