#pragma once
// The read pass: reads the stream layout back from a byte range of a block
// cache (normally one object).
//
// Counts of arrays, strings and raw blocks come from the data, so each is
// checked before it sizes anything: a negative count, or one whose elements
// (at their least stored size) could not fit in the bytes left in the range,
// marks the data corrupted (the cursor's failed flag and message; every later
// read yields zeros) and leaves the container empty.
//
// Resource images: a transfer makes one of the file's images active
// (SetActiveResourceImage) right before an array; that array step then reads
// "ri_size" (byte count) and "ri_offset" (UInt32 each) instead of the inline
// form and takes its elements from that slice of the image, and the image is
// no longer active. A GrowableArray<uint8_t> borrows the image's bytes; other
// arrays copy. With no image loaded the step logs "Resource image for '...'
// couldn't be loaded!"; a slice that does not lie inside the image (a damaged
// side file) logs one error per object naming the image and the object. Either
// way the array is left empty and nothing is read past the image's end.

#include "Runtime/Serialize/BinaryTransferBase.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TypeTreeBuilder.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

class Object;

// Where streamed data lies: a slice of a streaming resource image, read later.
struct StreamingInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string path;
};

// A read-only cache over one contiguous byte range (a resource-image slice),
// read by a nested reader. One block holds it all.
class ByteRangeCache : public CacheBase
{
public:
    ByteRangeCache(const uint8_t* bytes, size_t size, std::string pathName);

    void LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end) override;
    void LockBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) override;
    void UnlockBlock(size_t) override {}
    bool SetSize(size_t) override { return false; }
    size_t GetSize() const override { return m_Size; }
    void ReadDirect(void* destination, size_t position, size_t size) override;
    size_t GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_PathName; }

private:
    const uint8_t* m_Bytes;
    size_t m_Size;
    size_t m_BlockSize;
    std::string m_PathName;
};

// The least number of stream bytes one T can take: its fixed size, 4 for a
// string or an array (the count alone), and for structs and pairs the sum over
// their fields, found once from their type tree.
size_t MinStoredSizeFromTypeTree(const TypeTree& node);

template <class T>
size_t MinStoredSizeOf()
{
    if constexpr (SerializeTraits<T>::kMinStoredSizeIsExact)
    {
        return static_cast<size_t>(SerializeTraits<T>::kMinStoredSize);
    }
    else
    {
        static const size_t size = [] {
            T element{};
            TypeTree tree;
            TypeTreeBuilder builder(tree, 0);
            builder.Transfer(element, "data");
            return MinStoredSizeFromTypeTree(tree);
        }();
        return size;
    }
}

class BinaryReader : public BinaryTransferBase<BinaryReader, true>
{
public:
    static constexpr int kNoResourceImage = -1;

    // No cache, no images, flags 0. The caller sets the flags, starts the read
    // cursor on a byte range and, for file objects, hands over the images.
    BinaryReader() = default;
    explicit BinaryReader(int32_t flags) : m_Flags(flags) {}
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    BlockCacheReader& GetCacheReader() { return m_Cache; }
    void SetFlags(int32_t flags) { m_Flags = flags; }
    int32_t GetFlags() const { return m_Flags; }
    // kSerializeFileReferences: references are read as file references.
    bool ReadsFileReferences() const { return (m_Flags & kSerializeFileReferences) != 0; }

    void SetResourceImages(const ResourceImageGroup& images);
    // The object being read, named by the damaged-image error (null: none).
    void SetObjectBeingRead(const Object* object)
    {
        m_Object = object;
        m_ImageDamageReported = false;
    }
    // ResourceImage::Kind, or kNoResourceImage.
    void SetActiveResourceImage(int kind) { m_ActiveImage = kind; }
    int GetActiveResourceImage() const { return m_ActiveImage; }
    // Whether the file being read has an image of that kind beside it: a
    // transfer marks its array only then, since the writer put the array into
    // the side file only when it wrote one.
    bool HasResourceImage(int kind) const
    {
        return kind >= 0 && kind < ResourceImage::kResourceImageKindCount && m_Images[kind] != nullptr;
    }

