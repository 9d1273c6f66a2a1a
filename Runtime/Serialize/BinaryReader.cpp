/*
 * Holds the reader's non-template parts: a one-block cache over a byte slice, the least stored
 * size of a type, the count check and the access to resource images. An array step reads its
 * count, has it checked against the bytes left and only then sizes its container; with an image
 * active it goes through TakeActiveImageSlice instead. A failed count check marks the cursor
 * corrupted, while a bad image slice is reported and answered with null, so reading can go on
 * after it.
 */
#include "Runtime/Serialize/BinaryReader.h"

#include "Runtime/BaseClasses/BaseObject.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// The block size is the byte count rounded up to a multiple of 4, and at least 4: 10 bytes give
// 12, 0 bytes give 4. The bytes are not copied and must outlive the cache.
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
    // Ends at the true size, not the rounded block size, so a 10-byte slice never exposes the 2
    // bytes after it.
    end = start + m_Size;
}

void ByteRangeCache::LockBlockForWrite(size_t, uint8_t*& start, uint8_t*& end)
{
    start = end = GetEmptyCacheBlock();
}

// What lies past the end reads as zeros: with 10 bytes held, 4 bytes from position 8 are 2 copied
// and 2 zeroed.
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
// An array counts only its 4-byte length, since it may be empty, so a node with a 4-byte integer
// and an array gives 4 + 4 = 8. Padding is left out, which keeps the sum a lower bound.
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
    // At least 1, so that even elements with no stored bytes have their count limited by the bytes
    // left.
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
    // The range may reach past the end of the cache; the nearer end counts.
    const size_t end = std::min(m_Cache.GetRangeEnd(), cache->GetSize());
    const size_t position = m_Cache.GetPosition();
    return position < end ? end - position : 0;
}

// Settles what the inline check could not, such as arrays that run past the locked block. With 20
// bytes left and elements of 8, 20 / 8 = 2, so a count of 3 is refused, as is any negative count.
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

const uint8_t* BinaryReader::GetResourceImageData(uint32_t offset, uint64_t size)
{
    const ResourceImage* image = GetActiveImage();
    // Arrays borrow or copy bytes: the streaming image holds none.
    if (!image || !image->GetData())
    {
        ReportMissingResourceImage(m_Cache.GetCache() ? m_Cache.GetCache()->GetPathName() : std::string());
        return nullptr;
    }
    const uint8_t* bytes = size <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                               ? image->GetRange(offset, static_cast<size_t>(size))
                               : nullptr;
    if (!bytes)
        ReportImageDamage(*image, offset, size);
    return bytes;
}

void BinaryReader::ReportImageDamage(const ResourceImage& image, uint64_t offset, uint64_t size)
{
    // Every range is noted, so that a second read of the object stays quiet too.
    const bool first = NoteDamagedResourceImageRange(image.GetPath(), offset, size);
    // An already noted range returns before the flag is set, so another damaged range in the same
    // object can still be reported.
    if (!first || m_ImageDamageReported)
        return;
    m_ImageDamageReported = true;
    std::string object = "an object";
    int32_t instanceID = 0;
    if (m_Object)
    {
        // Named objects read their name first, so it is known by now.
        const char* name = m_Object->GetName();
        object = Object::ClassNameOf(m_Object) + (name && *name ? " '" + std::string(name) + "'" : std::string());
        instanceID = m_Object->GetInstanceID();
    }
    ReportDamagedResourceImage(image, offset, size, object, instanceID);
}

const uint8_t* BinaryReader::TakeActiveImageSlice(uint32_t& size)
{
    uint32_t riSize;
    uint32_t riOffset;
    m_Cache.ReadValue(riSize);
    m_Cache.ReadValue(riOffset);
    const uint8_t* bytes = GetResourceImageData(riOffset, riSize);
    // Spent even when the slice was not found; otherwise the next array would be read as an image
    // reference too. Both fields have been read by then, so the cursor stands behind the reference
    // either way.
    m_ActiveImage = kNoResourceImage;
    size = bytes ? riSize : 0;
    return bytes;
}

bool BinaryReader::ReadsReferenceToMissingImage(int kind)
{
    const CacheBase* cache = m_Cache.GetCache();
    if (HasResourceImage(kind) || !cache || HasFailed() || GetBytesLeft() != 8)
        return false;
    // An inline array of at most 4 bytes takes 8 too; a count above that
    // cannot be one.
    const size_t position = m_Cache.GetPosition();
    uint32_t riSize;
    uint32_t riOffset;
    m_Cache.ReadValue(riSize);
    m_Cache.ReadValue(riOffset);
    if (riSize <= 4)
    {
        // Back to the start of the 8 bytes, so the caller can read them as an inline array.
        m_Cache.Seek(position);
        return false;
    }
    ReportMissingResourceImageFile(ResourceImage::GetImagePath(cache->GetPathName(), kind));
    return true;
}

bool BinaryReader::GetStreamingResourceInfo(StreamingInfo& info)
{
    if (m_ActiveImage == kNoResourceImage)
        return false;
    m_Cache.ReadValue(info.size);
    m_Cache.ReadValue(info.offset);
    const ResourceImage* image = GetActiveImage();
    // Only the streaming image's data is read later by its path.
    const bool streaming = image && image->IsStreaming();
    // Another kind of image still gives its size and offset, but with an empty path.
    info.path = streaming ? image->GetPath() : std::string();
    if (streaming && !image->Holds(info.offset, info.size))
    {
        // Read later by path: a range past the file's end would be read as
        // nothing, without a word. The object gets no range instead.
        ReportImageDamage(*image, info.offset, info.size);
        info = StreamingInfo();
    }
    return true;
}
