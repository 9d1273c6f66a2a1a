// The transfer functions of the object model's own classes: game objects,
// components, named objects, the manager bases and the tag manager.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/TransferTestClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
using Velto::Component;
using Velto::GameObject;

// Objects made by Object::CreateByClassID go back through Object::Destroy, not delete. Holding
// them in a smart pointer also frees them when a fatal assertion returns from a test early.
struct EngineClassTransferObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
template <class T>
using EngineClassObjectPtr = std::unique_ptr<T, EngineClassTransferObjectDeleter>;

// The cast is unchecked, so classID must name a class whose objects really are a T. The default
// takes the identifier from T itself, which keeps the two in step.
template <class T>
EngineClassObjectPtr<T> EngineClassTransferMake(int32_t classID = T::kClassID)
{
    return EngineClassObjectPtr<T>(static_cast<T*>(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault)));
}

// Direct children only, in tree order, so comparing the result checks the order of the fields as
// well as their names.
std::vector<std::string> ChildNames(const TypeTree& node)
{
    std::vector<std::string> names;
    for (const TypeTree& child : node.m_Children)
        names.push_back(child.m_Name);
    return names;
}

// The path is dotted and relative to node, as in "second.m_PathID". A missing node is reported
// with a dump of the tree, and an empty node comes back instead of a null reference, so the
// caller's next expectations fail without crashing the run.
const TypeTree& EngineClassTransferChild(const TypeTree& node, const char* path)
{
    const TypeTree* found = TypeTree::FindByPath(node, path);
    EXPECT_NE(found, nullptr) << path << " in\n" << node.DebugString();
    // Static, because the function returns a reference that has to outlive the call.
    static const TypeTree kMissing;
    return found ? *found : kMissing;
}

