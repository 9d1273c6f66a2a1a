/*
 * Serves small requests from per-class pools and larger ones from malloc, with a header before
 * each block that lets Deallocate find the way back from the pointer alone. Allocate picks a
 * class, takes its lock and pulls a block from the first open bubble, or from a queue of single
 * blocks under AddressSanitizer. Bubbles that fill up leave the open list and are then reachable
 * only through their blocks' headers, until a free links them in again.
 */
#include "Runtime/Utilities/ObjectPoolAllocator.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELTO_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define VELTO_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define VELTO_POISON(address, size) ((void)(address), (void)(size))
#define VELTO_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace
{
// Lies outside the real class indices 0 to 63, so Deallocate can tell a large block before it
// indexes m_Classes.
constexpr uint32_t kLargeClass = 0xFFFFFFFFu;
// Marks in the header's state word; anything else is not a block of ours.
constexpr uint32_t kLiveMark = 0x4C495645u;
constexpr uint32_t kFreeMark = 0x46524545u;

constexpr size_t ClassSize(uint32_t index)
{
    return (static_cast<size_t>(index) + 1) * ObjectPoolAllocator::kGranularity;
}

// Distance between neighbouring blocks: class 0 takes 16 + 16 = 32 bytes, class 63 takes 16 + 1024
// = 1040.
constexpr size_t Stride(uint32_t index)
{
    return ObjectPoolAllocator::kHeaderSize + ClassSize(index);
}
} // namespace

struct ObjectPoolAllocator::BlockHeader
{
    uint32_t sizeClass;
    uint32_t state;
    union
    {
        // Pooled blocks: the bubble they were carved from.
        Bubble* bubble;
        // Checked mode, while free: the next free block.
        BlockHeader* next;
        // Large blocks: the requested size.
        size_t largeSize;
    };
};

// At the start of every bubble, followed by its blocks.
struct alignas(16) ObjectPoolAllocator::Bubble
{
    // Freed blocks, linked through their first payload word.
    BlockHeader* freeList = nullptr;
    // Not carved yet: [carve, carveEnd).
    uint8_t* carve = nullptr;
    uint8_t* carveEnd = nullptr;
    Bubble* previous = nullptr;
    Bubble* next = nullptr;
    uint32_t live = 0;
    // True while linked into the class's open list; a bubble with no room is not in it.
    bool isOpen = false;

    bool HasRoom() const { return freeList || carve != carveEnd; }
};

namespace
{
// BlockHeader is private to the allocator, so these free helpers take the type as a parameter from
// members that can name it.
template <class Header>
Header* HeaderOf(const void* p)
{
    return reinterpret_cast<Header*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) -
                                     ObjectPoolAllocator::kHeaderSize);
}

// The link sits in the payload because the header's union must keep the bubble pointer while a
// pooled block is free. The smallest payload, 16 bytes, has room for it.
template <class Header>
Header*& FreeLink(Header* header)
{
    return *reinterpret_cast<Header**>(header + 1);
}
} // namespace

// Waits on plain loads and retries the exchange only once the flag reads clear, which keeps
// waiting threads from writing the shared cache line. The exchange that wins has acquire order and
// pairs with the release store in Unlock.
void ObjectPoolAllocator::SpinLock::LockContended()
{
    int spins = 0;
    do
    {
        // The holder only pushes or pops a list; it may have been descheduled
        // on a shared core, so give way after a short spin.
        while (flag.load(std::memory_order_relaxed))
        {
            if (++spins > 64)
            {
                std::this_thread::yield();
                spins = 0;
            }
        }
    } while (flag.exchange(true, std::memory_order_acquire));
}

ObjectPoolAllocator::~ObjectPoolAllocator()
{
    // Bubbles with live blocks are not reachable from here; those die with
    // the blocks' owners (the one global allocator is never destroyed).
    for (SizeClass& sizeClass : m_Classes)
    {
        // The spare normally sits in the open list, which frees it below: ask
        // before that, not of freed memory after it.
        Bubble* const spare = sizeClass.spare;
        const bool spareIsOpen = spare && spare->isOpen;
        for (BlockHeader* header = sizeClass.freeHead; header;)
        {
            BlockHeader* next = header->next;
            std::free(header);
            header = next;
        }
        for (Bubble* bubble = sizeClass.open; bubble;)
        {
            Bubble* next = bubble->next;
            if (bubble->live == 0)
                std::free(bubble);
            bubble = next;
        }
        if (spare && !spareIsOpen)
            std::free(spare);
    }
}

