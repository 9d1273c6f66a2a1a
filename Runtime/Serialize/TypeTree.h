#pragma once
// The schema of an object's serialized stream: one node per transferred field
// (type name, field name, fixed byte size or -1, array flag, version, meta
// flags) and, for fields stored inside the object, the field's byte offset.
// Also used as reflection: a float field can be found by dotted path and
// written through its offset (the animation binder does this).

#include "Runtime/Serialize/TransferFlags.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

class Object;

class TypeTree
{
public:
    // Children are kept in a list so that a child's father pointer (and any
    // pointer to a node) stays valid while siblings are appended.
    typedef std::list<TypeTree> TypeTreeList;

    TypeTreeList m_Children;
    TypeTree* m_Father = nullptr;
    std::string m_Type;
    std::string m_Name;
    // Fixed size of the data in bytes, -1 when variable.
    int32_t m_ByteSize = -1;
    // Pre-order number (root 0), -1 when not set.
    int32_t m_Index = -1;
    int32_t m_IsArray = 0;
    int32_t m_Version = 1;
    TransferMetaFlags m_MetaFlag = 0;
    // Offset from the start of the object when the field is stored inside it, else -1.
    int32_t m_ByteOffset = -1;
    // Offset from the start of the managed instance when the field is a
    // script's own field stored in it, else -1. The collector may move the
    // instance, so binders keep this offset and not an address.
    int32_t m_InstanceOffset = -1;
    // Where the visited storage was in the last build (null for array nodes);
    // temporaries (array elements, a reference's m_PathID) are stale afterwards.
    void* m_DirectPtr = nullptr;

    TypeTree() = default;
    ~TypeTree() = default;
    // A copy is a fresh node assigned from the other one.
    TypeTree(const TypeTree& other);
    // Copies the children deeply (each copy pointing at its new father), both
    // names, byte size, meta flags, index, array flag and version; keeps this
    // node's byte and instance offsets, data location and father.
    TypeTree& operator=(const TypeTree& other);

    // The descendant named by a dotted path ("m_LocalPosition.x"): each part
    // matches the first child whose name has exactly that length and those
    // characters. Null when a part has no match or the path is empty.
    static TypeTree* FindByPath(TypeTree& node, std::string_view path);
    static const TypeTree* FindByPath(const TypeTree& node, std::string_view path);

    // One line per node, indented by depth: type, name, size, index, flags,
    // version, offset. For diagnostics and tests.
    std::string DebugString() const;

private:
    void CopyChildrenFrom(const TypeTree& other);
};

// Empties the tree, then describes the object's fields into it through the
// object's type-tree pass (byte offsets relative to the object, within the
// instance size registered for its class).
void GenerateTypeTreeForObject(Object& object, TypeTree* tree, int32_t options = 0);