// Copies the bytes out instead of casting the pointer, so the offset needs no particular
// alignment. Nothing checks the range: at + sizeof(T) must not pass the end of bytes.
template <class T>
T EngineClassTransferGet(const std::vector<uint8_t>& bytes, size_t at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// Tags and layers are shared by the whole process, so each test's changes to them are undone in
// TearDown, before another test can see them.
class EngineClassTransfer : public testing::Test
{
protected:
    void SetUp() override { InitializeTransferTestClasses(); }
    void TearDown() override { ResetTagsAndLayers(); }

    // A game object with two components known only by identifier.
    static EngineClassObjectPtr<GameObject> MakeGameObject()
    {
        EngineClassObjectPtr<GameObject> go = EngineClassTransferMake<GameObject>();
        GameObject::ComponentPair transform(CLASS_Transform, CachedPPtr<Component>());
        // No objects with identifiers -20 and -22 are made here. The references stay unresolved,
        // and the tests follow them as plain numbers.
        transform.second.SetUnresolvedInstanceID(-20);
        GameObject::ComponentPair renderer(CLASS_MeshRenderer, CachedPPtr<Component>());
        renderer.second.SetUnresolvedInstanceID(-22);
        go->GetComponentContainerInternal().push_back(transform);
        go->GetComponentContainerInternal().push_back(renderer);
        go->SetLayerInternal(9);
        go->GetNameString() = "Player Bike";
        go->SetTagInternal(20001);
        go->SetIsActiveInternal(true);
        return go;
    }
};

// Checks the tree's names, types, sizes, flags and offsets against the layout that the stream test
// below reads byte by byte.
TEST_F(EngineClassTransfer, GameObjectTypeTree)
{
    EngineClassObjectPtr<GameObject> go = MakeGameObject();
    TypeTree tree;
    GenerateTypeTreeForObject(*go, &tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "GameObject");
    EXPECT_EQ(tree.m_Version, 3);
    // The size is -1 where the stored length varies. The root holds a vector and a string, so it
    // has no fixed size either.
    EXPECT_EQ(tree.m_ByteSize, -1);
    // The root doesn't align itself. It carries the any-child flag because m_Name, further down,
    // has the align flag.
    EXPECT_EQ(tree.m_MetaFlag, TransferMetaFlags(kAnyChildUsesAlignBytesFlag));
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"m_Component", "m_Layer", "m_Name", "m_Tag", "m_IsActive"}));

    const TypeTree& components = EngineClassTransferChild(tree, "m_Component");
    EXPECT_EQ(components.m_Type, "vector");
    EXPECT_EQ(components.m_MetaFlag, 0x10061u);
    // Offsets in the tree are places in the live object, not in the stream: here the distance from
    // the object's start to its component container.
    EXPECT_EQ(components.m_ByteOffset,
              static_cast<int32_t>(reinterpret_cast<const uint8_t*>(&go->GetComponentContainerInternal()) -
                                   reinterpret_cast<const uint8_t*>(go.get())));
    const TypeTree& array = EngineClassTransferChild(components, "Array");
    EXPECT_EQ(array.m_IsArray, 1);
    EXPECT_EQ(ChildNames(array), (std::vector<std::string>{"size", "data"}));
    const TypeTree& pair = EngineClassTransferChild(array, "data");
    EXPECT_EQ(pair.m_Type, "pair");
    // 4 bytes of class identifier plus 8 of reference (identifier and a zero), the same 12 bytes
    // per entry as in the stream.
    EXPECT_EQ(pair.m_ByteSize, 12);
    EXPECT_EQ(EngineClassTransferChild(pair, "first").m_Type, "SInt32");
    EXPECT_EQ(EngineClassTransferChild(pair, "second").m_Type, "PPtr<Component>");
    EXPECT_EQ(EngineClassTransferChild(pair, "second.m_PathID").m_MetaFlag, 0x10061u);
    // An array element has no fixed place inside the game object, so nodes below it report -1
    // instead of an offset.
    EXPECT_EQ(EngineClassTransferChild(pair, "second.m_PathID").m_ByteOffset, -1);

    const struct
    {
        const char* name;
        const char* type;
        int32_t byteSize;
        TransferMetaFlags flags;
    } fields[] = {
        {"m_Layer", "UInt32", 4, 0},
        {"m_Name", "string", -1, kAlignBytesFlag | kAnyChildUsesAlignBytesFlag},
        {"m_Tag", "UInt16", 2, 0},
        {"m_IsActive", "UInt8", 1, kHideInEditorFlag},
    };
    for (const auto& field : fields)
    {
        SCOPED_TRACE(field.name);
        const TypeTree& node = EngineClassTransferChild(tree, field.name);
        EXPECT_EQ(node.m_Type, field.type);
        EXPECT_EQ(node.m_ByteSize, field.byteSize);
        EXPECT_EQ(node.m_MetaFlag, field.flags);
        // The offset must fall inside the object and past its first byte. Zero or -1 would mean
        // the field's address was not taken relative to the game object.
        EXPECT_GT(node.m_ByteOffset, 0);
        EXPECT_LT(node.m_ByteOffset, static_cast<int32_t>(sizeof(GameObject)));
    }
}

TEST_F(EngineClassTransfer, GameObjectStreamAndRoundTrip)
{
    EngineClassObjectPtr<GameObject> go = MakeGameObject();
    const std::vector<uint8_t> bytes = WriteObject(*go);
    // Count, two (class, id, 0) entries, layer, name with padding, tag, active.
    ASSERT_EQ(bytes.size(), 4u + 24u + 4u + (4u + 11u + 1u) + 2u + 1u);
    // Offsets follow from the sizes above: the count is at 0, the entries at 4 and 16, the layer
    // at 28, the name's length at 32, its 11 characters at 36 to 46, one padding byte at 47, the
    // tag at 48 and the active byte at 50, for 51 bytes in all.
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 0), 2);
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 4), CLASS_Transform);
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 8), -20);
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 12), 0);
    EXPECT_EQ(EngineClassTransferGet<uint32_t>(bytes, 28), 9u);
    EXPECT_EQ(EngineClassTransferGet<uint16_t>(bytes, 48), 20001);
    EXPECT_EQ(bytes[50], 1);

    // The copy starts from a newly created object, so what it holds afterwards came from the
    // stream. Writing it again must give identical bytes, which would expose a field that is read
    // but not kept.
    EngineClassObjectPtr<GameObject> copy = EngineClassTransferMake<GameObject>();
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(WriteObject(*copy), bytes);
    ASSERT_EQ(copy->GetComponentCount(), 2);
    EXPECT_EQ(copy->GetComponentClassIDAtIndex(1), CLASS_MeshRenderer);
    const GameObject::ComponentPair& entry = copy->GetComponentContainerInternal()[1];
    // Reading stores the identifier without looking for the object. Were the reference resolved
    // here, -22 would have to name a live component.
    EXPECT_FALSE(entry.second.IsResolved());
    EXPECT_EQ(entry.second.GetInstanceID(), -22);
    EXPECT_EQ(copy->GetLayer(), 9);
    EXPECT_STREQ(copy->GetName(), "Player Bike");
    EXPECT_EQ(copy->GetTag(), 20001);
    EXPECT_TRUE(copy->IsActive());
}

