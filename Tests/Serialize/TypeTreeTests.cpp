// Type trees: node shape, sizes, pre-order indices, byte offsets, meta flags,
// the math records' forms, path lookup and copying.
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Serialize/TransferTestClasses.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Checks the type trees that GenerateTypeTreeForObject builds for live test objects and that
// TypeTreeBuilder builds for single values. A typical test creates an object by class id,
// generates its tree, looks nodes up by dotted path and compares type, size, offset and flags.
// Expected offsets are measured on the live object's own fields, so the object has to stay alive
// until the comparisons are done. The fixture initializes the test classes before each test, ahead
// of any creation by id.
struct TypeTreeObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};

// The downcast is unchecked, so T::kClassID must be the id of T itself. The custom deleter makes
// the smart pointer release through Object::Destroy instead of a plain delete.
template <class T>
std::unique_ptr<T, TypeTreeObjectDeleter> TypeTreeMake()
{
    return std::unique_ptr<T, TypeTreeObjectDeleter>(
        static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault)));
}

// Both pointers must lie in the same object, or the difference means nothing. The byte casts make
// the subtraction count bytes rather than elements.
int32_t OffsetIn(const void* object, const void* field)
{
    return static_cast<int32_t>(static_cast<const uint8_t*>(field) - static_cast<const uint8_t*>(object));
}

// The returned reference points into the searched tree, so it is valid only as long as that tree
// is.
const TypeTree& Child(const TypeTree& node, const char* path)
{
    const TypeTree* found = TypeTree::FindByPath(node, path);
    // The failure is recorded without ending the test, and the tree is dumped only when the lookup
    // fails.
    EXPECT_NE(found, nullptr) << path << " in\n" << node.DebugString();
    // A shared empty node stands in for a missing one, so callers can go on comparing without a
    // null check and simply collect more failures.
    static const TypeTree kMissing;
    return found ? *found : kMissing;
}

// A tree describing one value on its own.
template <class T>
TypeTree TreeOf(T& value)
{
    // The parameter is a non-const reference, so callers need a named variable; a temporary would
    // not bind.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.Transfer(value, "value");
    return tree;
}

class TypeTrees : public testing::Test
{
protected:
    // Runs before every test, so the initialization is called many times in one process and has to
    // tolerate that.
    void SetUp() override { InitializeTransferTestClasses(); }
};

TEST_F(TypeTrees, AlignedByteFieldMarksItselfAndTheRoot)
{
    auto object = TypeTreeMake<TransferEnabledOnly>();
    TypeTree tree;
    GenerateTypeTreeForObject(*object, &tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "TransferEnabledOnly");
    // The alignment flag belongs to the byte; the root only learns that something below it aligns.
    EXPECT_EQ(tree.m_MetaFlag, TransferMetaFlags(kAnyChildUsesAlignBytesFlag));
    // The size is that of the single byte, so the alignment after it is not counted.
    EXPECT_EQ(tree.m_ByteSize, 1);
    EXPECT_EQ(tree.m_ByteOffset, 0);
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& enabled = tree.m_Children.front();
    EXPECT_EQ(enabled.m_Type, "UInt8");
    EXPECT_EQ(enabled.m_Name, "m_Enabled");
    EXPECT_EQ(enabled.m_ByteSize, 1);
    EXPECT_EQ(enabled.m_MetaFlag, TransferMetaFlags(kAlignBytesFlag));
    EXPECT_EQ(enabled.m_ByteOffset, OffsetIn(object.get(), &object->m_Enabled));
    // Children point back at the very tree object that was passed in, here the local variable.
    EXPECT_EQ(enabled.m_Father, &tree);
}

