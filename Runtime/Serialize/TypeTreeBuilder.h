#pragma once
// The type-tree pass: describes an object's fields as a TypeTree.

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstddef>
#include <cstdint>

class TypeTreeBuilder
{
public:
    static constexpr bool kIsBuildingTypeTree = true;
    static constexpr bool kIsWriting = false;
    static constexpr bool kIsReading = false;
    static constexpr bool kIsRemapping = false;
    static constexpr bool IsBuildingTypeTree() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsRemapping() { return false; }

    // Fills `root`. Fields whose storage lies in [objectStart, objectStart +
    // objectSize) get their byte offset from objectStart.
    TypeTreeBuilder(TypeTree& root, int32_t options, const void* objectStart = nullptr, int32_t objectSize = 0);

    // Opens a node (the root when none is open): the given names, the flags
    // ORed with the current node's (less kAnyChildUsesAlignBytesFlag), byte
    // size 0, the next pre-order index; it becomes current.
    void BeginNode(const char* name, const char* typeName, const void* data, TransferMetaFlags metaFlags);
    // Closes the current node; its father grows by its byte size (-1 when
    // either is variable) and inherits kAnyChildUsesAlignBytesFlag.
    void EndNode();
    // An array node (no location, array flag 1) with its closed "size" child;
    // the caller adds the "data" child.
    void BeginArray(const char* name, const char* typeName, TransferMetaFlags metaFlags);
    // Closes the array node with byte size -1.
    void EndArray();
    // The stream aligns after the data visited last: its node gets
    // kAlignBytesFlag, the current node kAnyChildUsesAlignBytesFlag.
    void Align();
    void SetVersion(int32_t version) { m_Current->m_Version = version; }
    void AddMetaFlag(TransferMetaFlags metaFlags) { m_Current->m_MetaFlag |= metaFlags; }
    // A raw byte block: array node typed "TypelessData" with "size" and a
    // "UInt8" "data", then alignment.
    void AddTypelessData(const char* name, TransferMetaFlags metaFlags);

    // The managed instance whose fields are described (null clears it): see
    // MapCopyToInstance.
    void SetInstanceRange(const void* instanceStart, int32_t instanceSize)
    {
        m_InstanceStart = static_cast<const uint8_t*>(instanceStart);
        m_InstanceSize = instanceSize;
    }

    // For a field transferred through a copy of its storage: the last closed
    // node and its descendants whose location lies in the copy get the offset
    // of the same bytes in the instance, when the storage lies in the range.
    void MapCopyToInstance(const void* copy, size_t size, const void* storage);

    TypeTree* GetCurrentNode() { return m_Current; }
    int32_t GetOptions() const { return m_Options; }

    // ---- Steps

    template <class T>
    void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = 0)
    {
        TransferWithTypeName(data, name, SerializeTraits<T>::GetTypeString(), metaFlags);
    }
    template <class T>
    void TransferWithTypeName(T& data, const char* name, const char* typeName, TransferMetaFlags metaFlags = 0)
    {
        BeginNode(name, typeName, &data, metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        EndNode();
    }

    template <class T>
    void TransferBasicData(T&)
    {
        m_Current->m_ByteSize = static_cast<int32_t>(sizeof(T));
    }

    template <class T>
    void TransferPPtr(T& data)
    {
        // m_FileID names the reference's own storage; m_PathID exists only in the stream.
        int32_t pathID = 0;
        BeginNode("m_FileID", "SInt32", &data, kHideInEditorFlag);
        m_Current->m_ByteSize = 4;
        EndNode();
        BeginNode("m_PathID", "SInt32", &pathID, kHideInEditorFlag);
        m_Current->m_ByteSize = 4;
        EndNode();
    }

    template <class StringType>
    void TransferString(StringType&)
    {
        char element = 0;
        BeginArray("Array", "Array", kHideInEditorFlag);
        Transfer(element, "data");
        EndArray();
        Align();
    }

    template <class Container>
    void TransferSTLStyleArray(Container&)
    {
        TransferArrayOf<typename Container::value_type>();
    }
    template <class T>
    void TransferGrowableArray(GrowableArray<T>&)
    {
        TransferArrayOf<T>();
    }

    template <class Map>
    void TransferSTLStyleMap(Map&)
    {
        std::pair<typename Map::key_type, typename Map::mapped_type> element{};
        BeginArray("Array", "Array", 0);
        Transfer(element, "data");
        EndArray();
    }

    template <class Container>
    void TransferTypelessData(const char* name, Container&, TransferMetaFlags metaFlags = 0)
    {
        AddTypelessData(name, metaFlags);
    }

private:
    template <class T>
    void TransferArrayOf()
    {
        T element{};
        BeginArray("Array", "Array", 0);
        Transfer(element, "data");
        EndArray();
        if constexpr (IsOneByteSerializedElement<T>())
            Align();
    }

    TypeTree* m_Root;
    TypeTree* m_Current = nullptr;
    int32_t m_Options;
    const uint8_t* m_ObjectStart;
    int32_t m_ObjectSize;
    const uint8_t* m_InstanceStart = nullptr;
    int32_t m_InstanceSize = 0;
    int32_t m_NextIndex = 0;
};
