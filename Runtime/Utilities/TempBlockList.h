#pragma once
#include "Runtime/Utilities/BaseAllocator.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Bump-allocated scratch memory, released all at once.
class TempBlockList : private NonCopyable
{
public:
    static constexpr size_t kDefaultBlockSize = 0x20000;

    struct Block
    {
        uint8_t* begin;
        uint8_t* current;
        size_t size;
    };

    explicit TempBlockList(size_t defaultBlockSize = kDefaultBlockSize) : m_DefaultBlockSize(defaultBlockSize) {}
    ~TempBlockList() { Release(true); }

    // alignment must be a power of two.
    void* Allocate(size_t size, size_t alignment);
    void AddBlock(size_t minimumSize);
    // freeAll false keeps the first block, rewound: the per-frame state.
    void Release(bool freeAll);
    void FreeNodes() { m_Blocks.shrink_to_fit(); }

    const std::vector<Block>& GetBlocks() const { return m_Blocks; }
    size_t GetDefaultBlockSize() const { return m_DefaultBlockSize; }

private:
    std::vector<Block> m_Blocks;
    size_t m_DefaultBlockSize;
};

// Scratch memory that lives until the end of the current frame (main thread only).
TempBlockList& GetFrameTempBlockList();

// An allocator over a block list: Deallocate does nothing; memory goes back with the list.
class TemporaryAllocator : public BaseAllocator
{
public:
    // Objects and pointers live here, so every block is aligned for any type.
    static constexpr size_t kAlignment = alignof(std::max_align_t);

    explicit TemporaryAllocator(TempBlockList& list) : m_List(list) {}
    void* Allocate(size_t size) override { return m_List.Allocate(size, kAlignment); }
    void Deallocate(void*) override {}
    bool ShouldFallBack() const override { return false; }
    bool Contains(const void*) const override { return true; }

private:
    TempBlockList& m_List;
};
