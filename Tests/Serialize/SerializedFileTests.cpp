// Serialized asset files: files written by the data builder read back into
// live objects, and one table of small fixtures for the header, metadata and
// object-table rules (refusals, messages, versions, byte orders).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/SerializedFileTestSupport.h"
#include "Tests/Serialize/TransferTestClasses.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileLayout.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using Velto::Component;
using Velto::GameObject;

// Looked up with LogCapture::Count, while the other expected messages are compared whole.
const char* const kCorruptedPrefix = "is corrupted! Remove it and launch velto again!";

// Makes an object of T's registered class and hands it to the caller, who must destroy it; the
// tests do so by wrapping the result in an OwnedObject. The cast is unchecked, so T::kClassID must
// be the identifier under which T itself is registered.
template <class T>
T* Create()
{
    return static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
}

// Keeps the message texts in logging order and drops the rest of each entry. Comparing the result
// with a full list catches a missing message, an extra one and a wrong order alike, and an empty
// list stands for silence.
std::vector<std::string> Messages(LogCapture& log)
{
    std::vector<std::string> messages;
    for (const LogCapture::Entry& entry : log.Entries())
        messages.push_back(entry.message);
    return messages;
}

// Registers the transfer test classes before each test, since both Create and reading from a file
// make objects by class identifier.
class SerializedFileTest : public testing::Test
{
protected:
    void SetUp() override { InitializeTransferTestClasses(); }
};

// ---------------------------------------------------------------------------
// Builder output read back

