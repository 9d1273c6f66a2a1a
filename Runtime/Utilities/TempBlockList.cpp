/*
 * Hands out temporary memory by moving a cursor through the last block, and takes it back all at
 * once in Release. A request that does not fit adds a block and leaves the old one's tail unused.
 */
#include "Runtime/Utilities/TempBlockList.h"

#include <algorithm>
#include <new>

void TempBlockList::AddBlock(size_t minimumSize)
{
    size_t size = std::max(minimumSize, m_DefaultBlockSize);
    uint8_t* data = new uint8_t[size];
    m_Blocks.push_back(Block{data, data, size});
}

void* TempBlockList::Allocate(size_t size, size_t alignment)
{
    if (m_Blocks.empty())
        AddBlock(size);
    Block* block = &m_Blocks.back();
    uintptr_t current = reinterpret_cast<uintptr_t>(block->current);
    // Bytes up to the next multiple of alignment, a power of two: from 0x1003 with 8, (0x1002 | 7)
    // + 1 - 0x1003 = 5.
    size_t gap = (((current - 1) | (alignment - 1)) + 1) - current;
    size_t left = static_cast<size_t>(block->begin + block->size - block->current);
    // The gap is tested first so that left - gap cannot wrap.
    if (gap > left || size > left - gap)
    {
        // A fresh block's start comes from operator new[] and is aligned for any fundamental type.
        AddBlock(size + (alignment > alignof(std::max_align_t) ? alignment : 0));
        block = &m_Blocks.back();
        current = reinterpret_cast<uintptr_t>(block->current);
        gap = (((current - 1) | (alignment - 1)) + 1) - current;
    }
    uint8_t* result = block->current + gap;
    block->current = result + size;
    return result;
}

void TempBlockList::Release(bool freeAll)
{
    if (m_Blocks.empty())
        return;
    // The first block is kept for reuse and rewound below, so earlier pointers into it will be
    // handed out again.
    size_t keep = freeAll ? 0 : 1;
    for (size_t i = keep; i < m_Blocks.size(); ++i)
        delete[] m_Blocks[i].begin;
    m_Blocks.resize(keep);
    if (!freeAll)
        m_Blocks[0].current = m_Blocks[0].begin;
}

TempBlockList& GetFrameTempBlockList()
{
    static TempBlockList list;
    return list;
}