TEST_F(TypeTrees, EveryFieldHasItsNodeOffsetAndIndex)
{
    auto object = TypeTreeMake<TransferEverything>();
    TypeTree tree;
    GenerateTypeTreeForObject(*object, &tree);
    EXPECT_EQ(tree.m_Type, "TransferEverything");
    // The version is expected on the root node, next to the type name.
    EXPECT_EQ(tree.m_Version, 4);
    // Strings and arrays make the object variable-sized; alignment below climbs up.
    EXPECT_EQ(tree.m_ByteSize, -1);
    // Only this bit is tested, so other flags on the root would not fail the check.
    EXPECT_TRUE(tree.m_MetaFlag & kAnyChildUsesAlignBytesFlag);

    // Pre-order numbering: each node's index is one more than the last one opened.
    int32_t next = 0;
    // The walk is a std::function because a lambda cannot name itself. The counter is captured by
    // reference and shared by all levels: the root gets 0, its first child 1, that child's first
    // child 2, and only then the siblings.
    std::function<void(const TypeTree&)> walk = [&](const TypeTree& node) {
        EXPECT_EQ(node.m_Index, next) << node.m_Name;
        ++next;
        for (const TypeTree& child : node.m_Children)
        {
            EXPECT_EQ(child.m_Father, &node);
            walk(child);
        }
    };
    walk(tree);

    // Sizes are sums of the parts where all parts are fixed: AABB is two Vector3f, 2 * 12 = 24,
    // and a PPtr is two SInt32, 8. A size of -1 marks a node with variable-sized content, and it
    // passes upward: the map's pair is -1 because its first half is a string. The matrix rows pair
    // e01 with Get(0, 1) and e30 with Get(3, 0), so swapped indices would show as wrong offsets.
    const struct
    {
        const char* path;
        const char* type;
        int32_t byteSize;
        const void* field; // null: stored outside the object
    } nodes[] = {
        {"m_Float", "float", 4, &object->m_Float},
        {"m_Int", "SInt32", 4, &object->m_Int},
        {"m_Layer", "UInt32", 4, &object->m_Layer},
        {"m_Short", "UInt16", 2, &object->m_Short},
        {"m_Flag", "bool", 1, &object->m_Flag},
        {"m_Mode", "int", 4, &object->m_Mode},
        {"m_Name", "string", -1, &object->m_Name},
        {"m_Name.Array", "Array", -1, nullptr},
        {"m_Name.Array.size", "SInt32", 4, nullptr},
        {"m_Name.Array.data", "char", 1, nullptr},
        {"m_Position", "Vector3f", 12, &object->m_Position},
        {"m_Position.x", "float", 4, &object->m_Position.x},
        {"m_Position.z", "float", 4, &object->m_Position.z},
        {"m_Rotation.w", "float", 4, &object->m_Rotation.w},
        {"m_Color32.rgba", "UInt32", 4, &object->m_Color32},
        {"m_Rect.height", "float", 4, &object->m_Rect.height},
        {"m_Bounds", "AABB", 24, &object->m_Bounds},
        {"m_Bounds.m_Extent.y", "float", 4, &object->m_Bounds.m_Extent.y},
        {"m_Matrix", "Matrix4x4f", 64, &object->m_Matrix},
        {"m_Matrix.e01", "float", 4, &object->m_Matrix.Get(0, 1)},
        {"m_Matrix.e30", "float", 4, &object->m_Matrix.Get(3, 0)},
        {"m_Points", "vector", -1, &object->m_Points},
        {"m_Points.Array.data", "Vector3f", 12, nullptr},
        {"m_Points.Array.data.y", "float", 4, nullptr},
        {"m_Map.Array.data", "pair", -1, nullptr},
        {"m_Map.Array.data.first", "string", -1, nullptr},
        {"m_Map.Array.data.second", "SInt32", 4, nullptr},
        {"m_Keys.Array.data", "Keyframe", -1, nullptr},
        {"m_Keys.Array.data.target", "PPtr<Object>", 8, nullptr},
        {"m_Ref", "PPtr<Object>", 8, &object->m_Ref},
        {"m_Ref.m_FileID", "SInt32", 4, &object->m_Ref},
        {"m_Ref.m_PathID", "SInt32", 4, nullptr},
        {"m_Pairs.Array.data.second", "PPtr<Object>", 8, nullptr},
        {"m_Blob", "vector", -1, &object->m_Blob},
        {"m_Typeless", "TypelessData", -1, nullptr},
        {"m_Typeless.size", "SInt32", 4, nullptr},
        {"m_Typeless.data", "UInt8", 1, nullptr},
        {"m_Double", "double", 8, &object->m_Double},
    };
    for (const auto& expected : nodes)
    {
        // Adds the path to each failure in this pass, since the comparisons below do not print it.
        SCOPED_TRACE(expected.path);
        const TypeTree& node = Child(tree, expected.path);
        EXPECT_EQ(node.m_Type, expected.type);
        EXPECT_EQ(node.m_ByteSize, expected.byteSize);
        // A null field in the table turns into an expected offset of -1.
        EXPECT_EQ(node.m_ByteOffset, expected.field ? OffsetIn(object.get(), expected.field) : -1);
    }

    // Temporaries outside the object keep -1 but have their location; arrays have none.
    EXPECT_NE(Child(tree, "m_Ref.m_PathID").m_DirectPtr, nullptr);
    EXPECT_NE(Child(tree, "m_Points.Array.data").m_DirectPtr, nullptr);
    EXPECT_EQ(Child(tree, "m_Points.Array").m_DirectPtr, nullptr);
    EXPECT_EQ(Child(tree, "m_Points.Array").m_IsArray, 1);
    // The typeless block is itself the array node, with size and data directly below it; m_Points
    // has a separate Array node in between.
    EXPECT_EQ(Child(tree, "m_Typeless").m_IsArray, 1);
}