TEST_F(SerializedFileTest, BuilderFilesReadBackWithReferencesWithinAndAcrossFiles)
{
    // The first three objects go into the level file, shared into another file, and loose into
    // none. Together they cover a reference within the file, one across files and one that cannot
    // be written.
    OwnedObject gameObject(Create<GameObject>());
    OwnedObject component(Create<Component>());
    OwnedObject everything(Create<TransferEverything>());
    OwnedObject shared(Create<TransferTestAsset>());
    OwnedObject loose(Create<TransferTestAsset>());

    auto* go = static_cast<GameObject*>(gameObject.get());
    go->GetNameString() = "Bike";
    go->SetLayerInternal(8);
    // The pair holds the component's class identifier beside the reference, and both halves are
    // checked after reading.
    GameObject::ComponentPair pair(CLASS_Component, CachedPPtr<Component>());
    pair.second.SetUnresolvedInstanceID(component->GetInstanceID());
    go->GetComponentContainerInternal().push_back(pair);
    // The component points back at the game object, so objects 1 and 2 refer to each other.
    // Whichever is read first names an object that has not been read yet.
    static_cast<Component*>(component.get())->GetGameObjectReference().SetUnresolvedInstanceID(go->GetInstanceID());

    auto* source = static_cast<TransferEverything*>(everything.get());
    source->Fill(3);
    // The list of unresolved references is later compared with exactly one identifier, so a
    // reference left in these containers to an object of no file would break that check. Their
    // contents are not compared after reading.
    source->m_RefMap.clear();
    source->m_Keys.clear();
    source->m_Pairs.clear();
    source->m_Ref = PPtr<Object>(component->GetInstanceID());
    source->m_CachedRef.SetUnresolvedInstanceID(shared->GetInstanceID());
    // Three cases in one list: an object of the same file, a null reference, and an object that no
    // writer was given. The last two must both come back as 0.
    source->m_RefList = {PPtr<Object>(go->GetInstanceID()), PPtr<Object>(0), PPtr<Object>(loose->GetInstanceID())};
    // The length, 5001 = 4 * 1250 + 1, is no multiple of 4, so the array does not fill whole
    // words.
    source->m_Typeless.assign(5001, 0x5A);
    shared->SetName("Crate");

    // Both writers record their objects in this one table, which is how the level writer learns
    // that the shared asset is object 7 of sharedassets1.assets. The shared file is never written
    // to disk: reading the level needs only its name and the path identifier.
    BuildObjectTable table;
    SerializedFileWriter sharedWriter("sharedassets1.assets", &table);
    SerializedFileWriter levelWriter("level0", &table);
    ASSERT_TRUE(sharedWriter.AddObject(*shared, 7));
    // Without a path identifier AddObject picks one and returns it: 1, 2 and 3 in the order of the
    // calls. The expected references below depend on this order.
    ASSERT_EQ(levelWriter.AddObject(*gameObject), 1);
    ASSERT_EQ(levelWriter.AddObject(*component), 2);
    ASSERT_EQ(levelWriter.AddObject(*everything), 3);

    TempFolder folder;
    // Starts before the write, so the empty list expected at the end covers writing, opening and
    // reading together.
    LogCapture log;
    ASSERT_TRUE(levelWriter.WriteToFile(folder / "level0"));
    // The reference to an object without a place is reported by its instance identifier. The null
    // reference in the same list is not reported.
    EXPECT_EQ(levelWriter.GetUnresolvedReferences(), std::vector<int32_t>{loose->GetInstanceID()});

    SerializedFile file;
    ASSERT_TRUE(file.OpenFromFile(folder / "level0", ResourceImageGroup(), SerializedFile::kCacheBlockSize,
                                  SerializedFile::kCachedBlocksPerFile, 0));
    EXPECT_EQ(file.GetFileFormatVersion(), 9);
    EXPECT_EQ(file.GetFileEngineVersion(), "3.4.2f2");
    EXPECT_EQ(file.GetTargetPlatform(), 9);
    EXPECT_FALSE(file.IsSwapped());
    // Options of 0 were passed in, yet the opened file reports 0x100.
    EXPECT_EQ(file.GetOptions(), 0x100u);
    // Only the shared file is listed. The unresolved object adds no external record.
    ASSERT_EQ(file.GetExternalRefs().size(), 1u);
    EXPECT_EQ(file.GetExternalRefs()[0].pathName, "sharedassets1.assets");
    std::vector<int32_t> pathIDs;
    file.GetAllPathIDs(pathIDs);
    EXPECT_EQ(pathIDs, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(file.GetClassIDOfObject(1), CLASS_GameObject);
    EXPECT_EQ(file.GetClassIDOfObject(3), TransferEverything::kClassID);
    for (const SerializedFile::ObjectInfo& info : file.GetObjects())
        EXPECT_EQ(info.byteStart % 4, 0) << "object " << info.pathID << " is not 4-byte aligned";

    // Has to be in place before the first ReadEntry, because references are converted while an
    // object is read. File 0 is the file itself and 1 its first external: object 2 here becomes 2
    // * (50000 + 2) = 100004, and object 7 of the shared file 2 * (50000 + 1000 + 7) = 102014.
    EncodingReferenceProvider references;
    OwnedObject readGameObject = ReadEntry(file, 1);
    OwnedObject readComponent = ReadEntry(file, 2);
    OwnedObject readEverything = ReadEntry(file, 3);
    ASSERT_TRUE(readGameObject && readComponent && readEverything);
    // ReadEntry asks for persistent objects, whereas the source objects were made at run time.
    EXPECT_TRUE(readEverything->IsPersistent());

    const auto& goRead = static_cast<GameObject&>(*readGameObject);
    EXPECT_EQ(std::string(goRead.GetName()), "Bike");
    ASSERT_EQ(goRead.GetComponentContainerInternal().size(), 1u);
    EXPECT_EQ(goRead.GetComponentContainerInternal()[0].first, CLASS_Component);
    EXPECT_EQ(goRead.GetComponentContainerInternal()[0].second.GetInstanceID(),
              EncodingReferenceProvider::Encode(0, 2));
    EXPECT_EQ(static_cast<Component&>(*readComponent).GetGameObjectInstanceID(),
              EncodingReferenceProvider::Encode(0, 1));

    const auto& read = static_cast<TransferEverything&>(*readEverything);
    EXPECT_EQ(read.m_Ref.GetInstanceID(), EncodingReferenceProvider::Encode(0, 2));
    // File 1 is the first external record, sharedassets1.assets, and 7 is the path identifier
    // given to its writer.
    EXPECT_EQ(read.m_CachedRef.GetInstanceID(), EncodingReferenceProvider::Encode(1, 7));
    ASSERT_EQ(read.m_RefList.size(), 3u);
    EXPECT_EQ(read.m_RefList[0].GetInstanceID(), EncodingReferenceProvider::Encode(0, 1));
    EXPECT_EQ(read.m_RefList[1].GetInstanceID(), 0);
    EXPECT_EQ(read.m_RefList[2].GetInstanceID(), 0) << "a reference to an object of no file is written as null";
    EXPECT_EQ(read.m_Name, source->m_Name);
    EXPECT_EQ(read.m_Strings, source->m_Strings);
    EXPECT_EQ(read.m_Map, source->m_Map);
    EXPECT_EQ(read.m_Typeless, source->m_Typeless);
    EXPECT_EQ(read.m_Double, source->m_Double);
    EXPECT_EQ(Messages(log), std::vector<std::string>());
}

// Checks that positions in the file are counted from the base offset and not from the start of the
// memory, also for an object that spans several blocks.
TEST_F(SerializedFileTest, FilesInMemoryBlocksOpenAtTheirBaseOffset)
{
    // Larger than one memory block, so objects are read across block boundaries.
    OwnedObject first(Create<TransferEverything>());
    OwnedObject second(Create<TransferEverything>());
    static_cast<TransferEverything*>(first.get())->Fill(1);
    static_cast<TransferEverything*>(first.get())->m_Typeless.assign(150001, 0x11);
    static_cast<TransferEverything*>(second.get())->Fill(2);
    SerializedFileWriter writer("bundle");
    writer.AddObject(*first, 10);
    writer.AddObject(*second, 11);
    const std::vector<uint8_t> file = writer.WriteToMemory();

    // The 12 bytes ahead of the file are filled with 0xEE, so a reader that ignored the base
    // offset would take filler for the header.
    const size_t baseOffset = 12;
    std::vector<uint8_t> memory(baseOffset + file.size(), 0xEE);
    std::copy(file.begin(), file.end(), memory.begin() + baseOffset);
    // MemoryBlocks copies the bytes, so growing the memory vector later does not disturb the
    // opened file. The blocks are declared before the file and therefore outlive it, which they
    // must, as objects are read after opening.
    MemoryBlocks blocks(memory);

    LogCapture log;
    SerializedFile opened;
    // The size passed is that of the whole memory, base offset included, not the size of the file
    // alone.
    ASSERT_TRUE(opened.OpenFromMemory(blocks.Blocks(), memory.size(), baseOffset, 0));
    EXPECT_TRUE(opened.IsOpenedFromMemory());
    EXPECT_EQ(opened.GetBaseOffset(), baseOffset);
    for (int32_t pathID : {10, 11})
    {
        OwnedObject read = ReadEntry(opened, pathID);
        ASSERT_TRUE(read);
        const auto& expected = static_cast<TransferEverything&>(pathID == 10 ? *first : *second);
        const auto& actual = static_cast<TransferEverything&>(*read);
        EXPECT_EQ(actual.m_Typeless, expected.m_Typeless);
        EXPECT_EQ(actual.m_Name, expected.m_Name);
        EXPECT_EQ(actual.m_Double, expected.m_Double);
    }
    EXPECT_EQ(Messages(log), std::vector<std::string>());

    // The header's file size must account for every byte after the base offset.
    memory.push_back(0);
    // A new set of blocks is needed because the first one holds a copy made before the extra byte
    // was added.
    MemoryBlocks longer(memory);
    SerializedFile refused;
    EXPECT_FALSE(refused.OpenFromMemory(longer.Blocks(), memory.size(), baseOffset, 0));
    // The same capture is still running, so this shows that the refusal is silent as well.
    EXPECT_EQ(log.Size(), 0u);
}

// ---------------------------------------------------------------------------
// One table of small fixtures

// Two objects: a TransferEnabledOnly (4 bytes) at 1 and a TransferTestAsset named "Crate" (12 bytes) at 5.
SerializedFileLayout SmallLayout(int32_t version = 9)
{
    // Byte ranges are left for the composer to fill in; a fixture that needs a false range sets it
    // afterwards. The tests rely on the order of the two objects: index 0 is the enabled object
    // and index 1 the asset.
    SerializedFileLayout layout;
    layout.version = version;
    SerializedFileLayout::Object enabled;
    enabled.pathID = 1;
    enabled.classID = TransferEnabledOnly::kClassID;
    // One byte for the flag, set to 1, and three bytes of padding up to a multiple of 4.
    enabled.bytes = {1, 0, 0, 0};
    SerializedFileLayout::Object asset;
    // The gap between 1 and 5 leaves identifiers, such as 2, that a test can look up and must not
    // find.
    asset.pathID = 5;
    asset.classID = TransferTestAsset::kClassID;
    // A little-endian length of 5, the five letters, and three zeros of padding: 4 + 5 + 3 = 12
    // bytes.
    asset.bytes = {5, 0, 0, 0, 'C', 'r', 'a', 't', 'e', 0, 0, 0};
    layout.objects = {enabled, asset};
    return layout;
}

std::vector<uint8_t> Compose(const SerializedFileLayout& layout)
{
    return ComposeSerializedFile(layout);
}

// Where the v9 metadata of a layout with engine text "3.4.2f2" keeps its object count.
constexpr size_t kVersion9ObjectCountOffset = 20 + 8 + 4 + 4 + 4;

// One row of the table that FixtureTable runs: bytes makes the file, which is opened with options;
// then the result is compared with opens and the log with messages, exactly and in order. An empty
// messages list therefore asserts that opening, or refusing, logs nothing.
struct FileFixture
{
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    // A row that expects a refusal leaves check unset, since check runs only on a file that
    // opened.
    bool opens;
    // Logged while opening; "{path}" stands for the fixture's path.
    std::vector<std::string> messages;
    // Rows that stop after messages get no options and no check.
    uint32_t options = 0;
    // Runs on the opened file with the log still capturing.
    std::function<void(SerializedFile&, LogCapture&)> check = nullptr;
};

// Fills in the path, which is known only when the test runs because it lies in a temporary folder.
// Only the first placeholder is replaced, its length being the 6 passed to replace, and text
// without one comes back unchanged.
std::string Substitute(std::string text, const std::string& path)
{
    const size_t at = text.find("{path}");
    if (at != std::string::npos)
        text.replace(at, 6, path);
    return text;
}

// False as well when the entry yields no object or one of another class. Expecting 0 therefore
// still demands that an object was made, and only its flag stayed clear.
bool ReadsEnabled(SerializedFile& file, int32_t pathID, uint8_t expected)
{
    OwnedObject object = ReadEntry(file, pathID);
    auto* enabled = dynamic_cast<TransferEnabledOnly*>(object.get());
    return enabled && enabled->m_Enabled == expected;
}

// The actual version is empty because files below version 7 carry no engine version. Any such file
// with objects meets this message unless it is opened as the built-in resources.
const std::string kGateMessage =
    "Invalid serialized file version. File: \"{path}\". Expected version: 3.4.2f2. Actual version: .";

// Builds the rows with three helpers. They differ in when they edit: layoutFile and objectRange
// change the layout before it is composed, so sizes and offsets follow the change, while patched
// changes the finished bytes, so the header can contradict the file.
std::vector<FileFixture> FileFixtures()
{
    // The edit is captured by value because the returned function runs later, in FixtureTable,
    // after this function and its locals are gone.
    auto layoutFile = [](std::function<void(SerializedFileLayout&)> edit) {
        return [edit] {
            SerializedFileLayout layout = SmallLayout();
            edit(layout);
            return Compose(layout);
        };
    };
    // Header words are big-endian: the metadata size at 0, the file size at 4, the version at 8
    // and the data offset at 12, with the endianness byte at 16. The metadata's own counts are
    // little-endian here, hence the two Put helpers in the rows.
    auto patched = [](std::function<void(std::vector<uint8_t>&)> edit, int32_t version = 9) {
        return [edit, version] {
            std::vector<uint8_t> bytes = Compose(SmallLayout(version));
            edit(bytes);
            return bytes;
        };
    };
    // Gives the asset at index 1 a false range and leaves its 12 bytes as they are. The overflow
    // row uses 0x7FFFFFF0 + 0x20 = 0x80000010, which no longer fits a signed 32-bit number, so a
    // plain signed sum would turn negative and seem to lie inside the file.
    auto objectRange = [layoutFile](int32_t start, int32_t size) {
        return layoutFile([start, size](SerializedFileLayout& layout) {
            layout.objects[1].byteStart = start;
            layout.objects[1].byteSize = size;
        });
    };

    return {
        {"version 9 as the builder writes it",
         layoutFile([](SerializedFileLayout&) {}),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture& log) {
             EXPECT_TRUE(ReadsEnabled(file, 1, 1));
             OwnedObject asset = ReadEntry(file, 5);
             ASSERT_TRUE(asset);
             EXPECT_STREQ(asset->GetName(), "Crate");
             EXPECT_EQ(log.Size(), 0u);
         }},
        {"file size one byte less than the file",
         patched([](std::vector<uint8_t>& bytes) { PutBigEndian32(bytes, 4, GetBigEndian32(bytes, 4) - 1); }),
         false,
         {}},
        {"endianness 1: every object reads nothing",
         layoutFile([](SerializedFileLayout& layout) { layout.endianness = 1; }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture& log) {
             // The object table of a swapped file is read in full, but the objects in it are made
             // without reading their data. Each keeps its initial values and logs one mismatch
             // naming its size, 4 or 12 bytes.
             EXPECT_TRUE(file.IsSwapped());
             EXPECT_EQ(file.GetObjects().size(), 2u);
             EXPECT_TRUE(ReadsEnabled(file, 1, 0));
             OwnedObject asset = ReadEntry(file, 5);
             ASSERT_TRUE(asset);
             EXPECT_STREQ(asset->GetName(), "");
             EXPECT_EQ(Messages(log),
                       (std::vector<std::string>{
                           "Mismatched serialization in the builtin class 'TransferEnabledOnly'. (Read 0 bytes but "
                           "expected 4 bytes)",
                           "Mismatched serialization in the builtin class 'TransferTestAsset'. (Read 0 bytes but "
                           "expected 12 bytes)"}));
         }},
        {"version 6 with objects", [] { return Compose(SmallLayout(6)); }, false, {kGateMessage}},
        {"version 6 with objects as the built-in resources",
         [] { return Compose(SmallLayout(6)); },
         true,
         {},
         kSerializedFileBuiltinResources,
         [](SerializedFile& file, LogCapture&) {
             // The option adds 0x1000000 to the 0x100 that a file opened without options reports.
             EXPECT_EQ(file.GetOptions(), 0x1000100u);
             OwnedObject object = ReadEntry(file, 1);
             ASSERT_TRUE(object);
             // Objects from the built-in resources carry these flags; the same object read from an
             // ordinary file has flags 0.
             EXPECT_EQ(object->GetObjectFlags(), 15);
         }},
        {"version 8 for target platform 2",
         [] {
             // Version 8 is the lowest that stores a target platform. The layout's default, 9, is
             // accepted, and 2 is the number that ends the expected message.
             SerializedFileLayout layout = SmallLayout(8);
             layout.targetPlatform = 2;
             return Compose(layout);
         },
         false,
         {"The file can not be loaded because it was created for another build target that is not compatible with "
          "this platform.\nPlease make sure to build asset bundles using the build target platform that it is used "
          "by.\nFile's Build target is: 2\n"}},
        {"type-tree flag: logged, and the version gate is skipped",
         layoutFile([](SerializedFileLayout& layout) {
             // The foreign engine version is there to show that the gate is skipped: without the
             // flag, a file with objects and a version other than 3.4.2f2 is refused, as the next
             // row shows.
             layout.typeTreeFlag = 1;
             layout.engineVersion = "2.6.1f3";
         }),
         true,
         {"Serialized file contains typetree's but the target can't use them. Will ignore typetrees."},
         0,
         [](SerializedFile& file, LogCapture&) {
             // GetFileEngineVersion returns the text stored in the file, GetEngineVersion the
             // version that files are expected to have.
             EXPECT_EQ(file.GetFileEngineVersion(), "2.6.1f3");
             EXPECT_EQ(file.GetEngineVersion(), "3.4.2f2");
             EXPECT_TRUE(ReadsEnabled(file, 1, 1));
         }},
        {"another engine version with objects",
         layoutFile([](SerializedFileLayout& layout) { layout.engineVersion = "3.4.2f1"; }),
         false,
         {"Invalid serialized file version. File: \"{path}\". Expected version: 3.4.2f2. Actual version: 3.4.2f1."}},
        {"long path identifiers keep their low 32 bits",
         layoutFile([](SerializedFileLayout& layout) {
             layout.longPathIDs = 1;
             // The low halves, 1 and 5, are the identifiers of the unedited layout; the high
             // halves, 5 and 7, must be dropped.
             layout.objects[0].pathID = 0x500000001;
             layout.objects[1].pathID = 0x700000005;
         }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture&) {
             std::vector<int32_t> pathIDs;
             file.GetAllPathIDs(pathIDs);
             EXPECT_EQ(pathIDs, (std::vector<int32_t>{1, 5}));
             EXPECT_TRUE(ReadsEnabled(file, 1, 1));
         }},
        {"long path identifiers in the other byte order",
         layoutFile([](SerializedFileLayout& layout) {
             layout.endianness = 1;
             layout.longPathIDs = 1;
             // Taking the wrong half of the eight bytes would give 5 and 7 instead of 1 and 5.
             layout.objects[0].pathID = 0x500000001;
             layout.objects[1].pathID = 0x700000005;
         }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture&) {
             ASSERT_EQ(file.GetObjects().size(), 2u);
             EXPECT_EQ(file.GetObjects()[0].pathID, 1);
             EXPECT_EQ(file.GetObjects()[1].pathID, 5);
             // The size is stored after the identifier, so a wrong identifier width would show
             // here too.
             EXPECT_EQ(file.GetObjects()[1].byteSize, 12);
         }},
        {"destroyed entries are absent",
         layoutFile([](SerializedFileLayout& layout) { layout.objects[1].isDestroyed = 1; }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture& log) {
             // An entry marked destroyed is hidden from HasObject and GetAllPathIDs, and reading
             // it leaves the pointer null without a message.
             EXPECT_TRUE(file.HasObject(1));
             EXPECT_FALSE(file.HasObject(5));
             std::vector<int32_t> pathIDs;
             file.GetAllPathIDs(pathIDs);
             EXPECT_EQ(pathIDs, std::vector<int32_t>{1});
             Object* object = nullptr;
             file.ReadObject(5, 0, kCreateObjectDefault, true, object);
             EXPECT_EQ(object, nullptr);
             EXPECT_EQ(log.Size(), 0u);
         }},
        {"empty version 9 file with any engine version",
         [] {
             // With no objects in the file the engine version is not enforced. The same text in a
             // file with objects would be refused.
             SerializedFileLayout layout;
             layout.engineVersion = "0.0.0 not ours";
             return Compose(layout);
         },
         true,
         {}},
        {"a class the registry cannot produce",
         layoutFile([](SerializedFileLayout& layout) { layout.objects[1].classID = 177; }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture& log) {
             // An unknown class does not stop the file from opening. Its entry is left out of the
             // identifiers, and only the attempt to read it logs a message.
             std::vector<int32_t> pathIDs;
             file.GetAllPathIDs(pathIDs);
             EXPECT_EQ(pathIDs, std::vector<int32_t>{1});
             EXPECT_EQ(ReadEntry(file, 5), nullptr);
             EXPECT_EQ(Messages(log), std::vector<std::string>{"Could not produce class with ID 177"});
         }},
        {"a script behaviour whose bytes are not all read",
         layoutFile([](SerializedFileLayout& layout) { layout.objects[1].classID = CLASS_MonoBehaviour; }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture& log) {
             // Having read none of the 12 bytes, the behaviour gets its own text in place of the
             // one for builtin classes. Like them, it survives the mismatch.
             EXPECT_NE(ReadEntry(file, 5), nullptr) << "the object is kept";
             EXPECT_EQ(Messages(log),
                       std::vector<std::string>{"A script behaviour has a different serialization layout when "
                                                "loading. (Read 0 bytes but expected 12 bytes)\nDid you #ifdef "
                                                "VELTO_EDITOR a section of your serialized properties in any of your "
                                                "scripts?"});
         }},
        {"a read past the object's range goes on with zeros",
         objectRange(4, 4),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture& log) {
             // The range is cut to 4 bytes, while the name needs 12 with its length and padding.
             // The missing bytes read as zeros, which leaves the name empty.
             OwnedObject asset = ReadEntry(file, 5);
             ASSERT_TRUE(asset);
             EXPECT_STREQ(asset->GetName(), "");
             // One corruption message for the whole read, and, by the total below, no mismatch
             // message on top of it.
             EXPECT_EQ(log.Count(kCorruptedPrefix), 1);
             EXPECT_EQ(log.Size(), 1u);
         }},
        {"an object with a negative start", objectRange(-100000, 4), false, {}},
        {"an object with a negative size", objectRange(4, -1), false, {}},
        {"an object whose range overflows", objectRange(0x7FFFFFF0, 0x20), false, {}},
        {"an object one byte past the data end",
         layoutFile([](SerializedFileLayout& layout) {
             // The last object ends at the file's end; one more byte is past it.
             layout.objects[1].byteSize = 13;
         }),
         false,
         {}},
        {"version 7 keeps its metadata at the end",
         [] { return Compose(SmallLayout(7)); },
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture& log) {
             EXPECT_EQ(file.GetFileFormatVersion(), 7);
             // The target platform is stored from version 8 on; -1 stands for a file without one.
             EXPECT_EQ(file.GetTargetPlatform(), -1);
             EXPECT_TRUE(ReadsEnabled(file, 1, 1));
             OwnedObject asset = ReadEntry(file, 5);
             ASSERT_TRUE(asset);
             EXPECT_STREQ(asset->GetName(), "Crate");
             EXPECT_EQ(log.Size(), 0u);
         }},
        {"a text with no NUL ends at the metadata's end",
         layoutFile([](SerializedFileLayout& layout) {
             layout.trailingText = "tail";
             // With the NUL gone, only the metadata size from the header tells where the text
             // ends.
             layout.terminateLastText = false;
         }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture&) { EXPECT_EQ(file.GetTrailingText(), "tail"); }},
        {"version 4: the last external path with no NUL",
         [] {
             // Version 4 has no trailing text, so the path of the last external is the final text
             // of the metadata and the one that loses its NUL. Having no objects keeps the file
             // clear of the engine version gate.
             SerializedFileLayout layout;
             layout.version = 4;
             layout.externals.resize(2);
             layout.externals[0].pathName = "first";
             layout.externals[1].pathName = "second";
             layout.terminateLastText = false;
             return Compose(layout);
         },
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture&) {
             ASSERT_EQ(file.GetExternalRefs().size(), 2u);
             EXPECT_EQ(file.GetExternalRefs()[1].pathName, "second");
         }},
        // Header rules.
        {"a cache shorter than the header", [] { return std::vector<uint8_t>(19, 0); }, false, {}},
        {"metadata size -1", patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 0, 0xFFFFFFFFu); }), false, {}},
        {"version 1", patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 8, 1); }), false, {}},
        {"version 10", patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 8, 10); }), false, {}},
        {"a negative version", patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 8, 0xFFFFFFFDu); }), false, {}},
        {"a data offset past the file",
         patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 12, static_cast<uint32_t>(b.size() + 1)); }),
         false,
         {}},
        {"endianness 2", patched([](std::vector<uint8_t>& b) { b[16] = 2; }), false, {}},
        {"version 7 with metadata size 0",
         patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 0, 0); }, 7),
         false,
         {}},
        {"version 7 with a metadata area past the file",
         patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 0, static_cast<uint32_t>(b.size() + 1)); }, 7),
         false,
         {}},
        // Metadata that would lead the parser outside it.
        {"version 9 metadata running past the file",
         patched([](std::vector<uint8_t>& b) { PutBigEndian32(b, 0, static_cast<uint32_t>(b.size())); }),
         false,
         {}},
        {"a fixed-width field cut by the metadata's end",
         patched([](std::vector<uint8_t>& b) {
             // Ends in the middle of the first object record.
             PutBigEndian32(b, 0, static_cast<uint32_t>(kVersion9ObjectCountOffset - 20 + 4 + 10));
         }),
         false,
         {}},
        {"an object count larger than the metadata holds",
         patched([](std::vector<uint8_t>& b) { PutLittleEndian32(b, kVersion9ObjectCountOffset, 0x7FFFFFFF); }),
         false,
         {}},
        {"a negative object count",
         patched([](std::vector<uint8_t>& b) { PutLittleEndian32(b, kVersion9ObjectCountOffset, 0xFFFFFFFFu); }),
         false,
         {}},
        {"an external count larger than the metadata holds",
         [] {
             SerializedFileLayout layout;
             // The layout has no objects, so the external count comes directly after the object
             // count, 4 bytes further on. With objects their records would lie between the two.
             std::vector<uint8_t> bytes = Compose(layout);
             PutLittleEndian32(bytes, kVersion9ObjectCountOffset + 4, 0x10000000);
             return bytes;
         },
         false,
         {}},
        {"an object table out of order",
         layoutFile([](SerializedFileLayout& layout) { std::swap(layout.objects[0], layout.objects[1]); }),
         false,
         {}},
        {"an object table with a path identifier twice",
         layoutFile([](SerializedFileLayout& layout) { layout.objects[1].pathID = 1; }),
         false,
         {}},
        {"negative path identifiers sort first, as signed numbers",
         layoutFile([](SerializedFileLayout& layout) { layout.objects[0].pathID = -3; }),
         true,
         {},
         0,
         [](SerializedFile& file, LogCapture&) {
             // As an unsigned number -3 would be 0xFFFFFFFD, larger than 5, and the table would be
             // refused as out of order.
             EXPECT_TRUE(file.HasObject(-3));
             EXPECT_TRUE(file.HasObject(5));
         }},
    };
}

