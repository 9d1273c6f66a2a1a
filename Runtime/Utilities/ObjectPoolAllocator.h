#pragma once
// The allocator engine objects are made with, and with them their
// allocator-backed members (component lists, children, long names). A level
// brings in hundreds of thousands of small objects of a handful of sizes,
// created in a batch on the loading thread and destroyed one at a time on the
// main thread, so a heap call per object would cost more than reading it.
//
// Requests up to kLargestPooledSize bytes are served by one pool per 16-byte
// size class. A pool carves its blocks from 64 KB bubbles; each bubble keeps
// its own free list and count of live blocks. A freed block is reusable at
// once, whatever else lives in its bubble, and a bubble whose last block is
// freed goes back to the heap (one empty bubble per class is kept, so a pool
// at the edge of a bubble does not take and return it on every object). So
// the pools hold what the objects alive now need, and a level loaded again
// gets memory the heap already has in use rather than fresh pages. Larger
// requests go to malloc. Every block has a 16-byte header in front of it
// naming its class, whether it is live and its bubble; freeing a block that
// is not live (twice, or never handed out) is refused with an error rather
// than corrupting a free list.
//
// Under AddressSanitizer the pools run checked: each block is its own heap
// block (so overflows hit the heap's red zones and leaked objects are
// reported), a freed block's bytes are poisoned while it waits on the free
// list, and the free list hands blocks out again oldest first, so a stale
// pointer to a freed block is caught for as long as possible.
//
// Any thread may allocate and free; each size class has its own short lock.

#include "Runtime/Utilities/BaseAllocator.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class ObjectPoolAllocator final : public BaseAllocator, private NonCopyable
{
public:
    static constexpr size_t kGranularity = 16;
    static constexpr size_t kLargestPooledSize = 1024;
    static constexpr size_t kSizeClassCount = kLargestPooledSize / kGranularity;
    static constexpr size_t kBubbleSize = 64 * 1024;
    static constexpr size_t kHeaderSize = 16;
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kChecked = true;
#else
    static constexpr bool kChecked = false;
#endif

    // What the allocator holds, from its own counts.
    struct Stats
    {
        // Blocks handed out and not freed, and their sizes rounded to their class.
        size_t liveBlocks = 0;
        size_t liveBytes = 0;
        // Bytes taken from the heap and not given back: the pools' bubbles
        // (checked: their blocks, headers included) and the large blocks.
        size_t heldBytes = 0;
    };

    ObjectPoolAllocator() = default;
    // Gives every bubble back; blocks still handed out die with them.
    ~ObjectPoolAllocator() override;

    void* Allocate(size_t size) override;
    void Deallocate(void* p) override;
    bool ShouldFallBack() const override
    {
        return false;
    }
    // Blocks are not traced to their bubbles; like the default heap it
    // answers for everything (vectors only ask after falling back, which this
    // allocator never requests).
    bool Contains(const void*) const override
    {
        return true;
    }
    // The usable size of a live block.
    size_t GetPtrSize(const void* p) const override;
    size_t GetAllocatedMemorySize() const override
    {
        return GetStats().liveBytes;
    }
    size_t GetReservedMemorySize() const override
    {
        return GetStats().heldBytes;
    }

    Stats GetStats() const;

private:
    struct BlockHeader;
    struct Bubble;

    struct SpinLock
    {
        void Lock()
        {
            if (flag.exchange(true, std::memory_order_acquire)) [[unlikely]]
                LockContended();
        }
        void LockContended();
        void Unlock() { flag.store(false, std::memory_order_release); }
        std::atomic<bool> flag{false};
    };

    struct SizeClass
    {
        // Mutable so GetStats can lock a const allocator.
        mutable SpinLock lock;
        // Bubbles with a free or uncarved block, most recently freed into first.
        Bubble* open = nullptr;
        // The one empty bubble kept back.
        Bubble* spare = nullptr;
        size_t bubbleCount = 0;
        size_t liveBlocks = 0;
        // Checked mode: the free blocks, oldest first, and how many blocks are held.
        BlockHeader* freeHead = nullptr;
        BlockHeader* freeTail = nullptr;
        size_t heldBlocks = 0;
    };

    BlockHeader* TakeBlock(SizeClass& sizeClass, uint32_t index);
    void ReturnBlock(SizeClass& sizeClass, BlockHeader* header);
    BlockHeader* TakeCheckedBlock(SizeClass& sizeClass, uint32_t index);
    void ReturnCheckedBlock(SizeClass& sizeClass, BlockHeader* header);
    static void Unlink(SizeClass& sizeClass, Bubble* bubble);
    void* AllocateLarge(size_t size);

    SizeClass m_Classes[kSizeClassCount];
    mutable SpinLock m_LargeLock;
    size_t m_LargeBlocks = 0;
    size_t m_LargeBytes = 0;
};

// The one object allocator: built on first use, never torn down (objects may
// be destroyed during static destruction).
ObjectPoolAllocator& GetObjectAllocator();