void ObjectPoolAllocator::Unlink(SizeClass& sizeClass, Bubble* bubble)
{
    if (bubble->previous)
        bubble->previous->next = bubble->next;
    else
        sizeClass.open = bubble->next;
    if (bubble->next)
        bubble->next->previous = bubble->previous;
    bubble->previous = bubble->next = nullptr;
    bubble->isOpen = false;
}

ObjectPoolAllocator::BlockHeader* ObjectPoolAllocator::TakeBlock(SizeClass& sizeClass, uint32_t index)
{
    static_assert(sizeof(BlockHeader) == kHeaderSize && sizeof(Bubble) % 16 == 0);
    Bubble* bubble = sizeClass.open;
    if (!bubble)
    {
        void* memory = std::malloc(kBubbleSize);
        if (!memory)
            return nullptr;
        bubble = new (memory) Bubble();
        bubble->carve = reinterpret_cast<uint8_t*>(bubble + 1);
        // Rounded down to whole blocks so that carve meets carveEnd exactly, which HasRoom tests
        // with !=. With a 48-byte Bubble, class 0 gets 65488 / 32 = 2046 blocks.
        bubble->carveEnd = bubble->carve + (kBubbleSize - sizeof(Bubble)) / Stride(index) * Stride(index);
        bubble->isOpen = true;
        sizeClass.open = bubble;
        ++sizeClass.bubbleCount;
    }
    // Freed blocks go first, so fresh memory is carved only when none is waiting. A reused block
    // still has its class and bubble from the first carving.
    BlockHeader* header = bubble->freeList;
    if (header)
    {
        bubble->freeList = FreeLink(header);
    }
    else
    {
        header = reinterpret_cast<BlockHeader*>(bubble->carve);
        bubble->carve += Stride(index);
        header->sizeClass = index;
        header->bubble = bubble;
    }
    // The spare is in use again, so the next bubble to empty can take its place.
    if (bubble->live++ == 0 && sizeClass.spare == bubble)
        sizeClass.spare = nullptr;
    if (!bubble->HasRoom())
        Unlink(sizeClass, bubble);
    header->state = kLiveMark;
    ++sizeClass.liveBlocks;
    return header;
}

void ObjectPoolAllocator::ReturnBlock(SizeClass& sizeClass, BlockHeader* header)
{
    Bubble* bubble = header->bubble;
    header->state = kFreeMark;
    FreeLink(header) = bubble->freeList;
    bubble->freeList = header;
    --sizeClass.liveBlocks;
    // The bubble was full and out of the list. It has a free block now, so it goes to the front,
    // where TakeBlock looks first.
    if (!bubble->isOpen)
    {
        bubble->isOpen = true;
        bubble->previous = nullptr;
        bubble->next = sizeClass.open;
        if (sizeClass.open)
            sizeClass.open->previous = bubble;
        sizeClass.open = bubble;
    }
    if (--bubble->live != 0)
        return;
    // Empty: the first such bubble is kept back, any further one goes.
    if (!sizeClass.spare)
    {
        sizeClass.spare = bubble;
        return;
    }
    // Unlinked before the free so that the open list keeps no pointer to it.
    Unlink(sizeClass, bubble);
    --sizeClass.bubbleCount;
    std::free(bubble);
}

// Takes the oldest free block and mallocs a new one only when the queue is empty; these blocks
// stay held until the destructor.
ObjectPoolAllocator::BlockHeader* ObjectPoolAllocator::TakeCheckedBlock(SizeClass& sizeClass, uint32_t index)
{
    BlockHeader* header = sizeClass.freeHead;
    if (header)
    {
        sizeClass.freeHead = header->next;
        if (!sizeClass.freeHead)
            sizeClass.freeTail = nullptr;
    }
    else
    {
        header = static_cast<BlockHeader*>(std::malloc(Stride(index)));
        if (!header)
            return nullptr;
        header->sizeClass = index;
        ++sizeClass.heldBlocks;
    }
    header->next = nullptr;
    header->state = kLiveMark;
    ++sizeClass.liveBlocks;
    return header;
}

void ObjectPoolAllocator::ReturnCheckedBlock(SizeClass& sizeClass, BlockHeader* header)
{
    header->state = kFreeMark;
    header->next = nullptr;
    --sizeClass.liveBlocks;
    // Poisoned before another thread can take it off the list.
    VELTO_POISON(header + 1, ClassSize(header->sizeClass));
    if (sizeClass.freeTail)
        sizeClass.freeTail->next = header;
    else
        sizeClass.freeHead = header;
    sizeClass.freeTail = header;
}