// Writes each row's bytes to the same path, opens the file and compares the outcome and the log.
// The file object belongs to one pass of the loop, so it is gone before the next row overwrites
// the path.
TEST_F(SerializedFileTest, FixtureTable)
{
    TempFolder folder;
    const std::string path = folder / "fixture.assets";
    for (const FileFixture& fixture : FileFixtures())
    {
        SCOPED_TRACE(fixture.name);
        WriteRawFile(path, fixture.bytes());
        // Created after the bytes are composed, so it holds only what opening logs.
        LogCapture log;
        SerializedFile file;
        const bool opened = file.OpenFromFile(path, ResourceImageGroup(), SerializedFile::kCacheBlockSize,
                                              SerializedFile::kCachedBlocksPerFile, fixture.options);
        EXPECT_EQ(opened, fixture.opens);
        std::vector<std::string> expected;
        for (const std::string& message : fixture.messages)
            expected.push_back(Substitute(message, path));
        EXPECT_EQ(Messages(log), expected);
        // Tests the actual result, not the expected one: a file that was wrongly refused has
        // failed above and is not handed to a check that would use it.
        if (opened && fixture.check)
        {
            // A second capture that starts empty, so a check can count its own messages without
            // those from opening.
            LogCapture afterOpen;
            fixture.check(file, afterOpen);
        }
    }
}