TEST_F(EngineClassTransfer, StoredLayerOutsideTheRangeIsRefused)
{
    EngineClassObjectPtr<GameObject> go = MakeGameObject();
    std::vector<uint8_t> bytes = WriteObject(*go);
    // 40 lies past the last layer, 31. It replaces the four bytes at offset 28, after the count
    // (4) and two entries of 12.
    const uint32_t badLayer = 40;
    std::memcpy(bytes.data() + 28, &badLayer, sizeof(badLayer));
    EngineClassObjectPtr<GameObject> copy = EngineClassTransferMake<GameObject>();
    LogCapture capture;
    // The bad value is still consumed at its full size. A reader that stopped at it would leave
    // the name, tag and active byte unread.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(capture.Count("The layer needs to be in the range [0...31]"), 1);
    EXPECT_EQ(copy->GetLayer(), 0);
    EXPECT_EQ(copy->GetTag(), 20001); // the fields after it still read
}

TEST_F(EngineClassTransfer, ComponentRoundTripsItsGameObject)
{
    EngineClassObjectPtr<Component> component = EngineClassTransferMake<Component>();
    component->GetGameObjectReference().SetUnresolvedInstanceID(-30);
    const std::vector<uint8_t> bytes = WriteObject(*component);
    // One reference and nothing else: a 4-byte identifier followed by 4 zero bytes.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 0), -30);
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 4), 0);

    EngineClassObjectPtr<Component> copy = EngineClassTransferMake<Component>();
    EXPECT_EQ(ReadObject(*copy, bytes), 8u);
    EXPECT_FALSE(copy->GetGameObjectReference().IsResolved());
    EXPECT_EQ(copy->GetGameObjectInstanceID(), -30);
    EXPECT_EQ(WriteObject(*copy), bytes);

    TypeTree tree;
    GenerateTypeTreeForObject(*component, &tree);
    EXPECT_EQ(tree.m_Type, "Component");
    EXPECT_EQ(EngineClassTransferChild(tree, "m_GameObject").m_Type, "PPtr<GameObject>");
    EXPECT_EQ(EngineClassTransferChild(tree, "m_GameObject").m_MetaFlag, 0x10061u);
}

// Remapping runs the object's own transfer with a visitor that passes each reference's identifier
// and flags to the functor and stores what the functor returns.
TEST_F(EngineClassTransfer, ReferencePassVisitsTheGameObjectLinks)
{
    struct Collect : GenerateIDFunctor
    {
        int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) override
        {
            seen.emplace_back(instanceID, metaFlags);
            // Shifting by 100 makes a replaced identifier easy to tell from an untouched one: -20
            // becomes -120.
            return instanceID - 100;
        }
        std::vector<std::pair<int32_t, TransferMetaFlags>> seen;
    } functor;
    EngineClassObjectPtr<GameObject> go = MakeGameObject();
    ReferenceRemapper remapper(0, true);
    // The remapper is given the functor's address, so functor must stay alive until the pass is
    // over.
    remapper.SetGenerateIDFunctor(&functor);
    go->VirtualRemapReferences(remapper);
    // Two calls in container order, with the flags that the type tree shows for the references.
    // The class identifiers stored beside them are not visited.
    EXPECT_EQ(functor.seen, (std::vector<std::pair<int32_t, TransferMetaFlags>>{{-20, 0x10061}, {-22, 0x10061}}));
    EXPECT_EQ(go->GetComponentContainerInternal()[0].second.GetInstanceID(), -120);
    EXPECT_FALSE(go->GetComponentContainerInternal()[0].second.IsResolved());
}