    void Align() { m_Cache.Align(); }
    void ReadBytes(void* destination, size_t count) { m_Cache.Read(destination, count); }
    // A "size" SInt32, unchecked.
    int32_t ReadArraySize()
    {
        int32_t count;
        m_Cache.ReadValue(count);
        return count;
    }
    // Reads (or without destination skips) the bytes of a raw block, then
    // aligns; nothing for a count of 0.
    void ReadTypelessData(size_t count, void* destination);
    // A pointer to [offset, offset + size) of the active image, or null: with
    // the missing-image message when no image is loaded, with the damaged-image
    // error when the slice is not inside it. No slice is larger than an array
    // can be (2^31 - 1 bytes).
    const uint8_t* GetResourceImageData(uint32_t offset, uint64_t size);
    // With an image active: reads "ri_size" and "ri_offset" and gives them with
    // the image's path; the image stays active. A range the image does not
    // hold gives the damaged-image error and an empty record (no path, no
    // bytes). Without an active image: reads nothing, false.
    bool GetStreamingResourceInfo(StreamingInfo& info);
    // For a transfer whose next array would come from an image of `kind`
    // that the file being read has no side file for: whether what is left of
    // the object is that array's image reference rather than its inline form
    // (exactly "ri_size" and "ri_offset" are left, and the first, taken as an
    // inline count, could not fit). Then the reference is read, the missing
    // image is named once ("The resource image '...' is missing."), and the
    // array is to be left empty: true. Otherwise nothing is read: false.
    bool ReadsReferenceToMissingImage(int kind);

    // True when `count` elements of at least `minElementSize` stored bytes fit
    // in what is left of the range; otherwise marks the data corrupted.
    bool CheckArrayCount(int32_t count, size_t minElementSize)
    {
        // Inside the locked block, which never reaches past the range or the
        // cache: the usual case, settled without asking the cache.
        size_t bytes;
        if (count >= 0 && !__builtin_mul_overflow(static_cast<size_t>(count), minElementSize, &bytes) &&
            bytes <= m_Cache.GetBytesLeftInBlock()) [[likely]]
            return true;
        return CheckArrayCountSlow(count, minElementSize);
    }
    size_t GetBytesLeft() const;
    bool HasFailed() const { return m_Cache.HasFailed(); }
    // Takes the corrupted-data path for a count the caller checked itself.
    void MarkCorrupted()
    {
        if (m_Cache.GetCache())
            m_Cache.MarkCorrupted();
    }
    // kReadOnLoadingThread: references resolve as the loading thread must.
    bool ReadsOnLoadingThread() const { return (m_Flags & kReadOnLoadingThread) != 0; }

    // ---- Steps (Transfer and TransferWithTypeName are BinaryTransferBase's)

    template <class T>
    void TransferBasicData(T& data)
    {
        m_Cache.ReadValue(data);
    }
    // Any stored byte but 0 is true.
    void TransferBasicData(bool& data)
    {
        uint8_t byte;
        m_Cache.ReadValue(byte);
        data = byte != 0;
    }

    template <class T>
    void TransferPPtr(T& data)
    {
        int32_t fileID;
        int32_t pathID;
        m_Cache.ReadValue(fileID);
        m_Cache.ReadValue(pathID);
        if (!(m_Flags & kSerializeFileReferences))
            StoreReference(data, fileID);
        else if (fileID == 0 && m_PreallocatedLast != 0)
            StoreReference(data, PreallocatedInstanceID(pathID));
        else
            StoreReference(data, FileReferenceToInstanceID(fileID, pathID));
    }

    // While the file being read has preallocated identifiers (a level's
    // batch), a reference into the file itself is first + 2 x path
    // identifier: the persistent manager's answer, without asking it.
    // first = last = 0: no such range.
    void SetPreallocatedReferences(int32_t first, int32_t last)
    {
        m_PreallocatedFirst = first;
        m_PreallocatedLast = last;
    }

    // Length, bytes, then alignment (the reader aligns after text itself).
    template <class StringType>
    void TransferString(StringType& data)
    {
        if (m_ActiveImage != kNoResourceImage) [[unlikely]]
        {
            ReadArrayFromImage(data);
            return;
        }
        const int32_t length = ReadArraySize();
        if (!CheckArrayCount(length, 1))
        {
            data.clear();
            return;
        }
        data.resize(static_cast<size_t>(length));
        m_Cache.Read(data.data(), static_cast<size_t>(length));
        Align();
    }