// External records and trailing text, by version and byte order.
TEST_F(SerializedFileTest, ExternalReferencesByVersionAndByteOrder)
{
    // Version 1 is left out because the header check refuses it, as the fixture table shows.
    for (int32_t version : {0, 2, 3, 4, 5, 6, 7, 8, 9})
    {
        for (uint8_t endianness : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << "version " << version << " endianness " << int(endianness));
            // No objects are added, so versions below 7, which have no engine version to compare,
            // open without a message.
            SerializedFileLayout layout;
            layout.version = version;
            layout.endianness = endianness;
            layout.trailingText = "trail";
            FileIdentifier external;
            external.pathName = "library/velto default resources";
            external.type = 3;
            // The four words differ from each other, and some have bytes that change when
            // reversed, so a swapped word or a swapped byte order shows.
            external.guid = GUID(0x01020304, 0xA0B0C0D0, 5, 0xFFFFFFFE);
            external.secondPathName = "second";
            layout.externals = {external, FileIdentifier()};
            // The second record has only a path. Finding it proves that the first record was
            // consumed to its exact end, which differs by version.
            layout.externals[1].pathName = "sharedassets0.assets";

            const std::vector<uint8_t> bytes = Compose(layout);
            MemoryBlocks blocks(bytes);
            LogCapture log;
            SerializedFile file;
            ASSERT_TRUE(file.OpenFromMemory(blocks.Blocks(), bytes.size(), 0, 0));
            EXPECT_EQ(log.Size(), 0u);
            EXPECT_EQ(file.IsSwapped(), endianness == 1);
            const std::vector<FileIdentifier>& read = file.GetExternalRefs();
            ASSERT_EQ(read.size(), 2u);
            EXPECT_EQ(read[0].pathName, external.pathName);
            EXPECT_EQ(read[1].pathName, "sharedassets0.assets");
            // Each expectation gives the version from which a field is stored: type, GUID and
            // trailing text from 5, the second path from 6, the engine version from 7 and the
            // target platform from 8. Older files must yield the empty value, which for the
            // platform is -1.
            EXPECT_EQ(read[0].guid, version >= 5 ? external.guid : GUID());
            EXPECT_EQ(read[0].type, version >= 5 ? 3 : 0);
            EXPECT_EQ(read[0].secondPathName, version >= 6 ? "second" : "");
            EXPECT_EQ(file.GetTrailingText(), version >= 5 ? "trail" : "");
            EXPECT_EQ(file.GetTargetPlatform(), version >= 8 ? 9 : -1);
            EXPECT_EQ(file.GetFileEngineVersion(), version >= 7 ? "3.4.2f2" : "");
        }
    }
}