TEST_F(EngineClassTransfer, NamedObjectsTransferTheirName)
{
    EngineClassObjectPtr<TransferTestAsset> asset = EngineClassTransferMake<TransferTestAsset>();
    asset->SetName("Rock");
    const std::vector<uint8_t> bytes = WriteObject(*asset);
    // "Rock" fills its four bytes exactly, so no padding follows: 4 + 4 = 8. "Stone" needs three
    // bytes of padding: 4 + 5 + 3 = 12.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 0, 0, 0, 'R', 'o', 'c', 'k'}));
    asset->SetName("Stone");
    const std::vector<uint8_t> padded = WriteObject(*asset);
    EXPECT_EQ(padded.size(), 12u);

    EngineClassObjectPtr<TransferTestAsset> copy = EngineClassTransferMake<TransferTestAsset>();
    EXPECT_EQ(ReadObject(*copy, padded), 12u);
    EXPECT_STREQ(copy->GetName(), "Stone");
    EXPECT_EQ(WriteObject(*copy), padded);

    TypeTree tree;
    GenerateTypeTreeForObject(*asset, &tree);
    // The root carries the name of the base whose transfer function ran, not the name of the test
    // class. The manager test below relies on the same rule.
    EXPECT_EQ(tree.m_Type, "NamedObject");
    EXPECT_EQ(EngineClassTransferChild(tree, "m_Name").m_MetaFlag,
              TransferMetaFlags(kHideInEditorFlag | kAlignBytesFlag | kAnyChildUsesAlignBytesFlag));
}

// With no fields, the tree is a bare root, the stream is empty, and reading from an empty stream
// consumes nothing.
TEST_F(EngineClassTransfer, ManagerBasesTransferNothingUnderTheirRoots)
{
    EngineClassObjectPtr<Object> global(
        Object::CreateByClassID(CLASS_NotificationManager, 0, nullptr, kCreateObjectDefault));
    EngineClassObjectPtr<TransferTestLevelManager> level = EngineClassTransferMake<TransferTestLevelManager>();
    const struct
    {
        Object* object;
        const char* rootType;
    } managers[] = {{global.get(), "GlobalGameManager"}, {level.get(), "GameManager"}};
    for (const auto& manager : managers)
    {
        SCOPED_TRACE(manager.rootType);
        TypeTree tree;
        GenerateTypeTreeForObject(*manager.object, &tree);
        EXPECT_EQ(tree.m_Name, "Base");
        EXPECT_EQ(tree.m_Type, manager.rootType);
        EXPECT_TRUE(tree.m_Children.empty());
        EXPECT_TRUE(WriteObject(*manager.object).empty());
        EXPECT_EQ(ReadObject(*manager.object, {}), 0u);
    }
}

// "tags" as the writer stores it, then the 32 layer names, each padded.
std::vector<uint8_t> TagManagerStream(const std::vector<std::string>& tags, const LayerNames& layers)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    // The writer's Transfer takes its value by non-const reference, hence the copy of the list
    // here and of each layer in the loop.
    std::vector<std::string> list = tags;
    writer.Transfer(list, "tags");
    for (std::string layer : layers)
    {
        writer.Transfer(layer, "layer");
        writer.Align();
    }
    // Finish comes before the size is asked for, so that what the writer still buffers has reached
    // the cache.
    writer.GetCacheWriter().Finish();
    std::vector<uint8_t> bytes(cache.GetSize());
    cache.ReadDirect(bytes.data(), 0, bytes.size());
    return bytes;
}

// Indices 3 and 5 to 7 stay empty. They belong to the built-in range but have no name.
LayerNames BuiltinLayerNames()
{
    LayerNames layers;
    layers[0] = "Default";
    layers[1] = "TransparentFX";
    layers[2] = "Ignore Raycast";
    layers[4] = "Water";
    return layers;
}