    template <class Container>
    void TransferSTLStyleArray(Container& data)
    {
        typedef typename Container::value_type T;
        if (m_ActiveImage != kNoResourceImage) [[unlikely]]
        {
            ReadArrayFromImage(data);
            return;
        }
        const int32_t count = ReadArraySize();
        if (!CheckArrayCount(count, MinStoredSizeOf<T>()))
        {
            data.clear();
            return;
        }
        data.resize(static_cast<size_t>(count));
        if constexpr (requires { data.data(); } && SerializeTraits<T>::kIsBulkCopyable)
        {
            if (count > 0)
                m_Cache.Read(data.data(), data.size() * sizeof(T));
        }
        else
            for (auto&& element : data)
                ReadElement(element);
        if constexpr (IsOneByteSerializedElement<T>())
            Align();
    }

    template <class T>
    void TransferGrowableArray(GrowableArray<T>& data)
    {
        if (m_ActiveImage != kNoResourceImage) [[unlikely]]
        {
            ReadArrayFromImage(data);
            return;
        }
        const int32_t count = ReadArraySize();
        if (!CheckArrayCount(count, MinStoredSizeOf<T>()))
        {
            data.Clear();
            return;
        }
        ResizeGrowableArray(data, static_cast<uint32_t>(count));
        if constexpr (SerializeTraits<T>::kIsBulkCopyable)
        {
            if (count > 0)
                m_Cache.Read(data.Data(), size_t(data.Size()) * sizeof(T));
        }
        else
            for (uint32_t i = 0; i < data.Size(); ++i)
                ReadElement(data[i]);
        if constexpr (IsOneByteSerializedElement<T>())
            Align();
    }

    // Pairs in stored order; a key stored twice keeps its first value.
    template <class Map>
    void TransferSTLStyleMap(Map& data)
    {
        typedef std::pair<typename Map::key_type, typename Map::mapped_type> Element;
        // Maps are always inline; an image made active for one is spent.
        m_ActiveImage = kNoResourceImage;
        data.clear();
        const int32_t count = ReadArraySize();
        if (!CheckArrayCount(count, MinStoredSizeOf<Element>()))
            return;
        for (int32_t i = 0; i < count; ++i)
        {
            Element element{};
            Transfer(element, "data");
            data.insert(std::move(element));
        }
    }

    // A raw byte block (std::vector<uint8_t> or GrowableArray<uint8_t>): count, bytes, alignment.
    template <class Container>
    void TransferTypelessData(const char*, Container& data, TransferMetaFlags = 0)
    {
        if (m_ActiveImage != kNoResourceImage) [[unlikely]]
        {
            ReadArrayFromImage(data);
            return;
        }
        const int32_t count = ReadArraySize();
        if (!CheckArrayCount(count, 1))
        {
            ClearContainer(data);
            return;
        }
        if constexpr (requires { data.Size(); })
        {
            ResizeGrowableArray(data, static_cast<uint32_t>(count));
            ReadTypelessData(data.Size(), data.Data());
        }
        else
        {
            data.resize(static_cast<size_t>(count));
            ReadTypelessData(data.size(), data.data());
        }
    }

private:
    template <class T>
    static void StoreReference(PPtr<T>& reference, int32_t instanceID)
    {
        reference.SetInstanceID(instanceID);
    }
    template <class T>
    static void StoreReference(CachedPPtr<T>& reference, int32_t instanceID)
    {
        reference.SetUnresolvedInstanceID(instanceID);
    }

    // std::vector<bool> hands out proxies.
    template <class Element>
    void ReadElement(Element&& element)
    {
        if constexpr (std::is_same_v<std::decay_t<Element>, std::vector<bool>::reference>)
        {
            bool value;
            TransferBasicData(value);
            element = value;
        }
        else
        {
            Transfer(element, "data");
        }
    }

    template <class Container>
    static void ClearContainer(Container& data)
    {
        if constexpr (requires { data.Clear(); })
            data.Clear();
        else
            data.clear();
    }

    // Elements are value-initialised, then overwritten by what is read.
    template <class T>
    static void ResizeGrowableArray(GrowableArray<T>& data, uint32_t count)
    {
        data.Clear();
        data.ResizeUninitialized(count);
        if constexpr (!SerializeTraits<T>::kIsBulkCopyable)
            for (uint32_t i = 0; i < count; ++i)
                data[i] = T{};
    }

