#pragma once
#include <cstddef>
#include <cstdint>

// Where engine objects and allocator-backed vectors get their memory.
class BaseAllocator
{
public:
    virtual ~BaseAllocator() = default;
    virtual void* Allocate(size_t size) = 0;
    virtual size_t GetPtrSize(const void*) const { return 0; }
    virtual size_t GetAllocatedMemorySize() const { return 0; }
    virtual void Deallocate(void* p) = 0;
    virtual size_t GetReservedMemorySize() const { return 0; }
    // True asks allocator-backed vectors to take their next block from the default heap.
    virtual bool ShouldFallBack() const = 0;
    virtual bool Contains(const void* p) const = 0;
    virtual int32_t GetAllocatedCount() const { return 0; }
    virtual size_t GetLargestFreeBlock() const { return 0; }
};

// The one global heap allocator (malloc and free).
class VeltoDefaultAllocator : public BaseAllocator
{
public:
    void* Allocate(size_t size) override;
    void Deallocate(void* p) override;
    bool ShouldFallBack() const override { return false; }
    bool Contains(const void*) const override { return true; }
    int32_t GetAllocatedCount() const override { return m_AllocationCount; }

private:
    int32_t m_AllocationCount = 0;
};

// Built on first use, so code running in other static initialisers can allocate.
VeltoDefaultAllocator& GetDefaultAllocator();