TEST_F(EngineClassTransfer, TagManagerReadsAppliesAndWritesBackTheSameList)
{
    ResetTagsAndLayers();
    LayerNames layers = BuiltinLayerNames();
    layers[8] = "Ground";
    layers[31] = "Overlay";
    const std::vector<uint8_t> bytes = TagManagerStream({"Enemy", "Pickup", ""}, layers);
    // Three tags: 4 + (4 + 5 + 3) + (4 + 6 + 2) + 4.
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 0), 3);
    // The third tag's length is at 4 + 12 + 12 = 28, and it is zero because that tag is empty.
    EXPECT_EQ(EngineClassTransferGet<int32_t>(bytes, 28), 0);

    EngineClassObjectPtr<Object> manager(Object::CreateByClassID(CLASS_TagManager, 0, nullptr, kCreateObjectDefault));
    EXPECT_EQ(ReadObject(*manager, bytes), bytes.size());
    // The tags of the list are numbered from 20000 in stored order. Built-in tags keep their own
    // small numbers and are still found after the read.
    EXPECT_EQ(TagNameToID("Enemy"), 20000);
    EXPECT_EQ(TagNameToID("Pickup"), 20001);
    EXPECT_EQ(TagIDToName(20002), "");
    EXPECT_EQ(TagNameToID("MainCamera"), 5);
    EXPECT_EQ(LayerIndexToName(8), "Ground");
    EXPECT_EQ(LayerIndexToName(31), "Overlay");
    // The trailing empty name is not doubled.
    EXPECT_EQ(WriteObject(*manager), bytes);

    TypeTree tree;
    GenerateTypeTreeForObject(*manager, &tree);
    EXPECT_EQ(tree.m_Type, "TagManager");
    // One child for the tag list and one for each of the 32 layers.
    ASSERT_EQ(tree.m_Children.size(), 33u);
    EXPECT_EQ(EngineClassTransferChild(tree, "tags").m_Type, "vector");
    EXPECT_EQ(EngineClassTransferChild(tree, "tags").m_MetaFlag,
              TransferMetaFlags(0x800 | kAnyChildUsesAlignBytesFlag));
    EXPECT_EQ(EngineClassTransferChild(tree, "tags.Array.data").m_Type, "string");
    // Layers 0 to 7 and 8 to 31 differ in both name and flags, so the last built-in and the first
    // user layer are checked on either side of the boundary.
    EXPECT_EQ(EngineClassTransferChild(tree, "Builtin Layer 7").m_MetaFlag,
              TransferMetaFlags(0x810 | kAlignBytesFlag | kAnyChildUsesAlignBytesFlag));
    EXPECT_EQ(EngineClassTransferChild(tree, "User Layer 8").m_MetaFlag,
              TransferMetaFlags(0x800 | kAlignBytesFlag | kAnyChildUsesAlignBytesFlag));
    EXPECT_EQ(tree.m_Children.back().m_Name, "User Layer 31");
}

TEST_F(EngineClassTransfer, TagManagerWritesTheGameTagsWithOneTrailingEmptyName)
{
    ResetTagsAndLayers();
    AddTag(20000, "Enemy");
    EngineClassObjectPtr<Object> manager(Object::CreateByClassID(CLASS_TagManager, 0, nullptr, kCreateObjectDefault));
    // One registered tag is written as two entries, the second empty. The built-in tags are left
    // out of the list, while the built-in layer names are written.
    EXPECT_EQ(WriteObject(*manager), TagManagerStream({"Enemy", ""}, BuiltinLayerNames()));
}

TEST_F(EngineClassTransfer, TagManagerKeepsBuiltinNamesAndReportsRepeats)
{
    LayerNames layers = BuiltinLayerNames();
    // Layer 4 already has the built-in name "Water", so "Lava" must be ignored. Layers 8 and 9
    // share a name to provoke the report of a repeat.
    layers[4] = "Lava";
    layers[8] = "Ground";
    layers[9] = "Ground";
    LogCapture log;
    EngineClassObjectPtr<Object> manager(Object::CreateByClassID(CLASS_TagManager, 0, nullptr, kCreateObjectDefault));
    const std::vector<uint8_t> bytes = TagManagerStream({"Player", ""}, layers);
    EXPECT_EQ(ReadObject(*manager, bytes), bytes.size());
    EXPECT_EQ(LayerIndexToName(4), "Water");
    EXPECT_EQ(LayerIndexToName(9), "Ground");
    EXPECT_EQ(log.Count("Default GameObject BitMask: Ground already registered"), 1);
    EXPECT_EQ(log.Count("Default GameObject Tag: Player already registered"), 1);
    // The name still finds the built-in tag 6, yet 20000 also gets the name "Player". A repeat is
    // reported but keeps its place in the numbering.
    EXPECT_EQ(TagNameToID("Player"), 6);
    EXPECT_EQ(TagIDToName(20000), "Player");
}
} // namespace