    bool CheckArrayCountSlow(int32_t count, size_t minElementSize);

    // As Remapper::GetOrCreateInstanceID answers for the preallocated file:
    // none for path identifier 0, a negative one or one past the range.
    int32_t PreallocatedInstanceID(int32_t pathID) const
    {
        if (pathID <= 0)
            return 0;
        const int64_t id = int64_t(m_PreallocatedFirst) + 2 * int64_t(pathID);
        return id <= m_PreallocatedLast ? static_cast<int32_t>(id) : 0;
    }

    // Reads "ri_size" and "ri_offset", spends the active image and finds the
    // slice; null (after the message) when there is none.
    const uint8_t* TakeActiveImageSlice(uint32_t& size);
    const ResourceImage* GetActiveImage() const
    {
        return m_ActiveImage >= 0 && m_ActiveImage < ResourceImage::kResourceImageKindCount ? m_Images[m_ActiveImage]
                                                                                            : nullptr;
    }
    // The damaged-image error, once per object and once per damaged range.
    void ReportImageDamage(const ResourceImage& image, uint64_t offset, uint64_t size);

    template <class Container>
    void ReadArrayFromImage(Container& data)
    {
        uint32_t size = 0;
        const uint8_t* bytes = TakeActiveImageSlice(size);
        if (!bytes)
        {
            ClearContainer(data);
            return;
        }
        ReadArrayFromSlice(data, bytes, size);
    }

    template <class T>
    void ReadArrayFromSlice(GrowableArray<T>& data, const uint8_t* bytes, uint32_t size)
    {
        if constexpr (std::is_same_v<T, uint8_t>)
        {
            // Borrowed, not copied: images stay loaded for the rest of the run.
            data.~GrowableArray();
            new (&data) GrowableArray<uint8_t>(const_cast<uint8_t*>(bytes), size, size);
        }
        else if constexpr (SerializeTraits<T>::kIsBulkCopyable)
        {
            ResizeGrowableArray(data, size / static_cast<uint32_t>(sizeof(T)));
            if (data.Size() > 0)
                std::memcpy(data.Data(), bytes, size_t(data.Size()) * sizeof(T));
        }
        else
        {
            data.Clear();
            ReadElementsFromSlice(bytes, size, [&data](BinaryReader& slice) {
                T element{};
                slice.ReadElement(element);
                data.Append(element);
            });
        }
    }

    template <class Container>
    void ReadArrayFromSlice(Container& data, const uint8_t* bytes, uint32_t size)
    {
        typedef typename Container::value_type T;
        if constexpr (requires { data.data(); } && SerializeTraits<T>::kIsBulkCopyable)
        {
            data.resize(size / sizeof(T));
            if (!data.empty())
                std::memcpy(data.data(), bytes, data.size() * sizeof(T));
        }
        else
        {
            data.clear();
            ReadElementsFromSlice(bytes, size, [&data](BinaryReader& slice) {
                T element{};
                slice.ReadElement(element);
                data.push_back(std::move(element));
            });
        }
    }

    // Elements packed back to back fill the slice; reading stops at its end,
    // or when an element runs past it.
    template <class ReadOne>
    void ReadElementsFromSlice(const uint8_t* bytes, uint32_t size, ReadOne readOne)
    {
        ByteRangeCache cache(bytes, size, m_Cache.GetCache() ? m_Cache.GetCache()->GetPathName() : std::string());
        BinaryReader slice(m_Flags);
        slice.m_Cache.Init(cache, 0, size);
        size_t position = 0;
        while (position < size && !slice.HasFailed())
        {
            readOne(slice);
            const size_t reached = slice.m_Cache.GetPosition();
            if (reached <= position)
                break;
            position = reached;
        }
        slice.m_Cache.End();
    }

    BlockCacheReader m_Cache;
    int m_ActiveImage = kNoResourceImage;
    ResourceImage* m_Images[ResourceImage::kResourceImageKindCount] = {nullptr, nullptr, nullptr};
    int32_t m_Flags = 0;
    int32_t m_PreallocatedFirst = 0;
    int32_t m_PreallocatedLast = 0;
    const Object* m_Object = nullptr;
    bool m_ImageDamageReported = false;
};
