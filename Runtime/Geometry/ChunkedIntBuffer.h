#pragma once
// Append-only buffer of 32-bit values kept in a chain of chunks, each twice
// the size of the one before, so growing never copies; Flatten gathers the
// values into one array at the end.

#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ChunkedIntBuffer : private NonCopyable
{
public:
    explicit ChunkedIntBuffer(size_t firstChunkBytes = 4096);

    void Add(uint32_t value);
    void Add(const uint32_t* values, size_t count);

    // Bytes in use.
    size_t GetSize() const { return m_Count * sizeof(uint32_t); }
    size_t GetCount() const { return m_Count; }

    // Copies all values, in order, into one array owned by the buffer
    // (replacing an earlier flattened copy) and returns it.
    const uint32_t* Flatten();
    const uint32_t* GetFlattened() const { return m_Flat.get(); }

    void Clear();

private:
    struct Chunk
    {
        std::unique_ptr<uint32_t[]> values;
        size_t capacity;
        size_t used;
    };

    size_t m_FirstChunkValues;
    size_t m_Count = 0;
    std::vector<Chunk> m_Chunks;
    std::unique_ptr<uint32_t[]> m_Flat;
};
