#include "Runtime/Serialize/BinaryReader.h"

#include <algorithm>
#include <cstdint>
#include <limits>

ByteRangeCache::ByteRangeCache(const uint8_t* bytes, size_t size, std::string pathName)
    : m_Bytes(bytes), m_Size(size), m_BlockSize(std::max<size_t>(4, (size + 3) & ~size_t(3))),
      m_PathName(std::move(pathName))
{
}

void ByteRangeCache::LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end)
{
    if (block != 0 || m_Size == 0)
    {
        start = end = GetEmptyCacheBlock();
        return;
    }
    // Read-only use: the reader never writes through a read lock.
    start = const_cast<uint8_t*>(m_Bytes);
    end = start + m_Size;
}

void ByteRangeCache::LockBlockForWrite(size_t, uint8_t*& start, uint8_t*& end)
{
    start = end = GetEmptyCacheBlock();
}

void ByteRangeCache::ReadDirect(void* destination, size_t position, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const size_t available = position < m_Size ? std::min(size, m_Size - position) : 0;
    if (available)
        std::memcpy(out, m_Bytes + position, available);
    if (available < size)
        std::memset(out + available, 0, size - available);
}

namespace
{
size_t MinStoredSizeOfNode(const TypeTree& node)
{
    if (node.m_IsArray)
        return 4;
    if (node.m_Children.empty())
        return node.m_ByteSize > 0 ? static_cast<size_t>(node.m_ByteSize) : 0;
    size_t sum = 0;
    for (const TypeTree& child : node.m_Children)
        sum += MinStoredSizeOfNode(child);
    return sum;
}
} // namespace

size_t MinStoredSizeFromTypeTree(const TypeTree& node)
{
    return std::max<size_t>(MinStoredSizeOfNode(node), 1);
}

void BinaryReader::SetResourceImages(const ResourceImageGroup& images)
{
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
        m_Images[kind] = images.images[kind];
}

void BinaryReader::ReadTypelessData(size_t count, void* destination)
{
    if (count == 0)
        return;
    if (destination)
        m_Cache.Read(destination, count);
    else
        m_Cache.Skip(count);
    m_Cache.Align();
}

size_t BinaryReader::GetBytesLeft() const
{
    const CacheBase* cache = m_Cache.GetCache();
    if (!cache)
        return 0;
    const size_t end = std::min(m_Cache.GetRangeEnd(), cache->GetSize());
    const size_t position = m_Cache.GetPosition();
    return position < end ? end - position : 0;
}

bool BinaryReader::CheckArrayCountSlow(int32_t count, size_t minElementSize)
{
    if (count == 0)
        return true;
    // count * size <= left, without overflow.
    if (count > 0 && static_cast<size_t>(count) <= GetBytesLeft() / std::max<size_t>(minElementSize, 1))
        return true;
    if (m_Cache.GetCache())
        m_Cache.MarkCorrupted();
    return false;
}

const uint8_t* BinaryReader::GetResourceImageData(uint32_t offset, uint32_t size)
{
    const ResourceImage* image = m_ActiveImage >= 0 && m_ActiveImage < ResourceImage::kResourceImageKindCount
                                     ? m_Images[m_ActiveImage]
                                     : nullptr;
    // GetRange checks offset + size against the image without overflow.
    const uint8_t* bytes = image ? image->GetRange(offset, size) : nullptr;
    if (!bytes)
        ReportMissingResourceImage(m_Cache.GetCache() ? m_Cache.GetCache()->GetPathName() : std::string());
    return bytes;
}

const uint8_t* BinaryReader::TakeActiveImageSlice(uint32_t& size)
{
    uint32_t riSize;
    uint32_t riOffset;
    m_Cache.ReadValue(riSize);
    m_Cache.ReadValue(riOffset);
    // Counts of arrays are signed 32-bit; a larger slice cannot be one.
    const uint8_t* bytes = riSize <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                               ? GetResourceImageData(riOffset, riSize)
                               : nullptr;
    if (riSize > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        ReportMissingResourceImage(m_Cache.GetCache() ? m_Cache.GetCache()->GetPathName() : std::string());
    m_ActiveImage = kNoResourceImage;
    size = bytes ? riSize : 0;
    return bytes;
}

bool BinaryReader::GetStreamingResourceInfo(StreamingInfo& info)
{
    if (m_ActiveImage == kNoResourceImage)
        return false;
    m_Cache.ReadValue(info.size);
    m_Cache.ReadValue(info.offset);
    const ResourceImage* image = m_ActiveImage >= 0 && m_ActiveImage < ResourceImage::kResourceImageKindCount
                                     ? m_Images[m_ActiveImage]
                                     : nullptr;
    info.path = image ? image->GetPath() : std::string();
    return true;
}