// ---------------------------------------------------------------------------
// Reading objects

TEST_F(SerializedFileTest, ReadObjectHonoursCreationModeIdentifierAndPersistence)
{
    const std::vector<uint8_t> bytes = Compose(SmallLayout());
    MemoryBlocks blocks(bytes);
    SerializedFile file;
    ASSERT_TRUE(file.OpenFromMemory(blocks.Blocks(), bytes.size(), 0, 0));

    // Mode 0 registers the given identifier at once.
    Object* registered = nullptr;
    file.ReadObject(1, 30002, kCreateObjectDefault, true, registered);
    // Takes ownership at once, so the object is destroyed even if the assertion that follows ends
    // the test.
    OwnedObject registeredOwner(registered);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->GetInstanceID(), 30002);
    EXPECT_EQ(Object::FindByInstanceID(30002), registered);
    EXPECT_TRUE(registered->IsPersistent());
    EXPECT_EQ(registered->GetObjectFlags(), 0);

    // Mode 1 leaves registration to integration.
    Object* pending = nullptr;
    // Besides the other creation mode, this call passes false for persistence, and both show in
    // the checks below. The data is read all the same.
    file.ReadObject(1, 30004, kCreateObjectFromLoadingThread, false, pending);
    OwnedObject pendingOwner(pending);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->GetInstanceID(), 30004);
    EXPECT_EQ(Object::FindByInstanceID(30004), nullptr);
    EXPECT_FALSE(pending->IsPersistent());
    EXPECT_EQ(static_cast<TransferEnabledOnly*>(pending)->m_Enabled, 1);

    // An object given is filled, not replaced.
    OwnedObject given(Create<TransferEnabledOnly>());
    // ReadObject takes the pointer by reference, so finding it unchanged shows that no second
    // object was made. Ownership stays with given.
    Object* target = given.get();
    file.ReadObject(1, 0, kCreateObjectDefault, true, target);
    EXPECT_EQ(target, given.get());
    EXPECT_EQ(static_cast<TransferEnabledOnly*>(target)->m_Enabled, 1);
    EXPECT_TRUE(target->IsPersistent());

    // An absent entry leaves the object as it was.
    Object* none = nullptr;
    // Identifier 2 falls in the gap between the layout's two objects, 1 and 5.
    file.ReadObject(2, 0, kCreateObjectDefault, true, none);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(file.HasObject(2));
    EXPECT_EQ(file.GetClassIDOfObject(2), -1);
}