TEST_F(TypeTrees, AlignmentAndInheritedFlags)
{
    auto object = TypeTreeMake<TransferEverything>();
    TypeTree tree;
    GenerateTypeTreeForObject(*object, &tree);
    // Two directions show here. Alignment climbs: an aligned m_SmallBytes.Array leaves
    // kAnyChildUsesAlignBytesFlag on m_SmallBytes. Other flags descend: m_Position hands
    // kVectorRecordFlag to y, and m_Pairs hands its value down to m_PathID. The record flag does
    // not climb, so m_Bounds stays 0 although its m_Center carries it.
    const struct
    {
        const char* path;
        TransferMetaFlags flags;
    } nodes[] = {
        {"m_Byte", kAlignBytesFlag}, // the class's Align after it
        {"m_Flag", 0},
        {"m_Name", kAlignBytesFlag | kAnyChildUsesAlignBytesFlag},
        {"m_Name.Array", kAlignBytesFlag | kHideInEditorFlag},
        {"m_Name.Array.data", kHideInEditorFlag},
        {"m_Points", 0},
        {"m_SmallBytes", kAnyChildUsesAlignBytesFlag},
        {"m_SmallBytes.Array", kAlignBytesFlag},
        {"m_Bits.Array", kAlignBytesFlag},
        {"m_Strings", kAnyChildUsesAlignBytesFlag},
        {"m_Strings.Array", kAnyChildUsesAlignBytesFlag},
        {"m_Ref", kStrongReferenceFlag},
        {"m_Ref.m_FileID", kStrongReferenceFlag | kHideInEditorFlag},
        {"m_Pairs", 0x10061},
        {"m_Pairs.Array.data.first", 0x10061},
        {"m_Pairs.Array.data.second.m_PathID", 0x10061},
        {"m_Position", kVectorRecordFlag},
        {"m_Position.y", kVectorRecordFlag},
        {"m_Vector4", kVectorRecordFlag},
        {"m_Rotation", kVectorRecordFlag},
        {"m_Color", kVectorRecordFlag},
        {"m_Color32", kVectorRecordFlag},
        {"m_Color32.rgba", kVectorRecordFlag},
        {"m_Vector2", 0},
        {"m_Rect", 0},
        {"m_Bounds", 0},
        {"m_Bounds.m_Center", kVectorRecordFlag},
        {"m_Typeless", kAlignBytesFlag},
        {"m_Blob", kAnyChildUsesAlignBytesFlag},
    };
    // Flags are compared for equality, so an extra flag fails just like a missing one.
    for (const auto& expected : nodes)
        EXPECT_EQ(Child(tree, expected.path).m_MetaFlag, expected.flags) << expected.path;

    // Both colour forms use the type name ColorRGBA, so the version, 1 for four floats and 2 for
    // the packed value, is what tells them apart.
    EXPECT_EQ(Child(tree, "m_Rect").m_Version, 2);
    EXPECT_EQ(Child(tree, "m_Color32").m_Version, 2);
    EXPECT_EQ(Child(tree, "m_Color").m_Version, 1);
    EXPECT_EQ(Child(tree, "m_Color").m_Type, "ColorRGBA");
    EXPECT_EQ(Child(tree, "m_Color32").m_Type, "ColorRGBA");
}

