/*
 * Builds a TypeTree from nested begin and end calls, with the current node's father pointers
 * serving as the stack. Flags flow down when a node opens, while byte sizes and the alignment mark
 * flow up when it closes. Every BeginNode therefore needs its EndNode, and steps that act on the
 * field visited last, such as Align, must come after that field is closed.
 */
#include "Runtime/Serialize/TypeTreeBuilder.h"

TypeTreeBuilder::TypeTreeBuilder(TypeTree& root, int32_t options, const void* objectStart, int32_t objectSize)
    : m_Root(&root), m_Options(options), m_ObjectStart(static_cast<const uint8_t*>(objectStart)),
      m_ObjectSize(objectSize)
{
}

void TypeTreeBuilder::BeginNode(const char* name, const char* typeName, const void* data, TransferMetaFlags metaFlags)
{
    TypeTree* node;
    if (!m_Current)
    {
        // The root is the caller's node and its existing children are not cleared here, so the
        // tree should arrive empty.
        node = m_Root;
        node->m_Father = nullptr;
        node->m_MetaFlag = metaFlags;
    }
    else
    {
        node = &m_Current->m_Children.emplace_back();
        node->m_Father = m_Current;
        // The alignment mark is masked out because it tells about a node's own descendants;
        // EndNode passes it upwards instead.
        node->m_MetaFlag =
            (metaFlags | m_Current->m_MetaFlag) & ~static_cast<TransferMetaFlags>(kAnyChildUsesAlignBytesFlag);
    }
    node->m_Type = typeName;
    node->m_Name = name;
    // Starts at 0 rather than the default -1 so that closing children can add to it.
    node->m_ByteSize = 0;
    node->m_Index = m_NextIndex++;
    m_Current = node;

    if (m_ObjectStart && data)
    {
        // Compared as addresses: fields outside the object (temporaries) keep -1.
        const uintptr_t location = reinterpret_cast<uintptr_t>(data);
        const uintptr_t start = reinterpret_cast<uintptr_t>(m_ObjectStart);
        // In a 64-byte object, a field 12 bytes in gets offset 12, while an address 64 bytes in is
        // already outside.
        if (location >= start && location - start < static_cast<uintptr_t>(m_ObjectSize > 0 ? m_ObjectSize : 0))
            node->m_ByteOffset = static_cast<int32_t>(location - start);
    }
    node->m_DirectPtr = const_cast<void*>(data);
}

namespace
{
void MapNodesToInstance(TypeTree& node, uintptr_t copy, size_t size, int32_t offset)
{
    const uintptr_t location = reinterpret_cast<uintptr_t>(node.m_DirectPtr);
    // With storage 16 bytes into the instance, a node 4 bytes into the copy gets instance offset
    // 20.
    if (node.m_DirectPtr && location >= copy && location - copy < size)
        node.m_InstanceOffset = offset + static_cast<int32_t>(location - copy);
    for (TypeTree& child : node.m_Children)
        MapNodesToInstance(child, copy, size, offset);
}
} // namespace

void TypeTreeBuilder::MapCopyToInstance(const void* copy, size_t size, const void* storage)
{
    if (!m_Current || m_Current->m_Children.empty() || !m_InstanceStart || !storage)
        return;
    const uintptr_t location = reinterpret_cast<uintptr_t>(storage);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_InstanceStart);
    // The whole storage must fit in the instance, not just its first byte.
    if (location < start || location - start + size > static_cast<uintptr_t>(m_InstanceSize > 0 ? m_InstanceSize : 0))
        return;
    MapNodesToInstance(m_Current->m_Children.back(), reinterpret_cast<uintptr_t>(copy), size,
                       static_cast<int32_t>(location - start));
}

void TypeTreeBuilder::EndNode()
{
    TypeTree* closed = m_Current;
    m_Current = closed->m_Father;
    if (!m_Current)
        return;
    // Once variable, a father stays variable: children of 4 and 12 bytes give 16, and a further
    // one of -1 makes it -1 for good.
    if (m_Current->m_ByteSize == -1 || closed->m_ByteSize == -1)
        m_Current->m_ByteSize = -1;
    else
        m_Current->m_ByteSize += closed->m_ByteSize;
    if (closed->m_MetaFlag & kAnyChildUsesAlignBytesFlag)
        m_Current->m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeBuilder::BeginArray(const char* name, const char* typeName, TransferMetaFlags metaFlags)
{
    BeginNode(name, typeName, nullptr, metaFlags);
    m_Current->m_IsArray = 1;
    int32_t size = 0;
    Transfer(size, "size");
}

void TypeTreeBuilder::EndArray()
{
    // The sum so far covers the count and one sample element, so it is replaced before EndNode
    // hands it to the father.
    m_Current->m_ByteSize = -1;
    EndNode();
}

void TypeTreeBuilder::Align()
{
    if (m_Current && !m_Current->m_Children.empty())
    {
        // The flag goes on the last closed child, not on the current node; with no child yet, the
        // call does nothing.
        m_Current->m_Children.back().m_MetaFlag |= kAlignBytesFlag;
        m_Current->m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
    }
}

void TypeTreeBuilder::AddTypelessData(const char* name, TransferMetaFlags metaFlags)
{
    uint8_t element = 0;
    BeginArray(name, "TypelessData", metaFlags);
    Transfer(element, "data", metaFlags);
    EndArray();
    // Called after EndArray, so the flag lands on the array node itself and not on its "data"
    // child.
    Align();
}