void* ObjectPoolAllocator::Allocate(size_t size)
{
    if (size > kLargestPooledSize)
        return AllocateLarge(size);
    // Sizes 1 to 16 give class 0, 17 gives class 1 and 1024 gives class 63. Zero is handled apart
    // because size - 1 would wrap.
    const uint32_t index = size == 0 ? 0u : static_cast<uint32_t>((size - 1) / kGranularity);
    SizeClass& sizeClass = m_Classes[index];
    sizeClass.lock.Lock();
    BlockHeader* header = kChecked ? TakeCheckedBlock(sizeClass, index) : TakeBlock(sizeClass, index);
    sizeClass.lock.Unlock();
    if (!header)
    {
        ErrorString("out of memory!");
        return nullptr;
    }
    // Checked: only what was asked for is reachable, so a read past the end
    // of a received message is caught however its size rounds to the class.
    VELTO_POISON(header + 1, ClassSize(index));
    // A request for 20 bytes lands in the 32-byte class and leaves the last 12 bytes poisoned.
    VELTO_UNPOISON(header + 1, size);
    return header + 1;
}

void* ObjectPoolAllocator::AllocateLarge(size_t size)
{
    // Keeps the header addition below from wrapping round to a small malloc.
    if (size > SIZE_MAX - kHeaderSize)
        return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(std::malloc(kHeaderSize + size));
    if (!header)
        return nullptr;
    header->sizeClass = kLargeClass;
    header->state = kLiveMark;
    header->largeSize = size;
    m_LargeLock.Lock();
    ++m_LargeBlocks;
    m_LargeBytes += size;
    m_LargeLock.Unlock();
    return header + 1;
}

void ObjectPoolAllocator::Deallocate(void* p)
{
    if (!p)
        return;
    BlockHeader* header = HeaderOf<BlockHeader>(p);
    if (header->sizeClass == kLargeClass)
    {
        m_LargeLock.Lock();
        const bool live = header->state == kLiveMark;
        if (live)
        {
            header->state = kFreeMark;
            --m_LargeBlocks;
            m_LargeBytes -= header->largeSize;
        }
        m_LargeLock.Unlock();
        ErrorReturnIf(!live, "Freeing an object block that is not live");
        std::free(header);
        return;
    }
    ErrorReturnIf(header->sizeClass >= kSizeClassCount, "Freeing an object block that is not live");
    SizeClass& sizeClass = m_Classes[header->sizeClass];
    sizeClass.lock.Lock();
    // Tested under the lock that also covers the change to kFreeMark, so the test and the return
    // are one step.
    const bool live = header->state == kLiveMark;
    if (live)
    {
        if constexpr (kChecked)
            ReturnCheckedBlock(sizeClass, header);
        else
            ReturnBlock(sizeClass, header);
    }
    sizeClass.lock.Unlock();
    // Reported after the unlock, so returning here cannot leave the class locked.
    ErrorReturnIf(!live, "Freeing an object block that is not live");
}

size_t ObjectPoolAllocator::GetPtrSize(const void* p) const
{
    if (!p)
        return 0;
    const BlockHeader* header = HeaderOf<const BlockHeader>(p);
    if (header->state != kLiveMark)
        return 0;
    // A pooled block reports its class size, 32 for a request of 20, while a large one reports the
    // exact bytes requested.
    return header->sizeClass == kLargeClass ? header->largeSize : ClassSize(header->sizeClass);
}

// Classes are locked one after another, so while other threads allocate, the totals are not a
// snapshot of one instant.
ObjectPoolAllocator::Stats ObjectPoolAllocator::GetStats() const
{
    Stats stats;
    for (uint32_t index = 0; index < kSizeClassCount; ++index)
    {
        const SizeClass& sizeClass = m_Classes[index];
        sizeClass.lock.Lock();
        stats.liveBlocks += sizeClass.liveBlocks;
        stats.liveBytes += sizeClass.liveBlocks * ClassSize(index);
        // One of the two terms is zero: checked mode counts single blocks, pooled mode counts
        // bubbles.
        stats.heldBytes += sizeClass.heldBlocks * Stride(index) + sizeClass.bubbleCount * kBubbleSize;
        sizeClass.lock.Unlock();
    }
    m_LargeLock.Lock();
    stats.liveBlocks += m_LargeBlocks;
    stats.liveBytes += m_LargeBytes;
    stats.heldBytes += m_LargeBytes + m_LargeBlocks * kHeaderSize;
    m_LargeLock.Unlock();
    return stats;
}

ObjectPoolAllocator& GetObjectAllocator()
{
    static ObjectPoolAllocator* allocator = new ObjectPoolAllocator;
    return *allocator;
}

#undef VELTO_POISON
#undef VELTO_UNPOISON
