#include "Runtime/Utilities/ObjectPoolAllocator.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>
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
constexpr uint32_t kLargeClass = 0xFFFFFFFFu;
// Marks in the header's state word; anything else is not a block of ours.
constexpr uint32_t kLiveMark = 0x4C495645u;
constexpr uint32_t kFreeMark = 0x46524545u;

constexpr size_t ClassSize(uint32_t index)
{
    return (static_cast<size_t>(index) + 1) * ObjectPoolAllocator::kGranularity;
}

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
        // While free: the next block of the free list.
        BlockHeader* next;
        // Large blocks: the requested size.
        size_t largeSize;
    };
};

namespace
{
template <class Header>
Header* HeaderOf(const void* p)
{
    return reinterpret_cast<Header*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) -
                                     ObjectPoolAllocator::kHeaderSize);
}
} // namespace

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
    for (SizeClass& sizeClass : m_Classes)
    {
        if constexpr (kChecked)
        {
            for (BlockHeader* header = sizeClass.freeHead; header;)
            {
                BlockHeader* next = header->next;
                std::free(header);
                header = next;
            }
        }
        for (void* bubble : sizeClass.bubbles)
            std::free(bubble);
    }
}

ObjectPoolAllocator::BlockHeader* ObjectPoolAllocator::TakeBlock(SizeClass& sizeClass, uint32_t index)
{
    static_assert(sizeof(BlockHeader) == kHeaderSize);
    BlockHeader* header = sizeClass.freeHead;
    if (header)
    {
        sizeClass.freeHead = header->next;
        if (!sizeClass.freeHead)
            sizeClass.freeTail = nullptr;
    }
    else if constexpr (kChecked)
    {
        header = static_cast<BlockHeader*>(std::malloc(Stride(index)));
        if (!header)
            return nullptr;
        header->sizeClass = index;
        ++sizeClass.heldBlocks;
    }
    else
    {
        if (sizeClass.bumpCursor == sizeClass.bumpEnd)
        {
            uint8_t* bubble = static_cast<uint8_t*>(std::malloc(kBubbleSize));
            if (!bubble)
                return nullptr;
            sizeClass.bubbles.push_back(bubble);
            sizeClass.bumpCursor = bubble;
            sizeClass.bumpEnd = bubble + kBubbleSize / Stride(index) * Stride(index);
            sizeClass.heldBlocks += kBubbleSize / Stride(index);
        }
        header = reinterpret_cast<BlockHeader*>(sizeClass.bumpCursor);
        sizeClass.bumpCursor += Stride(index);
        header->sizeClass = index;
    }
    header->state = kLiveMark;
    ++sizeClass.liveBlocks;
    return header;
}

void ObjectPoolAllocator::ReturnBlock(SizeClass& sizeClass, BlockHeader* header)
{
    header->state = kFreeMark;
    header->next = nullptr;
    --sizeClass.liveBlocks;
    if constexpr (kChecked)
    {
        // Poisoned before another thread can take it off the list.
        VELTO_POISON(header + 1, ClassSize(header->sizeClass));
        if (sizeClass.freeTail)
            sizeClass.freeTail->next = header;
        else
            sizeClass.freeHead = header;
        sizeClass.freeTail = header;
    }
    else
    {
        header->next = sizeClass.freeHead;
        sizeClass.freeHead = header;
    }
}

void* ObjectPoolAllocator::Allocate(size_t size)
{
    if (size > kLargestPooledSize)
        return AllocateLarge(size);
    const uint32_t index = size == 0 ? 0u : static_cast<uint32_t>((size - 1) / kGranularity);
    SizeClass& sizeClass = m_Classes[index];
    sizeClass.lock.Lock();
    BlockHeader* header = TakeBlock(sizeClass, index);
    sizeClass.lock.Unlock();
    if (!header)
    {
        ErrorString("out of memory!");
        return nullptr;
    }
    VELTO_UNPOISON(header + 1, ClassSize(index));
    return header + 1;
}

void* ObjectPoolAllocator::AllocateLarge(size_t size)
{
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
    const bool live = header->state == kLiveMark;
    if (live)
        ReturnBlock(sizeClass, header);
    sizeClass.lock.Unlock();
    ErrorReturnIf(!live, "Freeing an object block that is not live");
}

size_t ObjectPoolAllocator::GetPtrSize(const void* p) const
{
    if (!p)
        return 0;
    const BlockHeader* header = HeaderOf<const BlockHeader>(p);
    if (header->state != kLiveMark)
        return 0;
    return header->sizeClass == kLargeClass ? header->largeSize : ClassSize(header->sizeClass);
}

ObjectPoolAllocator::Stats ObjectPoolAllocator::GetStats() const
{
    Stats stats;
    for (uint32_t index = 0; index < kSizeClassCount; ++index)
    {
        const SizeClass& sizeClass = m_Classes[index];
        sizeClass.lock.Lock();
        stats.liveBlocks += sizeClass.liveBlocks;
        stats.liveBytes += sizeClass.liveBlocks * ClassSize(index);
        stats.heldBytes += kChecked ? sizeClass.heldBlocks * Stride(index) : sizeClass.bubbles.size() * kBubbleSize;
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
