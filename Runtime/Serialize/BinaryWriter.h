#pragma once
// The write pass: appends field values to a block cache in the stream layout
// (values back to back in visiting order, native byte order, no names).

#include "Runtime/Serialize/BinaryTransferBase.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <vector>

// Converts references for a writer that keeps its own table of where objects
// go (the data builder). Without one, file references come from the
// persistent manager, relative to the file it has made active.
class FileReferenceConverter
{
public:
    virtual FileReference InstanceIDToFileReference(int32_t instanceID) = 0;

protected:
    ~FileReferenceConverter() = default;
};

class BinaryWriter : public BinaryTransferBase<BinaryWriter, false>
{
public:
    // flags: kSerializeFileReferences writes references as file references of
    // the file being written; without it (cloning) as (instance identifier, 0).
    // The second word is kept for the caller (cloning passes -2).
    BinaryWriter(int32_t flags, int32_t secondWord) : m_Flags(flags), m_SecondWord(secondWord) {}
    BinaryWriter(const BinaryWriter&) = delete;
    BinaryWriter& operator=(const BinaryWriter&) = delete;

    // The caller starts the cursor on a cache and finishes it to learn the byte count.
    BlockCacheWriter& GetCacheWriter() { return m_Cache; }
    int32_t GetFlags() const { return m_Flags; }
    int32_t GetSecondWord() const { return m_SecondWord; }
    bool WritesFileReferences() const { return (m_Flags & kSerializeFileReferences) != 0; }
    // Used instead of the persistent manager while writing file references; null restores it.
    void SetFileReferenceConverter(FileReferenceConverter* converter) { m_ReferenceConverter = converter; }

    // Side files (the data builder's resource images): with a sink for a kind,
    // an array marked by SetActiveResourceImage(kind) right before it goes into
    // that sink, and the stream holds "ri_size" (byte count) and "ri_offset"
    // (UInt32 each) in its place, as the reader expects. Without a sink the
    // mark is dropped and the array stays inline. Only arrays of plainly
    // copyable elements can go there; the mark ends after one array.
    void SetResourceImageSink(int kind, std::vector<uint8_t>* sink)
    {
        if (kind >= 0 && kind < kImageKinds)
            m_ImageSinks[kind] = sink;
    }
    void SetActiveResourceImage(int kind)
    {
        m_ActiveSink = kind >= 0 && kind < kImageKinds ? m_ImageSinks[kind] : nullptr;
    }

    // Whether the next array is marked for a side file that has a sink.
    bool IsResourceImageActive() const { return m_ActiveSink != nullptr; }
    // For arrays whose "ri_size" counts elements, not bytes (keyframe
    // curves): the bytes go into the active sink, riSize and the offset into
    // the stream; the mark is spent.
    void WriteArrayToImage(const void* bytes, size_t byteCount, uint32_t riSize)
    {
        WriteSliceToImage(bytes, byteCount, riSize);
    }

    // Zero bytes until the position is a multiple of 4 (block sizes are, so
    // this counts from the start of the cache).
    void Align()
    {
        static const uint8_t kZeros[4] = {0, 0, 0, 0};
        const size_t padding = (0u - m_Cache.GetPosition()) & 3u;
        if (padding)
            m_Cache.Write(kZeros, padding);
    }
    void WriteArraySize(int32_t count) { m_Cache.WriteValue(count); }
    void WriteBytes(const void* bytes, size_t count) { m_Cache.Write(bytes, count); }
    // The bytes of a raw block (after its WriteArraySize), then alignment.
    void WriteTypelessData(size_t count, const void* bytes)
    {
        if (count == 0)
            return;
        m_Cache.Write(bytes, count);
        Align();
    }

    // ---- Steps (Transfer and TransferWithTypeName are BinaryTransferBase's)

    template <class T>
    void TransferBasicData(T& data)
    {
        m_Cache.WriteValue(data);
    }
    void TransferBasicData(bool& data)
    {
        const uint8_t byte = data ? 1 : 0;
        m_Cache.WriteValue(byte);
    }

    template <class T>
    void TransferPPtr(T& data)
    {
        const int32_t instanceID = data.GetInstanceID();
        FileReference reference;
        if (m_Flags & kSerializeFileReferences)
            reference = m_ReferenceConverter ? m_ReferenceConverter->InstanceIDToFileReference(instanceID)
                                             : InstanceIDToFileReference(instanceID);
        else
            reference.fileID = instanceID;
        m_Cache.WriteValue(reference.fileID);
        m_Cache.WriteValue(reference.pathID);
    }

    // Length and bytes; the alignment after a string field is the transfer's
    // own `Align` (containers align after string elements themselves).
    template <class StringType>
    void TransferString(StringType& data)
    {
        if (m_ActiveSink) [[unlikely]]
        {
            WriteSliceToImage(data.data(), data.size());
            return;
        }
        WriteArraySize(static_cast<int32_t>(data.size()));
        if (!data.empty())
            m_Cache.Write(data.data(), data.size());
    }

