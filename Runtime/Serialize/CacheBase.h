#pragma once
// Block-cache interface: storage divided into fixed-size blocks that are
// locked while a cursor uses them. The transfer passes and the serialized-file
// reader only ever read and write through one of these.

#include <cstddef>
#include <cstdint>
#include <string>

class CacheBase
{
public:
    virtual ~CacheBase() = default;

    // Makes the block readable; [start, end) are its valid bytes (empty past the stored length).
    virtual void LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end) = 0;
    // Makes the block writable, growing the store when it supports writing.
    // A read-only cache gives an empty range.
    virtual void LockBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) = 0;
    // Ends one lock of the block.
    virtual void UnlockBlock(size_t block) = 0;
    // Sets the stored length (writable caches).
    virtual bool SetSize(size_t size) = 0;
    virtual size_t GetSize() const = 0;
    // Copies bytes without the caller locking blocks. Bytes past the stored
    // length come out as zeros.
    virtual void ReadDirect(void* destination, size_t position, size_t size) = 0;
    // A multiple of 4.
    virtual size_t GetBlockSize() const = 0;
    // Names the storage in messages.
    virtual std::string GetPathName() const = 0;
};

// Where an empty block range points: a real address, so copying zero bytes
// from it is well defined.
uint8_t* GetEmptyCacheBlock();

// Copies [position, position + size) by locking each block it touches. Bytes a
// block does not hold (past the stored length) come out as zeros.
void ReadFileCache(CacheBase& cache, void* destination, size_t position, size_t size);