TEST_F(TypeTrees, MathRecordsListTheirFieldsInOrder)
{
    // Collects direct children only, which is why AABB yields two names and not its six floats.
    const auto names = [](const TypeTree& node) {
        std::vector<std::string> out;
        for (const TypeTree& child : node.m_Children)
            out.push_back(child.m_Name);
        return out;
    };
    // The values are never compared; only the shape their types describe matters. They are named
    // because TreeOf cannot take temporaries.
    Vector2f v2;
    Vector3f v3;
    Vector4f v4;
    Quaternionf q;
    ColorRGBAf c;
    ColorRGBA32 c32;
    Rectf r;
    AABB box;
    Matrix4x4f m;
    EXPECT_EQ(names(TreeOf(v2)), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(names(TreeOf(v3)), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(names(TreeOf(v4)), (std::vector<std::string>{"x", "y", "z", "w"}));
    EXPECT_EQ(names(TreeOf(q)), (std::vector<std::string>{"x", "y", "z", "w"}));
    EXPECT_EQ(names(TreeOf(c)), (std::vector<std::string>{"r", "g", "b", "a"}));
    EXPECT_EQ(names(TreeOf(c32)), (std::vector<std::string>{"rgba"}));
    EXPECT_EQ(names(TreeOf(r)), (std::vector<std::string>{"x", "y", "width", "height"}));
    EXPECT_EQ(names(TreeOf(box)), (std::vector<std::string>{"m_Center", "m_Extent"}));
    // The first digit changes slowest, so the order runs e00 to e03 before e10.
    EXPECT_EQ(names(TreeOf(m)), (std::vector<std::string>{"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13", "e20",
                                                          "e21", "e22", "e23", "e30", "e31", "e32", "e33"}));
    EXPECT_EQ(TreeOf(v2).m_Type, "Vector2f");
    EXPECT_EQ(TreeOf(v4).m_ByteSize, 16);
    EXPECT_EQ(TreeOf(c32).m_ByteSize, 4);
}

TEST_F(TypeTrees, FindByPathMatchesWholeNamesOnly)
{
    auto object = TypeTreeMake<TransferEverything>();
    TypeTree tree;
    GenerateTypeTreeForObject(*object, &tree);
    const TypeTree* x = TypeTree::FindByPath(tree, "m_Position.x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->m_Type, "float");
    // x is the first member, so it shares the offset of the vector that holds it.
    EXPECT_EQ(x->m_ByteOffset, OffsetIn(object.get(), &object->m_Position));
    // Each entry nearly matches: a longer name, an empty path, a bare prefix, a trailing dot, a
    // step below a leaf, the root's own name and a leading dot.
    for (const char* missing : {"m_PositionX", "", "m_Pos", "m_Position.", "m_Position.x.y", "Base", ".m_Position"})
        EXPECT_EQ(TypeTree::FindByPath(tree, missing), nullptr) << missing;
    // Paths start below the given node.
    EXPECT_EQ(TypeTree::FindByPath(*x, "x"), nullptr);
    EXPECT_EQ(TypeTree::FindByPath(Child(tree, "m_Position"), "z")->m_Name, "z");
}

TEST_F(TypeTrees, AssignmentCopiesTheDescriptionButNotThePlace)
{
    auto object = TypeTreeMake<TransferEverything>();
    TypeTree tree;
    GenerateTypeTreeForObject(*object, &tree);
    const TypeTree& position = Child(tree, "m_Position");

    TypeTree holder;
    TypeTree& target = holder.m_Children.emplace_back();
    target.m_Father = &holder;
    // A marker value the assignment must leave alone.
    target.m_ByteOffset = 99;
    target = position;
    EXPECT_EQ(target.m_Father, &holder);
    EXPECT_EQ(target.m_ByteOffset, 99);
    EXPECT_EQ(target.m_DirectPtr, nullptr);
    EXPECT_EQ(target.m_Type, "Vector3f");
    EXPECT_EQ(target.m_Index, position.m_Index);
    EXPECT_EQ(target.m_MetaFlag, position.m_MetaFlag);
    ASSERT_EQ(target.m_Children.size(), 3u);
    // The copied children must point at their new parent, not at the node they were copied from.
    for (const TypeTree& child : target.m_Children)
        EXPECT_EQ(child.m_Father, &target);
    // Only the assigned node keeps its own place; its children take over the source's offsets.
    EXPECT_EQ(target.m_Children.back().m_ByteOffset, position.m_Children.back().m_ByteOffset);

    // A node may take the description of its own descendant.
    TypeTree copy(tree);
    // The source lives inside the children that this assignment replaces, so its content has to be
    // secured before they go.
    copy = Child(copy, "m_Bounds");
    EXPECT_EQ(copy.m_Type, "AABB");
    // m_Bounds has a real offset in the source tree, but the copy keeps its own, which is -1 for a
    // copy-constructed root.
    EXPECT_EQ(copy.m_ByteOffset, -1);
    EXPECT_EQ(Child(copy, "m_Extent.z").m_Father->m_Name, "m_Extent");
}

TEST_F(TypeTrees, ClassesWithoutFieldsStillHaveARoot)
{
    // Held by a raw pointer, so the test must destroy it itself at the end; the EXPECT checks in
    // between do not return early.
    auto object = static_cast<EditorExtension*>(Object::CreateByClassID(CLASS_EditorExtension, 0, nullptr, 0));
    TypeTree tree;
    tree.m_Children.emplace_back(); // emptied first
    GenerateTypeTreeForObject(*object, &tree);
    EXPECT_EQ(tree.m_Type, "EditorExtension");
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_TRUE(tree.m_Children.empty());
    // No fields means a fixed size of 0, which is distinct from the -1 of variable-sized content.
    EXPECT_EQ(tree.m_ByteSize, 0);
    Object::Destroy(object);
}
} // namespace