// Marking an identifier that is not in the table inserts a destroyed entry for it, so this checks
// both the insertion position and the lookups that depend on the order.
TEST_F(SerializedFileTest, MarkingObjectsDestroyedKeepsTheTableSorted)
{
    SerializedFileLayout layout = SmallLayout();
    // Identifiers 2 and 8 leave room for one insertion between the entries and one in front of
    // them.
    layout.objects[0].pathID = 2;
    layout.objects[1].pathID = 8;
    const std::vector<uint8_t> bytes = Compose(layout);
    MemoryBlocks blocks(bytes);
    SerializedFile file;
    ASSERT_TRUE(file.OpenFromMemory(blocks.Blocks(), bytes.size(), 0, 0));
    EXPECT_FALSE(file.IsModified());

    // False says that there was no such entry, not that nothing happened: a destroyed entry for 5
    // is added and the file counts as modified.
    EXPECT_FALSE(file.MarkObjectDestroyed(5));
    EXPECT_TRUE(file.IsModified());
    EXPECT_FALSE(file.MarkObjectDestroyed(-1));
    // True, because 8 was already in the table. Its entry stays there and is only marked.
    EXPECT_TRUE(file.MarkObjectDestroyed(8));

    std::vector<int32_t> order;
    for (const SerializedFile::ObjectInfo& info : file.GetObjects())
        order.push_back(info.pathID);
    EXPECT_EQ(order, (std::vector<int32_t>{-1, 2, 5, 8}));
    // FindObject returns destroyed entries too, unlike HasObject. The inserted one has an empty
    // range, as it never had data.
    const SerializedFile::ObjectInfo* inserted = file.FindObject(5);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->isDestroyed, 1);
    EXPECT_EQ(inserted->byteStart, 0);
    EXPECT_EQ(inserted->byteSize, 0);
    EXPECT_FALSE(file.HasObject(5));
    EXPECT_FALSE(file.HasObject(8));
    EXPECT_TRUE(file.HasObject(2));
    EXPECT_EQ(ReadEntry(file, 8), nullptr);
    std::vector<int32_t> pathIDs;
    file.GetAllPathIDs(pathIDs);
    EXPECT_EQ(pathIDs, std::vector<int32_t>{2});

    // The table-order lookup finds the same entries whatever the hint, and
    // leaves the hint just past the entry (or where a missing one would be).
    struct HintCase
    {
        // Expected indexes refer to the sorted table -1, 2, 5, 8, at 0 to 3.
        int32_t pathID;
        size_t hintBefore;
        // Zero can stand for a missing entry because no entry in this table has that identifier.
        int32_t foundPathID; // 0: not found
        size_t hintAfter;
    };
    // For example, 8 is at index 3, so the hint ends at 4 whether it began at 3 or 0. The missing
    // 3 belongs before 5, at index 2, and the missing 9 after the last entry, at 4. A hint of 99
    // lies far beyond the four entries and must not be used as an index.
    const HintCase cases[] = {
        {-1, 0, -1, 1}, {2, 1, 2, 2}, {5, 2, 5, 3},    {8, 3, 8, 4}, // in table order
        {2, 3, 2, 2},   {8, 0, 8, 4}, {-1, 99, -1, 1}, // out of order, hint past the end
        {3, 2, 0, 2},   {9, 0, 0, 4}, // missing
    };
    for (const HintCase& c : cases)
    {
        // FindObject updates the hint through a reference, so it gets a copy and the case stays
        // const.
        size_t hint = c.hintBefore;
        const SerializedFile::ObjectInfo* info = file.FindObject(c.pathID, hint);
        EXPECT_EQ(info ? info->pathID : 0, c.foundPathID) << c.pathID << " from " << c.hintBefore;
        EXPECT_EQ(hint, c.hintAfter) << c.pathID << " from " << c.hintBefore;
    }
}

