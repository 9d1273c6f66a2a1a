#include "Runtime/Utilities/AllocatorVector.h"
#include "Runtime/Utilities/GrowableArray.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/TempBlockList.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

TEST(TempBlockList, FrameReleaseLeavesOneEmptyDefaultBlock)
{
    TempBlockList list;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(list.Allocate(100 * 1024, 4), nullptr);
    EXPECT_EQ(list.GetBlocks().size(), 3u);
    list.Release(false);
    ASSERT_EQ(list.GetBlocks().size(), 1u);
    const TempBlockList::Block& b = list.GetBlocks()[0];
    EXPECT_EQ(b.size, 131072u);
    EXPECT_EQ(b.current, b.begin);
    list.Release(true);
    EXPECT_TRUE(list.GetBlocks().empty());
}

TEST(TempBlockList, AlignmentAndOversizedRequests)
{
    TempBlockList list;
    uint8_t* a = static_cast<uint8_t*>(list.Allocate(3, 4));
    uint8_t* b = static_cast<uint8_t*>(list.Allocate(4, 4));
    EXPECT_EQ(a, list.GetBlocks()[0].begin);
    EXPECT_EQ(b, a + 4);

    // A 200 KB request from a partly used block gets a block of its own size.
    void* big = list.Allocate(200 * 1024, 4);
    ASSERT_EQ(list.GetBlocks().size(), 2u);
    EXPECT_EQ(big, list.GetBlocks()[1].begin);
    EXPECT_EQ(list.GetBlocks()[1].size, 200u * 1024);

    // Wider alignments round the current pointer up.
    list.Release(false);
    list.Allocate(1, 1);
    uint8_t* aligned = static_cast<uint8_t*>(list.Allocate(8, 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
}

TEST(TemporaryAllocator, AlignsForAnyObject)
{
    TempBlockList list;
    TemporaryAllocator alloc(list);
    alloc.Allocate(1);
    void* p = alloc.Allocate(sizeof(double) * 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    EXPECT_TRUE(alloc.Contains(p));
    EXPECT_FALSE(alloc.ShouldFallBack());
}

namespace
{
// Asks to fall back after its first block; counts what it hands out.
class FallbackAllocator : public BaseAllocator
{
public:
    void* Allocate(size_t size) override
    {
        void* p = std::malloc(size);
        m_Mine.insert(p);
        return p;
    }
    void Deallocate(void* p) override
    {
        ASSERT_EQ(m_Mine.erase(p), 1u) << "freed a block this allocator did not hand out";
        std::free(p);
    }
    bool ShouldFallBack() const override { return m_Fallback; }
    bool Contains(const void* p) const override { return m_Mine.count(const_cast<void*>(p)) != 0; }

    bool m_Fallback = false;
    std::set<void*> m_Mine;
};
} // namespace

TEST(AllocatorVector, FallsBackToDefaultHeapAndFreesThere)
{
    FallbackAllocator alloc;
    {
        AllocatorVector<int> v{VeltoAllocatorAdapter<int>(&alloc)};
        v.push_back(1);
        EXPECT_EQ(alloc.m_Mine.size(), 1u);
        EXPECT_FALSE(v.get_allocator().HasFallenBack());
        alloc.m_Fallback = true;
        for (int i = 0; i < 10; ++i)
            v.push_back(i);
        // The grown storage came from the default heap; the first block went back to its owner.
        EXPECT_TRUE(alloc.m_Mine.empty());
        EXPECT_EQ(v.size(), 11u);
        EXPECT_EQ(v[10], 9);
    }
    EXPECT_TRUE(alloc.m_Mine.empty());
}

TEST(GrowableArray, BorrowedCopiesOnGrowAndIsNeverFreed)
{
    int borrowed[3] = {7, 8, 9};
    {
        GrowableArray<int> a(borrowed, 3, 3);
        EXPECT_TRUE(a.IsBorrowed());
        a.Reserve(8);
        EXPECT_FALSE(a.IsBorrowed());
        EXPECT_NE(a.Data(), borrowed);
        EXPECT_EQ(a.Capacity(), 8u);
        EXPECT_EQ(a[0], 7);
        EXPECT_EQ(a[2], 9);
        a[0] = 1;
    }
    EXPECT_EQ(borrowed[0], 7);

    int spare[2] = {1, 2};
    GrowableArray<int> b(spare, 2, 2);
    b.Append(3); // first growth of a borrowed array makes it owned
    EXPECT_FALSE(b.IsBorrowed());
    EXPECT_EQ(b.Capacity(), 4u);
    EXPECT_EQ(b[2], 3);
}

TEST(GrowableArray, AppendDoublesFromOne)
{
    GrowableArray<int> a;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 5; ++i)
    {
        a.Append(i);
        capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
}

TEST(MemoryPool, BubblesAndLastFreedFirst)
{
    MemoryPool pool(false, "test", 16, 64); // 4 blocks per bubble
    EXPECT_EQ(pool.GetBlocksPerBubble(), 4u);
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
    void* blocks[5];
    for (void*& b : blocks)
        b = pool.AllocateBlock();
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    std::set<void*> distinct(std::begin(blocks), std::end(blocks));
    EXPECT_EQ(distinct.size(), 5u);
    // Blocks of one bubble come out in address order.
    EXPECT_EQ(static_cast<uint8_t*>(blocks[1]), static_cast<uint8_t*>(blocks[0]) + 16);

    pool.Deallocate(blocks[1]);
    pool.Deallocate(blocks[3]);
    EXPECT_EQ(pool.AllocateBlock(), blocks[3]);
    EXPECT_EQ(pool.AllocateBlock(), blocks[1]);
    pool.Deallocate(nullptr);
}

TEST(MemoryPool, SizesAndErrors)
{
    // A free block stores a pointer, so the smallest block is pointer-sized.
    MemoryPool tiny(false, "tiny", 2, 1024);
    EXPECT_EQ(tiny.GetBlockSize(), sizeof(void*));

    MemoryPool pool(false, "pool", 24, 0x4000);
    LogCapture capture;
    EXPECT_EQ(pool.Allocate(25), nullptr);
    EXPECT_EQ(capture.Count("requested larger amount than block size!"), 1);
    EXPECT_NE(pool.Allocate(24), nullptr);
    pool.DeallocateAll();
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
    EXPECT_NE(pool.Allocate(8), nullptr); // a new bubble after DeallocateAll
}