    template <class Container>
    void TransferSTLStyleArray(Container& data)
    {
        typedef typename Container::value_type T;
        if constexpr (requires { data.data(); } && SerializeTraits<T>::kIsBulkCopyable)
        {
            if (m_ActiveSink) [[unlikely]]
            {
                WriteSliceToImage(data.data(), data.size() * sizeof(T));
                return;
            }
        }
        m_ActiveSink = nullptr;
        WriteArraySize(static_cast<int32_t>(data.size()));
        if constexpr (requires { data.data(); } && SerializeTraits<T>::kIsBulkCopyable)
        {
            if (!data.empty())
                m_Cache.Write(data.data(), data.size() * sizeof(T));
        }
        else
            for (auto&& element : data)
                TransferElement(element);
        if constexpr (IsOneByteSerializedElement<T>())
            Align();
    }
    template <class T>
    void TransferGrowableArray(GrowableArray<T>& data)
    {
        if constexpr (SerializeTraits<T>::kIsBulkCopyable)
        {
            if (m_ActiveSink) [[unlikely]]
            {
                WriteSliceToImage(data.Data(), size_t(data.Size()) * sizeof(T));
                return;
            }
        }
        m_ActiveSink = nullptr;
        WriteArraySize(static_cast<int32_t>(data.Size()));
        if constexpr (SerializeTraits<T>::kIsBulkCopyable)
        {
            if (data.Size() > 0)
                m_Cache.Write(data.Data(), size_t(data.Size()) * sizeof(T));
        }
        else
            for (uint32_t i = 0; i < data.Size(); ++i)
                TransferContainerMember(*this, data[i], "data");
        if constexpr (IsOneByteSerializedElement<T>())
            Align();
    }

    template <class Map>
    void TransferSTLStyleMap(Map& data)
    {
        // Maps are always inline, as the reader reads them.
        m_ActiveSink = nullptr;
        WriteArraySize(static_cast<int32_t>(data.size()));
        // The pair's members directly: a map's keys are const and copying them is waste.
        for (auto& entry : data)
        {
            TransferContainerMember(*this, const_cast<typename Map::key_type&>(entry.first), "first");
            TransferContainerMember(*this, entry.second, "second");
        }
    }

    // A raw byte block (std::vector<uint8_t> or GrowableArray<uint8_t>): count, bytes, alignment.
    template <class Container>
    void TransferTypelessData(const char*, Container& data, TransferMetaFlags = 0)
    {
        if (m_ActiveSink) [[unlikely]]
        {
            if constexpr (requires { data.Size(); })
                WriteSliceToImage(data.Data(), data.Size());
            else
                WriteSliceToImage(data.data(), data.size());
            return;
        }
        if constexpr (requires { data.Size(); })
        {
            WriteArraySize(static_cast<int32_t>(data.Size()));
            WriteTypelessData(data.Size(), data.Data());
        }
        else
        {
            WriteArraySize(static_cast<int32_t>(data.size()));
            WriteTypelessData(data.size(), data.data());
        }
    }

private:
    static constexpr int kImageKinds = ResourceImage::kResourceImageKindCount;

    // Appends the bytes to the active sink, each slice starting on a multiple
    // of 4, and writes where they went; the mark is spent.
    void WriteSliceToImage(const void* bytes, size_t count)
    {
        WriteSliceToImage(bytes, count, static_cast<uint32_t>(count));
    }
    void WriteSliceToImage(const void* bytes, size_t count, uint32_t riSize)
    {
        std::vector<uint8_t>& sink = *m_ActiveSink;
        m_ActiveSink = nullptr;
        sink.resize((sink.size() + 3u) & ~size_t(3));
        const uint32_t offset = static_cast<uint32_t>(sink.size());
        if (count > 0)
        {
            const uint8_t* first = static_cast<const uint8_t*>(bytes);
            sink.insert(sink.end(), first, first + count);
        }
        m_Cache.WriteValue(riSize);
        m_Cache.WriteValue(offset);
    }

    // std::vector<bool> hands out proxies.
    template <class Element>
    void TransferElement(Element&& element)
    {
        if constexpr (std::is_same_v<std::decay_t<Element>, std::vector<bool>::reference> ||
                      std::is_same_v<std::decay_t<Element>, bool>)
        {
            bool value = element;
            TransferBasicData(value);
        }
        else
        {
            TransferContainerMember(*this, element, "data");
        }
    }

    BlockCacheWriter m_Cache;
    int32_t m_Flags;
    int32_t m_SecondWord;
    FileReferenceConverter* m_ReferenceConverter = nullptr;
    std::vector<uint8_t>* m_ImageSinks[kImageKinds] = {nullptr, nullptr, nullptr};
    std::vector<uint8_t>* m_ActiveSink = nullptr;
};
