#include "Runtime/Utilities/AllocatorVector.h"
#include "Runtime/Utilities/GrowableArray.h"
#include "Runtime/Utilities/LargeTableAllocator.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/MemoryPoolAllocator.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"
#include "Runtime/Utilities/TempBlockList.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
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

// Node containers take one node at a time: those come from the type's pool
// (the block it freed last) and go back to it; arrays go to the heap.
TEST(MemoryPoolAllocator, SingleObjectsComeFromAndReturnToThePool)
{
    struct Node
    {
        double value[3];
    };
    using Allocator = MemoryPoolAllocator<Node, 256>;
    MemoryPool& pool = Allocator::Pool();
    EXPECT_EQ(pool.GetBlockSize(), sizeof(Node));
    void* next = pool.AllocateBlock();
    pool.Deallocate(next);

    Allocator allocator;
    Node* node = allocator.allocate(1);
    EXPECT_EQ(static_cast<void*>(node), next);
    Node* array = allocator.allocate(3);
    ASSERT_NE(array, nullptr);
    allocator.deallocate(array, 3);
    const uintptr_t nodeAddress = reinterpret_cast<uintptr_t>(node);
    allocator.deallocate(node, 1);
    void* again = pool.AllocateBlock();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again), nodeAddress) << "the node went back to its pool";
    pool.Deallocate(again);

    // A rebound allocator of another type has a pool of its own.
    Allocator::rebind<int64_t>::other other(allocator);
    EXPECT_NE(&decltype(other)::Pool(), &pool);
    EXPECT_EQ(decltype(other)::Pool().GetBlockSize(), sizeof(int64_t));
}

TEST(ObjectPoolAllocator, SizeClassesAlignmentAndCounts)
{
    ObjectPoolAllocator pool;
    const struct
    {
        size_t request;
        size_t usable; // the class size, or the request for a large block
    } cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 112}, {1024, 1024}, {1025, 1025}, {100000, 100000}};
    std::vector<void*> blocks;
    size_t usable = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        void* p = pool.Allocate(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        EXPECT_EQ(pool.GetPtrSize(p), c.usable);
        // Writable to its last requested byte (AddressSanitizer checks the
        // bounds: the rest of the class is kept unreachable).
        std::memset(p, 0xAB, c.request);
        blocks.push_back(p);
        usable += c.usable;
    }
    ObjectPoolAllocator::Stats stats = pool.GetStats();
    EXPECT_EQ(stats.liveBlocks, std::size(cases));
    EXPECT_EQ(stats.liveBytes, usable);
    EXPECT_GE(stats.heldBytes, usable);
    for (void* p : blocks)
        pool.Deallocate(p);
    stats = pool.GetStats();
    EXPECT_EQ(stats.liveBlocks, 0u);
    EXPECT_EQ(stats.liveBytes, 0u);
}

// The kept-back empty bubble sits in the open list, which the destructor
// frees first; asking it afterwards whether it was open read freed memory.
// Freed memory is filled with zeros here (a perturb value of 256), so such a
// read finds the bubble "not open" and frees it a second time, which the C
// library stops; a bubble the library unmapped instead faults.
TEST(ObjectPoolAllocator, DestroyingAPoolWithASpareBubbleReadsNoFreedMemory)
{
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's allocator takes no perturb value, and the pool keeps no bubbles under it.)
    ASSERT_EQ(mallopt(M_PERTURB, 256), 1);
#endif
    {
        ObjectPoolAllocator pool;
        void* block = pool.Allocate(64);
        ASSERT_NE(block, nullptr);
        pool.Deallocate(block);
        EXPECT_EQ(pool.GetStats().liveBlocks, 0u);
    }
    mallopt(M_PERTURB, 0);
}

