/*
 * Collects values whose number isn't known beforehand, then hands them out as one array. Add fills
 * the last chunk and appends a bigger one when it is full; Flatten takes a snapshot that later
 * Adds don't update.
 */
#include "Runtime/Geometry/ChunkedIntBuffer.h"

#include <algorithm>
#include <cstring>

ChunkedIntBuffer::ChunkedIntBuffer(size_t firstChunkBytes)
    : m_FirstChunkValues(std::max<size_t>(firstChunkBytes / sizeof(uint32_t), 1))
{
}

void ChunkedIntBuffer::Add(uint32_t value)
{
    if (m_Chunks.empty() || m_Chunks.back().used == m_Chunks.back().capacity)
    {
        // The default 4096 bytes give chunks of 1024, 2048, 4096 values and so on.
        size_t capacity = m_Chunks.empty() ? m_FirstChunkValues : m_Chunks.back().capacity * 2;
        m_Chunks.push_back(Chunk{std::unique_ptr<uint32_t[]>(new uint32_t[capacity]), capacity, 0});
    }
    Chunk& chunk = m_Chunks.back();
    chunk.values[chunk.used++] = value;
    ++m_Count;
}

void ChunkedIntBuffer::Add(const uint32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Add(values[i]);
}

const uint32_t* ChunkedIntBuffer::Flatten()
{
    // At least one element, so even an empty buffer returns a non-null pointer.
    m_Flat.reset(new uint32_t[m_Count > 0 ? m_Count : 1]);
    uint32_t* out = m_Flat.get();
    for (const Chunk& chunk : m_Chunks)
    {
        std::memcpy(out, chunk.values.get(), chunk.used * sizeof(uint32_t));
        out += chunk.used;
    }
    return m_Flat.get();
}

void ChunkedIntBuffer::Clear()
{
    m_Chunks.clear();
    m_Flat.reset();
    m_Count = 0;
}
