/*
 * Copies, searches, prints and generates the tree of nodes that describes an object's serialized
 * fields. Copying recurses through assignment, which duplicates the schema but leaves a node's own
 * place (father, offsets, data location) to whoever owns it. Generation only empties the tree and
 * lets the object's type-tree pass drive a TypeTreeBuilder over it.
 */
#include "Runtime/Serialize/TypeTree.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TypeTreeBuilder.h"

#include <cinttypes>
#include <cstdio>

TypeTree::TypeTree(const TypeTree& other)
{
    *this = other;
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    // Without this test, self-assignment would swap in fresh children and destroy the old ones,
    // leaving outside pointers to them dangling.
    if (this == &other)
        return *this;
    // Everything is copied out of `other` before this node changes: `other`
    // may be one of this node's own descendants.
    TypeTreeList children;
    for (const TypeTree& child : other.m_Children)
    {
        // The node is created in the list first and filled afterwards, so its own children can
        // record its final address as their father.
        TypeTree& copy = children.emplace_back();
        copy = child;
        // Inside a copied tree the offsets and locations describe the same fields.
        copy.m_ByteOffset = child.m_ByteOffset;
        copy.m_InstanceOffset = child.m_InstanceOffset;
        copy.m_DirectPtr = child.m_DirectPtr;
    }
    std::string type = other.m_Type;
    std::string name = other.m_Name;
    const int32_t byteSize = other.m_ByteSize;
    const TransferMetaFlags metaFlag = other.m_MetaFlag;
    const int32_t index = other.m_Index;
    const int32_t isArray = other.m_IsArray;
    const int32_t version = other.m_Version;

    // List nodes keep their addresses when swapped, so grandchildren's fathers stay right.
    m_Children.swap(children);
    // The direct children were built in a local list with a null father, so they are linked only
    // here.
    for (TypeTree& child : m_Children)
        child.m_Father = this;
    m_Type = std::move(type);
    m_Name = std::move(name);
    m_ByteSize = byteSize;
    m_MetaFlag = metaFlag;
    m_Index = index;
    m_IsArray = isArray;
    m_Version = version;
    return *this;
}

const TypeTree* TypeTree::FindByPath(const TypeTree& node, std::string_view path)
{
    if (path.empty())
        return nullptr;
    const TypeTree* current = &node;
    for (;;)
    {
        const size_t dot = path.find('.');
        // For "m_LocalPosition.x" the dot is at 15: the first part is the 15 characters before it,
        // and removing 16 leaves "x". With no dot left, substr takes the whole rest and the match
        // is the result.
        const std::string_view part = path.substr(0, dot);
        const TypeTree* match = nullptr;
        for (const TypeTree& child : current->m_Children)
        {
            if (child.m_Name.size() == part.size() && child.m_Name.compare(0, part.size(), part) == 0)
            {
                match = &child;
                break;
            }
        }
        if (!match)
            return nullptr;
        current = match;
        if (dot == std::string_view::npos)
            return current;
        path.remove_prefix(dot + 1);
    }
}

TypeTree* TypeTree::FindByPath(TypeTree& node, std::string_view path)
{
    return const_cast<TypeTree*>(FindByPath(static_cast<const TypeTree&>(node), path));
}

namespace
{
void AppendDebugString(const TypeTree& node, int depth, std::string& out)
{
    char details[160];
    // Only the numbers go through the fixed buffer, where they always fit; the type and name can
    // have any length and are appended separately.
    std::snprintf(details, sizeof(details),
                  " (size %" PRId32 ", index %" PRId32 ", array %" PRId32 ", flags 0x%" PRIx32 ", version %" PRId32
                  ", offset %" PRId32 ")\n",
                  node.m_ByteSize, node.m_Index, node.m_IsArray, node.m_MetaFlag, node.m_Version, node.m_ByteOffset);
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += node.m_Type;
    out += ' ';
    out += node.m_Name;
    out += details;
    for (const TypeTree& child : node.m_Children)
        AppendDebugString(child, depth + 1, out);
}
} // namespace

std::string TypeTree::DebugString() const
{
    std::string out;
    AppendDebugString(*this, 0, out);
    return out;
}

void GenerateTypeTreeForObject(Object& object, TypeTree* tree, int32_t options)
{
    *tree = TypeTree();
    const ClassRecord* record = Object::FindClassRecord(object.GetClassID());
    // For a class without a record the size is 0, so no address counts as inside the object and
    // its fields keep byte offset -1.
    const int32_t instanceSize = record ? record->instanceSize : 0;
    TypeTreeBuilder builder(*tree, options, &object, instanceSize);
    object.VirtualBuildTypeTree(builder);
}