TEST_F(SerializedFileTest, WriterRefusesPathIdentifierZeroAndDuplicates)
{
    OwnedObject first(Create<TransferEnabledOnly>());
    OwnedObject second(Create<TransferEnabledOnly>());
    SerializedFileWriter writer("file");
    LogCapture log;
    // Path identifier 0 is what a null reference uses, so no object may have it.
    EXPECT_FALSE(writer.AddObject(*first, 0));
    // Negative identifiers are accepted; only zero and those already taken are refused.
    EXPECT_TRUE(writer.AddObject(*first, -4));
    EXPECT_FALSE(writer.AddObject(*second, -4));
    EXPECT_FALSE(writer.AddObject(*first, 9)) << "an object has one place";
    // The refused attempt left second without a place, so it can still be added. The identifier
    // chosen is 1, even though -4 is in use.
    EXPECT_EQ(writer.AddObject(*second), 1);
    // One message for each of the three refusals above, and none for the accepted calls.
    EXPECT_EQ(log.Size(), 3u);
    // External files are numbered from 1, as 0 means the file itself in a reference. Adding a
    // known name again returns its first number instead of making a second record.
    EXPECT_EQ(writer.AddExternalFile("a"), 1);
    EXPECT_EQ(writer.AddExternalFile("b"), 2);
    EXPECT_EQ(writer.AddExternalFile("a"), 1);
}
} // namespace