TEST(ObjectPoolAllocator, FreedBlocksAreReusedAndEmptyBubblesGoBack)
{
    ObjectPoolAllocator pool;
    constexpr size_t kSize = 240;
    // Enough for several bubbles of the class.
    const size_t count = 4 * ObjectPoolAllocator::kBubbleSize / (kSize + ObjectPoolAllocator::kHeaderSize);
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i)
        blocks.push_back(pool.Allocate(kSize));
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), count);
    const size_t held = pool.GetStats().heldBytes;

    // A block freed alone is the next one handed out in its class.
    void* middle = blocks[count / 2];
    pool.Deallocate(middle);
    EXPECT_EQ(pool.Allocate(kSize), middle);
    EXPECT_EQ(pool.GetStats().heldBytes, held);

    for (void* p : blocks)
        pool.Deallocate(p);
    if constexpr (ObjectPoolAllocator::kChecked)
    {
        // Checked blocks wait on the free list; the pool takes no more for the same objects again.
        EXPECT_EQ(pool.GetStats().heldBytes, held);
        for (size_t i = 0; i < count; ++i)
            blocks[i] = pool.Allocate(kSize);
        EXPECT_EQ(pool.GetStats().heldBytes, held);
        for (void* p : blocks)
            pool.Deallocate(p);
    }
    else
    {
        // Every bubble but the one kept back went back to the heap.
        EXPECT_EQ(pool.GetStats().heldBytes, ObjectPoolAllocator::kBubbleSize);
    }
}

TEST(ObjectPoolAllocator, ABlockFreedTwiceIsNeverHandedOutTwice)
{
    ObjectPoolAllocator pool;
    LogCapture capture;
    void* p = pool.Allocate(48);
    pool.Deallocate(p);
    pool.Deallocate(p);
    EXPECT_EQ(capture.Count("Freeing an object block that is not live"), 1);
    // Had the second free gone onto the free list, both would be p.
    void* first = pool.Allocate(48);
    void* second = pool.Allocate(48);
    EXPECT_NE(first, second);
    pool.Deallocate(first);
    pool.Deallocate(second);
    EXPECT_EQ(pool.GetStats().liveBlocks, 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// The checked pools (this tree): a block is unreachable for its old owner
// from the moment it is freed until the pool hands it out again.
TEST(ObjectPoolAllocatorDeathTest, AFreedBlockIsPoisonedUntilHandedOutAgain)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_DEATH(
        {
            ObjectPoolAllocator pool;
            char* stale = static_cast<char*>(pool.Allocate(64));
            pool.Deallocate(stale);
            stale[8] = 1;
        },
        "use-after-poison");
}

// Nor is what lies past the size asked for, within its class's rounding.
TEST(ObjectPoolAllocatorDeathTest, APastTheEndReadWithinTheClassIsCaught)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_DEATH(
        {
            ObjectPoolAllocator pool;
            volatile char* bytes = static_cast<char*>(pool.Allocate(13));
            bytes[12] = 1;
            static_cast<void>(bytes[13]);
        },
        "AddressSanitizer");
}
#endif

TEST(LargeTableAllocator, LargeBlocksStartOnAHugePageAndSmallOnesAreOrdinary)
{
    LargeTableAllocator<uint64_t> allocator;
    // row: elements, whether the block must start on a 2 MB boundary
    const std::pair<size_t, bool> table[] = {
        {1, false}, {1000, false}, {(size_t(2) << 20) / 8, true}, {(size_t(5) << 20) / 8 + 3, true}};
    for (const auto& [count, aligned] : table)
    {
        uint64_t* block = allocator.allocate(count);
        ASSERT_NE(block, nullptr) << count;
        if (aligned)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t(2) << 20), 0u) << count;
        }
        for (size_t i = 0; i < count; ++i)
            block[i] = i;
        EXPECT_EQ(block[count - 1], count - 1);
        allocator.deallocate(block, count);
    }
    EXPECT_THROW(static_cast<void>(allocator.allocate(allocator.max_size() + 1)), std::bad_alloc);
}
